// A message box of the program (platform/message_box.h) as a Qt message box.
//
// The box shows the caption, the icon and the text with each "|" as a line
// break (as plain text: a "<" is a "<"), and one push button per resolved
// button, left to right in the order resolved, with its label ("&" marks the
// shortcut). The resolved default is the default button; Escape and the
// window's close button answer with Cancel, else No, else the only button,
// and a box without such a button cannot be closed but by a button. The box's
// title bar has the close button only (no minimise or maximise).
// AnswerOf never gives a value the box did not offer.
#pragma once

#include <QMessageBox>
#include <cstdint>

#include "platform/message_box.h"

namespace kv::platform::qt {

// A new box, not yet shown, owned by `parent` when that is not null.
QMessageBox* MakeMessageBox(const MessageBoxRequest& request, const ResolvedMessageBox& box,
                            QWidget* parent);

// The value of the button that answered the box: the escape answer when it
// was closed, the box's default when it was ended without any button.
uint32_t AnswerOf(const QMessageBox& message_box, const ResolvedMessageBox& box);

// The push button of a value, or nullptr when the box does not offer it.
QAbstractButton* ButtonOf(const QMessageBox& message_box, uint32_t value);

}  // namespace kv::platform::qt
