// Message substitution: filling the placeholders of an entry's message with
// the names and errors of the calling thread's status.
//
// The working text holds at most kExpandedTextWidth characters; a longer
// result is cut, never overflows. The placeholders are replaced in a fixed
// order, each completely before the next is looked for, longer ones before
// the shorter ones that begin with their letters ("%FileErrorCode",
// "%FileError", "%File"; "%ErrorCode", "%ErrorText", "%Error"), so that a
// shorter one never eats the start of a longer one. Placeholders match
// without regard to case. An inserted value is never searched again, so a
// value that itself holds a placeholder keeps it and the expansion ends.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "framework/error_status.h"

namespace kv::framework {

inline constexpr size_t kExpandedTextWidth = 1999;

// Replaces every occurrence of `placeholder` in `text` by `value`, searching
// on right after each inserted value; a placeholder that equals the value
// when both are upper-cased leaves the text as it is. The text is kept to
// `width` characters.
void ReplacePlaceholder(std::string& text, std::string_view placeholder, std::string_view value,
                        size_t width = kExpandedTextWidth);

// The buffer's message of `status` with every placeholder filled. `procedure`
// fills "%Procedure". `previous` answers the stored message of the entry
// reported before, and is asked only when the text holds "%Previous" exactly
// as written (a case-sensitive test).
std::string ExpandMessage(const ErrorStatus& status, std::string_view procedure,
                          const std::function<std::string()>& previous);

}  // namespace kv::framework
