/*
 * Converts by way of UTF-8 in both directions, since Qt and the character set functions have that
 * encoding in common.
 */
#include "platform/qt/qt_text.h"

#include "platform/charset.h"

namespace kv::platform::qt {

QString ToQt(std::string_view windows1252) {
  const std::string utf8 = Windows1252ToUtf8(windows1252);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQt(const QString& text) { return Utf8ToWindows1252(text.toStdString()); }

}  // namespace kv::platform::qt
