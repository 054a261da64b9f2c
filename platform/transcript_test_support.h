// Helpers for the tests that read transcripts: a reader for the flat JSON
// objects of a transcript line (strings, integers, booleans and arrays of
// those). Included by *_test.cpp files only.
//
// The reader is strict: anything it does not understand makes the whole line
// unreadable, so a malformed transcript line fails the test that reads it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/test_fixtures.h"

namespace kv::platform::test_support {

// One value of a transcript field; arrays hold plain values only.
struct JsonValue {
  // kText is the default that Value relies on for strings and ReadTranscript for its "unreadable"
  // field; neither sets the kind.
  enum class Kind { kText, kNumber, kBoolean, kArray } kind = Kind::kText;
  std::string text;  // UTF-8
  int64_t number = 0;
  bool boolean = false;
  std::vector<JsonValue> items;
};

using JsonObject = std::map<std::string, JsonValue>;

// A recursive-descent parser for one object. Its methods share pos_, which moves forward only and
// never passes the end of the text. A failed parse leaves pos_ where it stopped, so a reader
// serves for one call of Object. It holds a view, so the text must outlive it.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // No white space is skipped, and a repeated key is refused. A comma must be followed by another
  // key, so {"a":1,} fails in Text at the closing brace.
  std::optional<JsonObject> Object() {
    JsonObject object;
    if (!Take('{')) return std::nullopt;
    if (Take('}')) return End(object);
    do {
      std::optional<std::string> key = Text();
      if (!key || !Take(':')) return std::nullopt;
      std::optional<JsonValue> value = Value();
      if (!value || object.count(*key) != 0) return std::nullopt;
      object[*key] = *value;
    } while (Take(','));
    if (!Take('}')) return std::nullopt;
    return End(object);
  }

 private:
  // Accepts the object only when nothing follows it: {"a":1}x is refused although its braces
  // match.
  std::optional<JsonObject> End(const JsonObject& object) {
    return pos_ == text_.size() ? std::optional<JsonObject>(object) : std::nullopt;
  }

  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Since pos_ is at most the text's size, substr cannot throw; near the end it yields a shorter
  // piece that does not match.
  bool TakeWord(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Writes one, two or three bytes according to the size of the code: 0xE9 gives C3 A9, and 0x20AC
  // gives E2 82 AC. Three are enough because the four hex digits of an escape reach at most
  // 0xFFFF.
  static void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::optional<std::string> Text() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      const char c = text_[pos_++];
      // JSON requires control characters to be escaped. The cast matters where char is signed:
      // without it the bytes of UTF-8 sequences would count as negative and be refused.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character has nothing to escape.
      if (pos_ == text_.size()) return std::nullopt;
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (pos_ + 4 > text_.size()) return std::nullopt;
          const std::string hex(text_.substr(pos_, 4));
          pos_ += 4;
          AppendUtf8(out, static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
          break;
        }
        default: return std::nullopt;
      }
    }
    // The loop ends at a quote or at the end of the text; in the second case the string was never
    // closed and this fails.
    if (!Take('"')) return std::nullopt;
    return out;
  }

  // Chooses the kind of value from the next characters and tries a number last, so any other
  // character fails there for want of digits.
  std::optional<JsonValue> Value() {
    JsonValue value;
    if (pos_ < text_.size() && text_[pos_] == '"') {
      std::optional<std::string> text = Text();
      if (!text) return std::nullopt;
      value.text = *text;
      return value;
    }
    for (const bool word : {true, false}) {
      if (TakeWord(word ? "true" : "false")) {
        value.kind = JsonValue::Kind::kBoolean;
        value.boolean = word;
        return value;
      }
    }
    if (Take('[')) {
      value.kind = JsonValue::Kind::kArray;
      if (Take(']')) return value;
      do {
        std::optional<JsonValue> item = Value();
        // A nested array is parsed by the recursive call and then refused by its kind, which keeps
        // arrays one level deep.
        if (!item || item->kind == JsonValue::Kind::kArray) return std::nullopt;
        value.items.push_back(*item);
      } while (Take(','));
      if (!Take(']')) return std::nullopt;
      return value;
    }
    const size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    // Refuses an empty number and a lone minus sign. A fraction such as 1.5 stops at the point,
    // and the caller then fails because it finds neither a comma nor a closing bracket.
    if (pos_ == start || (pos_ == start + 1 && text_[start] == '-')) return std::nullopt;
    value.kind = JsonValue::Kind::kNumber;
    value.number = std::stoll(std::string(text_.substr(start, pos_ - start)));
    return value;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// Every line of a transcript file, parsed; an unreadable line becomes an
// object with the single field "unreadable" holding the line.
inline std::vector<JsonObject> ReadTranscript(const std::string& path) {
  std::vector<JsonObject> entries;
  const std::string contents = ReadWholeFile(path);
  // Without this return the marker for an absent file would be parsed as a line and come back as
  // an unreadable entry.
  if (contents == "<missing>") return entries;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    // A last line without a newline still counts; start then becomes size + 1 and the loop ends.
    if (end == std::string::npos) end = contents.size();
    const std::string line = contents.substr(start, end - start);
    std::optional<JsonObject> object = JsonReader(line).Object();
    if (!object) {
      object = JsonObject();
      (*object)["unreadable"].text = line;
    }
    entries.push_back(*object);
    start = end + 1;
  }
  return entries;
}

// The entries of one event kind, in order.
inline std::vector<JsonObject> EntriesOf(const std::vector<JsonObject>& entries,
                                         std::string_view event) {
  std::vector<JsonObject> found;
  for (const JsonObject& entry : entries) {
    // Unreadable lines have no "event" field and are left out here, so a test that must notice
    // them has to look at the full list.
    auto it = entry.find("event");
    if (it != entry.end() && it->second.text == event) found.push_back(entry);
  }
  return found;
}

// "<absent>" tells a missing field from an empty one. A field of another kind gives its unused
// text, which is empty.
inline std::string TextOf(const JsonObject& entry, const std::string& key) {
  auto it = entry.find(key);
  return it == entry.end() ? "<absent>" : it->second.text;
}

// INT64_MIN marks a missing field; a field that is not a number gives 0.
inline int64_t NumberOf(const JsonObject& entry, const std::string& key) {
  auto it = entry.find(key);
  return it == entry.end() ? INT64_MIN : it->second.number;
}

// Unlike NumberOf this checks the kind, so a missing field and one of another kind both give
// nothing.
inline std::optional<bool> BooleanOf(const JsonObject& entry, const std::string& key) {
  auto it = entry.find(key);
  if (it == entry.end() || it->second.kind != JsonValue::Kind::kBoolean) return std::nullopt;
  return it->second.boolean;
}

// A missing field gives the one item "<absent>", while an empty array gives an empty list. Items
// that are not strings appear as empty strings.
inline std::vector<std::string> TextsOf(const JsonObject& entry, const std::string& key) {
  std::vector<std::string> texts;
  auto it = entry.find(key);
  if (it == entry.end()) return {"<absent>"};
  for (const JsonValue& item : it->second.items) texts.push_back(item.text);
  return texts;
}

}  // namespace kv::platform::test_support
