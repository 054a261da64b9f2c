// Texts between the program and Qt.
//
// The program's texts are Windows-1252; Qt's are Unicode. Every text that
// reaches a widget passes through ToQt, every text read back from one through
// FromQt, so that no byte of the program's character set is misread as UTF-8.
// A "&" before a letter or digit in a menu or button text marks its keyboard
// shortcut in both worlds; ToQtMnemonic passes such marks through and turns
// every other "&" ("Try Force & Message") into Qt's "&&", so that it shows as
// written instead of underlining the character after it. "&&" is a literal
// "&" in both worlds and stays as it is.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kv::platform::qt {

QString ToQt(std::string_view windows1252);

// ToQt for a text that may carry a shortcut mark: a menu or a button.
QString ToQtMnemonic(std::string_view windows1252);

// A character without a Windows-1252 counterpart becomes "?".
std::string FromQt(const QString& text);

}  // namespace kv::platform::qt
