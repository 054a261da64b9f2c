/*
 * Builds the final text of a message from its template and the thread's status. ExpandMessage
 * copies the template, cut to the width, and sends it through ReplacePlaceholder once per
 * placeholder, each pass working on the result of the one before. Matching compares upper-cased
 * single bytes.
 */
#include "framework/text_expansion.h"

#include <algorithm>

#include "filesvc/environment/collation_tables.h"

namespace kv::framework {

namespace {

uint8_t Upper(char c) { return filesvc::ToUpperChar(static_cast<uint8_t>(c)); }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

size_t FindIgnoringCase(std::string_view text, std::string_view pattern, size_t from) {
  // An empty pattern is never found, which keeps ReplacePlaceholder from inserting at every
  // position.
  if (pattern.empty() || pattern.size() > text.size()) return std::string_view::npos;
  for (size_t at = from; at + pattern.size() <= text.size(); ++at) {
    if (EqualIgnoringCase(text.substr(at, pattern.size()), pattern)) return at;
  }
  return std::string_view::npos;
}

}  // namespace

void ReplacePlaceholder(std::string& text, std::string_view placeholder, std::string_view value,
                        size_t width) {
  if (text.size() > width) text.resize(width);
  if (EqualIgnoringCase(placeholder, value)) return;
  size_t from = 0;
  for (;;) {
    const size_t at = FindIgnoringCase(text, placeholder, from);
    if (at == std::string::npos) return;
    text.replace(at, placeholder.size(), value);
    // The search resumes behind the value. Replacing "%File" by "a%File" in the text "%File" gives
    // from = 6, the new size, and the loop ends; a restart at 0 would match again.
    from = at + value.size();
    if (text.size() > width) text.resize(width);
    if (from >= text.size()) return;
  }
}

std::string ExpandMessage(const ErrorStatus& status, std::string_view procedure,
                          const std::function<std::string()>& previous) {
  const ErrorStatus::Group& v = status.V;
  std::string text(std::string_view(v.errorBuffer.message).substr(0, kExpandedTextWidth));
  const std::string code = std::to_string(v.saveErrorCode);
  // Code 47 with the error "Not found" gives "Not found (47)"; for 90 and 100 the file error and
  // its code are used instead.
  const std::string error_text =
      (v.saveErrorCode == 90 || v.saveErrorCode == 100)
          ? v.saveFileError + " (" + v.saveFileErrorCode + ")"
          : v.saveError + " (" + code + ")";

  ReplacePlaceholder(text, "%FileErrorCode", v.saveFileErrorCode);
  ReplacePlaceholder(text, "%FileError", v.saveFileError);
  ReplacePlaceholder(text, "%File", v.fileName);
  ReplacePlaceholder(text, "%Key", v.keyName);
  ReplacePlaceholder(text, "%ErrorCode", code);
  ReplacePlaceholder(text, "%ErrorText", error_text);
  ReplacePlaceholder(text, "%Error", v.saveError);
  ReplacePlaceholder(text, "%Message", v.messageText);
  ReplacePlaceholder(text, "%Field", v.fieldName);
  ReplacePlaceholder(text, "%Procedure", procedure);
  ReplacePlaceholder(text, "%Category", v.errorBuffer.category.view());
  if (text.find("%Previous") != std::string::npos) {
    // An empty function is not called; the placeholder is then simply removed.
    ReplacePlaceholder(text, "%Previous", previous ? previous() : std::string());
  }
  return text;
}

}  // namespace kv::framework
