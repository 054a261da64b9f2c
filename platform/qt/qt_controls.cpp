#include "platform/qt/qt_controls.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTreeWidget>

#include "platform/os_error.h"
#include "platform/qt/qt_icons.h"
#include "platform/qt/qt_text.h"

namespace kv::platform::qt {

namespace {

constexpr int kImageSize = 32;
// A list column's width is given in the window's units, a quarter of an
// average character's width each.
constexpr int kUnitsPerCharacter = 4;

void ShowIcon(QLabel* label, std::string_view icon_code) {
  const QIcon icon = StandardIcon(icon_code);
  label->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(kImageSize, kImageSize));
}

}  // namespace

QtControls::QtControls(Pressed pressed, RowChosen row_chosen)
    : pressed_(std::move(pressed)), row_chosen_(std::move(row_chosen)) {}

void QtControls::Build(const std::vector<ControlDefinition>& controls, QBoxLayout* body,
                       QBoxLayout* buttons) {
  for (const ControlDefinition& control : controls) {
    QWidget* widget = Make(control);
    // Use numbers must differ within a window, as a repeated one replaces the earlier entry.
    controls_[control.use] = Entry{control, widget};
    if (control.kind == ControlKind::kButton) {
      buttons->addWidget(widget);
    } else {
      // Lists get the stretch, so they take up the spare room while images do not.
      body->addWidget(widget, control.kind == ControlKind::kList ? 1 : 0);
    }
    // Done after the layout has taken the widget, since a widget without a parent opens as a
    // window of its own when made visible.
    widget->setVisible(!control.hidden);
    widget->setEnabled(!control.disabled);
  }
}

QWidget* QtControls::Make(const ControlDefinition& control) {
  switch (control.kind) {
    case ControlKind::kButton: {
      auto* button = new QPushButton(ToQtMnemonic(control.text));
      button->setDefault(control.default_button);
      const UseNumber use = control.use;
      QObject::connect(button, &QPushButton::clicked, button, [this, use] {
        auto it = controls_.find(use);
        if (it != controls_.end() && pressed_) pressed_(it->second.definition);
      });
      return button;
    }
    case ControlKind::kList: {
      auto* list = new QTreeWidget;
      list->setRootIsDecorated(false);
      list->setUniformRowHeights(true);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setSelectionBehavior(QAbstractItemView::SelectRows);
      list->setEditTriggers(QAbstractItemView::NoEditTriggers);
      QStringList headers;
      for (const ListColumn& column : control.columns) headers << ToQt(column.header);
      list->setColumnCount(static_cast<int>(control.columns.size()));
      list->setHeaderLabels(headers);
      const int character = QFontMetrics(list->font()).averageCharWidth();
      for (size_t i = 0; i < control.columns.size(); ++i) {
        const int width = control.columns[i].width * character / kUnitsPerCharacter;
        if (width > 0) list->setColumnWidth(static_cast<int>(i), width);
      }
      const UseNumber use = control.use;
      QObject::connect(list, &QTreeWidget::itemSelectionChanged, list, [this, use] {
        if (!programmatic_ && row_chosen_) row_chosen_(use);
      });
      return list;
    }
    case ControlKind::kImage: {
      auto* label = new QLabel;
      label->setFixedSize(kImageSize, kImageSize);
      ShowIcon(label, control.icon);
      return label;
    }
  }
  return new QWidget;
}

// Null for an unknown number and also for a control whose widget is gone.
QWidget* QtControls::WidgetOf(UseNumber use) const {
  auto it = controls_.find(use);
  return it == controls_.end() ? nullptr : it->second.widget.data();
}

const ControlDefinition* QtControls::DefinitionOf(UseNumber use) const {
  auto it = controls_.find(use);
  return it == controls_.end() ? nullptr : &it->second.definition;
}

QTreeWidget* QtControls::ListOf(UseNumber use) const {
  const ControlDefinition* definition = DefinitionOf(use);
  if (definition == nullptr || definition->kind != ControlKind::kList) return nullptr;
  // The cast relies on Make, which creates a QTreeWidget for each kList control.
  return static_cast<QTreeWidget*>(WidgetOf(use));
}

UseNumber QtControls::ControlOf(const QWidget* widget) const {
  if (widget == nullptr) return 0;
  for (const auto& [use, entry] : controls_) {
    // The widget asked about may lie inside a control, such as the viewport of a list, so
    // ancestors count as well.
    if (entry.widget != nullptr && (entry.widget == widget || entry.widget->isAncestorOf(widget))) {
      return use;
    }
  }
  return 0;
}

uint32_t QtControls::SetText(UseNumber use, std::string_view text) {
  auto it = controls_.find(use);
  if (it == controls_.end() || it->second.widget == nullptr) return kOsInvalidParameter;
  it->second.definition.text = std::string(text);
  if (auto* button = qobject_cast<QPushButton*>(it->second.widget.data())) {
    button->setText(ToQtMnemonic(text));
  } else {
    it->second.widget->setToolTip(ToQt(WithoutShortcutMarks(text)));
  }
  return 0;
}

uint32_t QtControls::Show(UseNumber use, bool visible) {
  QWidget* widget = WidgetOf(use);
  if (widget == nullptr) return kOsInvalidParameter;
  widget->setVisible(visible);
  return 0;
}

uint32_t QtControls::Enable(UseNumber use, bool enabled) {
  QWidget* widget = WidgetOf(use);
  if (widget == nullptr) return kOsInvalidParameter;
  widget->setEnabled(enabled);
  return 0;
}

// Checked before anything changes, so a wrong number leaves the present default in place.
// Otherwise every other button loses the mark, leaving one default.
uint32_t QtControls::SetDefaultButton(UseNumber use) {
  const ControlDefinition* definition = DefinitionOf(use);
  if (definition == nullptr || definition->kind != ControlKind::kButton) return kOsInvalidParameter;
  for (auto& [other, entry] : controls_) {
    if (entry.definition.kind != ControlKind::kButton) continue;
    entry.definition.default_button = other == use;
    if (auto* button = qobject_cast<QPushButton*>(entry.widget.data())) {
      button->setDefault(other == use);
    }
  }
  return 0;
}

uint32_t QtControls::SetImage(UseNumber use, std::string_view icon) {
  auto it = controls_.find(use);
  if (it == controls_.end() || it->second.definition.kind != ControlKind::kImage) {
    return kOsInvalidParameter;
  }
  it->second.definition.icon = std::string(icon);
  if (auto* label = qobject_cast<QLabel*>(it->second.widget.data())) ShowIcon(label, icon);
  return 0;
}

uint32_t QtControls::SetListRows(UseNumber use, ListRows rows) {
  QTreeWidget* list = ListOf(use);
  if (list == nullptr) return kOsInvalidParameter;
  // Read before clear removes it. The selection is kept by position, not content: with row 3
  // selected, five new rows select the new row 3, and two new rows leave nothing selected.
  const int32_t selected = SelectedListRow(use);
  const ListRows fitted = FitListRows(DefinitionOf(use)->columns, std::move(rows));
  // Clearing and selecting again would otherwise reach row_chosen_ as if the user had picked a
  // row.
  programmatic_ = true;
  list->clear();
  for (const std::vector<std::string>& row : fitted) {
    QStringList cells;
    for (const std::string& cell : row) cells << ToQt(cell);
    list->addTopLevelItem(new QTreeWidgetItem(cells));
  }
  if (selected > 0 && selected <= static_cast<int32_t>(fitted.size())) {
    list->topLevelItem(selected - 1)->setSelected(true);
    list->setCurrentItem(list->topLevelItem(selected - 1));
  }
  programmatic_ = false;
  return 0;
}

uint32_t QtControls::SelectListRow(UseNumber use, int32_t row) {
  QTreeWidget* list = ListOf(use);
  // Rows count from 1 and 0 clears the selection, so a list of four rows accepts 0 to 4.
  if (list == nullptr || row < 0 || row > list->topLevelItemCount()) return kOsInvalidParameter;
  programmatic_ = true;
  list->clearSelection();
  if (row > 0) {
    list->setCurrentItem(list->topLevelItem(row - 1));
    list->topLevelItem(row - 1)->setSelected(true);
  }
  programmatic_ = false;
  return 0;
}

// Gives -1 when there is no such list, 0 when nothing is selected, and otherwise Qt's index plus
// 1, matching the numbers SelectListRow takes.
int32_t QtControls::SelectedListRow(UseNumber use) const {
  QTreeWidget* list = ListOf(use);
  if (list == nullptr) return -1;
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  if (selected.isEmpty()) return 0;
  return list->indexOfTopLevelItem(selected.front()) + 1;
}

uint32_t QtControls::Focus(UseNumber use) {
  QWidget* widget = WidgetOf(use);
  if (widget == nullptr) return kOsInvalidParameter;
  widget->setFocus(Qt::OtherFocusReason);
  return 0;
}

}  // namespace kv::platform::qt
