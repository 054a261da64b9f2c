// QtControls: the controls of one window (buttons, lists, images) as Qt
// widgets, named by their use-numbers.
//
// Buttons are push buttons ("&" marks the shortcut); lists are flat,
// single-selection trees with a header per column; images show a standard
// icon. The user's click on a button and the user's choice of a list row are
// reported through the callbacks; changes the program makes (rows set, a row
// selected) are not reported back to it. Every operation answers 0, or 87 for
// a use-number the window lacks or a control of the wrong kind. Main thread
// only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "platform/window_definition.h"

class QBoxLayout;
class QTreeWidget;

namespace kv::platform::qt {

class QtControls {
 public:
  using Pressed = std::function<void(const ControlDefinition& button)>;
  using RowChosen = std::function<void(UseNumber list)>;

  QtControls(Pressed pressed, RowChosen row_chosen);

  // Makes the definitions' widgets: buttons go into `buttons`, the other
  // controls into `body`, in the order defined.
  void Build(const std::vector<ControlDefinition>& controls, QBoxLayout* body,
             QBoxLayout* buttons);

  bool empty() const { return controls_.empty(); }
  bool Has(UseNumber use) const { return controls_.count(use) != 0; }

  uint32_t SetText(UseNumber use, std::string_view text);
  uint32_t Show(UseNumber use, bool visible);
  uint32_t Enable(UseNumber use, bool enabled);
  uint32_t SetDefaultButton(UseNumber use);
  uint32_t SetImage(UseNumber use, std::string_view icon);
  uint32_t SetListRows(UseNumber use, ListRows rows);
  uint32_t SelectListRow(UseNumber use, int32_t row);
  // The selected row (1, 2, ...), 0 for none, -1 for no such list.
  int32_t SelectedListRow(UseNumber use) const;
  uint32_t Focus(UseNumber use);

  // The control that is or holds `widget`, 0 for none.
  UseNumber ControlOf(const QWidget* widget) const;
  QWidget* WidgetOf(UseNumber use) const;
  const ControlDefinition* DefinitionOf(UseNumber use) const;

 private:
  struct Entry {
    ControlDefinition definition;
    QPointer<QWidget> widget;
  };

  QWidget* Make(const ControlDefinition& control);
  QTreeWidget* ListOf(UseNumber use) const;

  Pressed pressed_;
  RowChosen row_chosen_;
  std::map<UseNumber, Entry> controls_;
  bool programmatic_ = false;  // set while the program changes a list
};

}  // namespace kv::platform::qt
