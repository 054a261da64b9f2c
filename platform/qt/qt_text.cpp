/*
 * Converts texts between Windows-1252 and Qt's Unicode strings, in both directions by way of
 * UTF-8.
 */
#include "platform/qt/qt_text.h"

#include "platform/charset.h"

namespace kv::platform::qt {

QString ToQt(std::string_view windows1252) {
  const std::string utf8 = Windows1252ToUtf8(windows1252);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString ToQtMnemonic(std::string_view windows1252) {
  const QString text = ToQt(windows1252);
  QString marked;
  marked.reserve(text.size() + 4);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    marked += c;
    if (c != QChar('&')) continue;
    if (i + 1 < text.size() && text[i + 1] == QChar('&')) {
      marked += text[++i];  // a literal "&" already
    } else if (i + 1 >= text.size() || !text[i + 1].isLetterOrNumber()) {
      // "Run & Report" has a space after its "&", so it becomes "Run && Report"; "&File" passes
      // unchanged, and a "&" ending the text is doubled too.
      marked += QChar('&');
    }
  }
  return marked;
}

std::string FromQt(const QString& text) { return Utf8ToWindows1252(text.toStdString()); }

}  // namespace kv::platform::qt
