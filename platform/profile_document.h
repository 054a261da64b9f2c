// ProfileDocument: the text of a profile (INI) file, read and edited by the
// desktop system's profile rules.
//
// A profile file is lines: "[name]" starts a section, "key=value" is a value
// of the section above it, and every other line (comments, blank lines, text
// without "=") is kept as it is but means nothing. Section names and keys are
// compared without regard to case (Windows-1252 letters included) and without
// the blanks and tabs around them; a value loses the blanks and tabs around it
// and one pair of matching quotes (' or ") around the whole. When a section or
// key occurs twice, the first one counts. Lines before the first section
// belong to no section.
//
// Edits change as little as they can: a new value of an existing key replaces
// that one line, a new key goes after the last non-blank line of its section,
// a new section goes at the end; removing a key removes its line. Every other
// line keeps its bytes, and new lines end the way the file's first line does.
//
// Parse refuses bytes that are no profile text at all (a NUL byte, or more
// than kMaxProfileBytes); a reader then takes the defaults and a writer starts
// a new, clean file. Names and values that could not be read back as written
// (see CheckProfileNames) are refused by the editing calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

inline constexpr size_t kMaxProfileBytes = 16u << 20;

// "" when section, key and value can be written and found again, else what is
// wrong: a section or key that is empty once trimmed, a section with "]", a
// key with "=" or starting with "[" or ";", or a line break or NUL anywhere.
std::string CheckProfileNames(std::string_view section, std::string_view key,
                              std::string_view value = {});

class ProfileDocument {
 public:
  ProfileDocument() = default;

  static std::optional<ProfileDocument> Parse(std::string_view bytes);

  // The value of key in section, or nothing when there is none.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;

  // Sets key in section to value; false (and no change) when CheckProfileNames
  // refuses them. Setting the value a key already has changes no byte.
  bool Set(std::string_view section, std::string_view key, std::string_view value);

  // Removes key from section (its section header stays). Returns whether a
  // line was removed.
  bool Remove(std::string_view section, std::string_view key);

  // The file's bytes.
  std::string Text() const;

 private:
  enum class LineKind { kOther, kSection, kKey };
  struct Line {
    std::string bytes;  // without the line end
    std::string end;    // "\n", "\r\n" or "" for a last line without one
    LineKind kind = LineKind::kOther;
    std::string name;   // section name or key, trimmed
    std::string value;  // keys: the value as read
  };

  static Line ParseLine(std::string bytes, std::string end);
  // Index of the section's header line, or lines_.size().
  size_t FindSection(std::string_view section) const;
  // Index of the key's line in the section starting at header, or lines_.size().
  size_t FindKey(size_t header, std::string_view key) const;
  size_t SectionEnd(size_t header) const;
  void Insert(size_t index, std::string bytes);
  std::string NewLineEnd() const;

  std::vector<Line> lines_;
};

}  // namespace kv::platform
