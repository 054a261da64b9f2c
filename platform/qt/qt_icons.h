// The standard icons of the program (platform/icon_code.h) as Qt shows them.
//
// The error, question, exclamation and information icons are Qt's message
// box icons; the application and logo icons are the style's computer and
// desktop icons. A code that names no standard icon shows no icon.
#pragma once

#include <QIcon>
#include <QMessageBox>
#include <string_view>

namespace kv::platform::qt {

// The icon of a message box; NoIcon for the application and logo icons,
// which a message box shows as a pixmap of StandardIcon.
QMessageBox::Icon MessageBoxIcon(std::string_view icon_code);

// The icon of an image control, or of a box whose icon has no message box
// counterpart; a null icon for a code that names no standard icon.
QIcon StandardIcon(std::string_view icon_code);

}  // namespace kv::platform::qt
