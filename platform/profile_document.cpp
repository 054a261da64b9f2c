/*
 * Keeps a profile as a list of lines, each with its raw bytes and line end beside the parsed kind,
 * name and value. Parse builds the list, lookups find a header and then a key by index, and edits
 * replace, insert or erase single entries. Text joins bytes and ends, which is why untouched lines
 * come back exactly. An index is good only until the next insert or erase, and lines_.size() means
 * not found.
 */
#include "platform/profile_document.h"

#include "platform/charset.h"

namespace kv::platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  a = Trim(a);
  b = Trim(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast matters where char is signed: letters above 0x7F would otherwise become negative
    // numbers.
    if (SystemToLower(static_cast<uint8_t>(a[i])) != SystemToLower(static_cast<uint8_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view Unquote(std::string_view value) {
  // The size check keeps a lone quote, which is front and back at once, from being stripped twice.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value.remove_prefix(1);
    value.remove_suffix(1);
  }
  return value;
}

bool HasLineBreak(std::string_view text) {
  // The explicit length 3 brings the NUL into the search set; a plain C string would end before
  // it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string CheckProfileNames(std::string_view section, std::string_view key,
                              std::string_view value) {
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    return "a line break or NUL in a section, key or value";
  }
  // Trimming comes first so that a name of blanks counts as empty and a key such as "  ;x" is
  // caught by its first real character.
  section = Trim(section);
  key = Trim(key);
  if (section.empty()) return "an empty section name";
  // ParseLine cuts a section name at the first "]", so "Ma]in" would be read back as "Ma".
  if (section.find(']') != std::string_view::npos) return "a section name with ]";
  if (key.empty()) return "an empty key";
  if (key.find('=') != std::string_view::npos) return "a key with =";
  if (key.front() == '[' || key.front() == ';') return "a key starting with [ or ;";
  return "";
}

ProfileDocument::Line ProfileDocument::ParseLine(std::string bytes, std::string end) {
  Line line{std::move(bytes), std::move(end), LineKind::kOther, "", ""};
  const std::string_view text = Trim(line.bytes);
  if (text.empty() || text.front() == ';') return line;
  if (text.front() == '[') {
    const std::string_view inner = text.substr(1);
    line.kind = LineKind::kSection;
    // Without a "]" find gives npos and substr takes the whole rest, so "[Next" names the section
    // "Next". Text after the bracket is ignored.
    line.name = std::string(Trim(inner.substr(0, inner.find(']'))));
    return line;
  }
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos || Trim(text.substr(0, equals)).empty()) return line;
  line.kind = LineKind::kKey;
  line.name = std::string(Trim(text.substr(0, equals)));
  // The first "=" splits the line, so a value may contain more of them. Trimming comes before
  // unquoting, which preserves blanks inside the quotes.
  line.value = std::string(Unquote(Trim(text.substr(equals + 1))));
  return line;
}

std::optional<ProfileDocument> ProfileDocument::Parse(std::string_view bytes) {
  if (bytes.size() > kMaxProfileBytes || bytes.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  ProfileDocument document;
  size_t start = 0;
  // Input that ends in a line feed adds no empty last line, and empty input gives no lines.
  while (start < bytes.size()) {
    const size_t newline = bytes.find('\n', start);
    size_t stop = newline == std::string_view::npos ? bytes.size() : newline;
    std::string end = newline == std::string_view::npos ? "" : "\n";
    // A carriage return before the line feed, or at the very end of the file,
    // ends the line and is not part of it: a last line keeps its meaning when
    // a line is added after it and its line end is completed.
    if (stop > start && bytes[stop - 1] == '\r') {
      --stop;
      end = end.empty() ? "\r" : "\r\n";
    }
    document.lines_.push_back(ParseLine(std::string(bytes.substr(start, stop - start)), end));
    start = newline == std::string_view::npos ? bytes.size() : newline + 1;
  }
  return document;
}

size_t ProfileDocument::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == LineKind::kSection && SameName(lines_[i].name, section)) return i;
  }
  return lines_.size();
}

size_t ProfileDocument::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != LineKind::kSection) ++i;
  return i;
}

// The search stops at the next header, so keys under a later section of the same name are not
// found.
size_t ProfileDocument::FindKey(size_t header, std::string_view key) const {
  const size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind == LineKind::kKey && SameName(lines_[i].name, key)) return i;
  }
  return lines_.size();
}

std::optional<std::string> ProfileDocument::Get(std::string_view section,
                                                std::string_view key) const {
  const size_t header = FindSection(section);
  if (header == lines_.size()) return std::nullopt;
  const size_t index = FindKey(header, key);
  if (index == lines_.size()) return std::nullopt;
  return lines_[index].value;
}

std::string ProfileDocument::NewLineEnd() const {
  return !lines_.empty() && lines_.front().end == "\r\n" ? "\r\n" : "\n";
}

void ProfileDocument::Insert(size_t index, std::string bytes) {
  const std::string end = NewLineEnd();
  // Only the last line can lack a whole line end: nothing, or a lone CR that
  // a line feed completes.
  if (index > 0 && lines_[index - 1].end.empty()) lines_[index - 1].end = end;
  // Only a line feed separates lines in Parse; with the lone CR left as it is, this line and the
  // new one would be read back as one.
  if (index > 0 && lines_[index - 1].end == "\r") lines_[index - 1].end = "\r\n";
  // Parsing the new text fills kind, name and value by the same rules as a line read from a file.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index),
                ParseLine(std::move(bytes), end));
}

bool ProfileDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (!CheckProfileNames(section, key, value).empty()) return false;
  const std::string trimmed_key(Trim(key));
  size_t header = FindSection(section);
  if (header == lines_.size()) {
    Insert(lines_.size(), "[" + std::string(Trim(section)) + "]");
    header = lines_.size() - 1;
  }
  const size_t index = FindKey(header, key);
  if (index != lines_.size()) {
    // Returning before the rewrite keeps the line's spacing and quotes: setting 1 on "  XPos = 1 "
    // changes nothing.
    if (lines_[index].value == value) return true;
    // The stored name keeps the file's spelling: setting "xpos" to 10 on "XPos=1" gives "XPos=10".
    // The line end is carried over too.
    lines_[index] = ParseLine(lines_[index].name + "=" + std::string(value), lines_[index].end);
    return true;
  }
  // Starts behind the section's last line and steps back over blank lines, but never above the
  // line after the header, so the blank lines before the next section stay there.
  size_t position = SectionEnd(header);
  while (position > header + 1 && Trim(lines_[position - 1].bytes).empty()) --position;
  Insert(position, trimmed_key + "=" + std::string(value));
  return true;
}

bool ProfileDocument::Remove(std::string_view section, std::string_view key) {
  const size_t header = FindSection(section);
  if (header == lines_.size()) return false;
  const size_t index = FindKey(header, key);
  if (index == lines_.size()) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

std::string ProfileDocument::Text() const {
  std::string text;
  for (const Line& line : lines_) {
    text += line.bytes;
    text += line.end;
  }
  return text;
}

}  // namespace kv::platform
