/*
 * Tries the focused widget's own slot for the action first, found by name through Qt's meta-object
 * system, and falls back to reading text from a list or button for copy alone. The returned text
 * is a status message, empty when there is nothing to report.
 */
#include "platform/qt/qt_clipboard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMetaObject>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

namespace kv::platform::qt {

namespace {

const char* SlotName(StandardAction action) {
  switch (action) {
    case StandardAction::kCut: return "cut";
    case StandardAction::kCopy: return "copy";
    case StandardAction::kPaste: return "paste";
    default: return nullptr;
  }
}

// What a read-only control gives to the clipboard, empty for nothing.
QString ControlText(QWidget* focused) {
  if (auto* list = qobject_cast<QTreeWidget*>(focused)) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) return QString();
    QStringList cells;
    for (int column = 0; column < list->columnCount(); ++column) {
      cells << selected.front()->text(column);
    }
    return cells.join(QChar('\t'));
  }
  if (auto* button = qobject_cast<QAbstractButton*>(focused)) {
    QString label = button->text();
    // Doubled marks are parked as character 1 while the single ones are removed, so "&Save &&
    // E&xit" becomes "Save & Exit".
    label.replace("&&", QString(QChar(0x1)));
    label.remove(QChar('&'));
    label.replace(QChar(0x1), QChar('&'));
    return label;
  }
  return QString();
}

}  // namespace

QString ClipboardAction(StandardAction action, QWidget* focused) {
  const char* slot = SlotName(action);
  if (slot == nullptr) return QString();
  if (focused == nullptr) return "Nothing has the focus";
  // The lookup needs the full signature, such as "copy()", while invokeMethod takes the bare name.
  // The widget gives no result, so the answer stays empty.
  const int index = focused->metaObject()->indexOfSlot(QByteArray(slot) + "()");
  if (index >= 0) {
    QMetaObject::invokeMethod(focused, slot);
    return QString();
  }
  if (action != StandardAction::kCopy) {
    return action == StandardAction::kCut ? "Nothing here can be cut"
                                          : "Nothing can be pasted here";
  }
  const QString text = ControlText(focused);
  if (text.isEmpty()) return "Nothing here to copy";
  QApplication::clipboard()->setText(text);
  return "Copied to the clipboard";
}

}  // namespace kv::platform::qt
