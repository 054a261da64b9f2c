#include "platform/qt/qt_message_box.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QStringList>
#include <QVariant>

#include "platform/qt/qt_icons.h"
#include "platform/qt/qt_text.h"

namespace kv::platform::qt {

namespace {

constexpr char kValueProperty[] = "kvButtonValue";
constexpr int kPixmapIconSize = 32;

// The answer that Escape and the window's close button give, 0 for none.
uint32_t EscapeValue(const ResolvedMessageBox& box) {
  // Cancel is looked for among all buttons before No. The label must match too, because a custom
  // button's value is its position (1, 2, ...) and could equal a standard value without meaning
  // Cancel or No.
  for (const uint32_t wanted : {kButtonCancel, kButtonNo}) {
    for (const BoxButton& button : box.buttons) {
      if (button.value == wanted && button.label == StandardButtonLabel(wanted)) return wanted;
    }
  }
  return box.buttons.size() == 1 ? box.buttons.front().value : 0;
}

}  // namespace

QMessageBox* MakeMessageBox(const MessageBoxRequest& request, const ResolvedMessageBox& box,
                            QWidget* parent) {
  auto* message_box = new QMessageBox(parent);
  // A box has its buttons and the close button: no minimise, no maximise,
  // whatever a window manager would give a window without these hints.
  message_box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  message_box->setWindowTitle(ToQt(request.caption));
  message_box->setTextFormat(Qt::PlainText);
  QStringList lines;
  for (const std::string& line : box.lines) lines << ToQt(line);
  message_box->setText(lines.join(QChar('\n')));
  const QMessageBox::Icon icon = MessageBoxIcon(request.icon);
  if (icon != QMessageBox::NoIcon) {
    message_box->setIcon(icon);
  } else if (const QIcon pixmap_icon = StandardIcon(request.icon); !pixmap_icon.isNull()) {
    message_box->setIconPixmap(pixmap_icon.pixmap(kPixmapIconSize, kPixmapIconSize));
  }
  const uint32_t escape = EscapeValue(box);
  for (const BoxButton& button : box.buttons) {
    // One role for all keeps the buttons in the order resolved.
    QPushButton* push = message_box->addButton(ToQt(button.label), QMessageBox::ActionRole);
    push->setProperty(kValueProperty, QVariant::fromValue(button.value));
    if (button.value == box.default_value) message_box->setDefaultButton(push);
    if (button.value == escape) message_box->setEscapeButton(push);
  }
  return message_box;
}

uint32_t AnswerOf(const QMessageBox& message_box, const ResolvedMessageBox& box) {
  // A box closed by its window's close button has not yet recorded its
  // escape button as clicked when it reports that it is finished.
  const QAbstractButton* clicked = message_box.clickedButton();
  // Closing a box of Yes and No by its window gives No this way.
  if (clicked == nullptr) clicked = message_box.escapeButton();
  if (clicked == nullptr) return box.default_value;
  const QVariant value = clicked->property(kValueProperty);
  if (!value.isValid()) return box.default_value;
  const uint32_t answer = value.value<uint32_t>();
  // A value is returned after it is found among the offered buttons; otherwise the default stands
  // in.
  for (const BoxButton& button : box.buttons) {
    if (button.value == answer) return answer;
  }
  return box.default_value;
}

QAbstractButton* ButtonOf(const QMessageBox& message_box, uint32_t value) {
  for (QAbstractButton* button : message_box.buttons()) {
    const QVariant stored = button->property(kValueProperty);
    if (stored.isValid() && stored.value<uint32_t>() == value) return button;
  }
  return nullptr;
}

}  // namespace kv::platform::qt
