// Texts between the program and Qt.
//
// The program's texts are Windows-1252; Qt's are Unicode. Every text that
// reaches a widget passes through ToQt, every text read back from one through
// FromQt, so that no byte of the program's character set is misread as UTF-8.
// A "&" in a menu or button text marks its keyboard shortcut in both worlds,
// so mnemonics pass through unchanged.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kv::platform::qt {

QString ToQt(std::string_view windows1252);

// A character without a Windows-1252 counterpart becomes "?".
std::string FromQt(const QString& text);

}  // namespace kv::platform::qt
