/*
 * Builds the fields of a JSON object in one growing string, body_. Each adding method first has
 * Key write the separator, the quoted key and the colon, then appends its value and returns the
 * object, so calls chain. The braces are not part of body_, which leaves it open for further
 * fields.
 */
#include "platform/json_line.h"

#include <cstdio>

#include "platform/charset.h"

namespace kv::platform {

std::string JsonQuote(std::string_view windows1252) {
  // Converting comes first, so the loop sees UTF-8, where every byte of a multi-byte character is
  // 80h or above and passes through unescaped.
  const std::string utf8 = Windows1252ToUtf8(windows1252);
  std::string out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The unsigned byte matters here: as a negative char, a UTF-8 byte would count as below
        // 0x20.
        if (byte < 0x20 || byte == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void JsonLine::Key(std::string_view key) {
  // An empty body marks the first field. Keys are not compared, so adding a key twice writes it
  // twice.
  if (!body_.empty()) body_ += ",";
  body_ += JsonQuote(key);
  body_ += ":";
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view windows1252) {
  Key(key);
  body_ += JsonQuote(windows1252);
  return *this;
}

JsonLine& JsonLine::Number(std::string_view key, int64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Boolean(std::string_view key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::Texts(std::string_view key, const std::vector<std::string>& windows1252) {
  Key(key);
  body_ += "[";
  for (size_t i = 0; i < windows1252.size(); ++i) {
    if (i > 0) body_ += ",";
    body_ += JsonQuote(windows1252[i]);
  }
  body_ += "]";
  return *this;
}

JsonLine& JsonLine::Numbers(std::string_view key, const std::vector<int64_t>& values) {
  Key(key);
  body_ += "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) body_ += ",";
    body_ += std::to_string(values[i]);
  }
  body_ += "]";
  return *this;
}

}  // namespace kv::platform
