/*
 * Turns the program's icon codes into Qt's icons. Both functions first read the code as a standard
 * icon number and then pick by that number. MakeMessageBox tries MessageBoxIcon first and turns to
 * StandardIcon when the answer is NoIcon.
 */
#include "platform/qt/qt_icons.h"

#include <QApplication>
#include <QStyle>
#include <optional>

#include "platform/icon_code.h"

namespace kv::platform::qt {

QMessageBox::Icon MessageBoxIcon(std::string_view icon_code) {
  switch (StandardIconNumber(icon_code).value_or(0)) {
    case kIconError: return QMessageBox::Critical;
    case kIconQuestion: return QMessageBox::Question;
    case kIconExclamation: return QMessageBox::Warning;
    case kIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

QIcon StandardIcon(std::string_view icon_code) {
  const std::optional<uint16_t> number = StandardIconNumber(icon_code);
  if (!number) return QIcon();
  // The pictures come from the application's style, so a QApplication must exist by now.
  QStyle* style = QApplication::style();
  switch (*number) {
    case kIconApplication: return style->standardIcon(QStyle::SP_ComputerIcon);
    case kIconError: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case kIconQuestion: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case kIconExclamation: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case kIconInformation: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case kIconLogo: return style->standardIcon(QStyle::SP_DesktopIcon);
    // A code may hold a number and still name no icon: 0x1234 ends here with a null icon.
    default: return QIcon();
  }
}

}  // namespace kv::platform::qt
