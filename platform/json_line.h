// JsonLine: one JSON object written as a single line of text.
//
// Fields keep the order in which they are added. Texts are given in the
// program's character set (Windows-1252) and come out as UTF-8 with every
// character that JSON requires escaped, control characters as \uXXXX, so a
// line never contains a raw line break and always parses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

class JsonLine {
 public:
  JsonLine& Text(std::string_view key, std::string_view windows1252);
  JsonLine& Number(std::string_view key, int64_t value);
  JsonLine& Boolean(std::string_view key, bool value);
  JsonLine& Texts(std::string_view key, const std::vector<std::string>& windows1252);
  JsonLine& Numbers(std::string_view key, const std::vector<int64_t>& values);

  // The object, without a line end.
  std::string str() const { return "{" + body_ + "}"; }
  // The fields without the braces, for joining objects.
  const std::string& fields() const { return body_; }

 private:
  void Key(std::string_view key);

  std::string body_;
};

// The JSON string literal of a Windows-1252 text, quotes included.
std::string JsonQuote(std::string_view windows1252);

}  // namespace kv::platform
