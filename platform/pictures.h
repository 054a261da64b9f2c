// Date and time pictures: the platform's formats for showing a date and a
// time of day.
//
// "D17" shows a date and "T8" a time of day in the user's own formats, the way
// the desktop system's short date and time settings do. On Linux these are the
// date and time formats of the user's LC_TIME locale (LC_ALL, LC_TIME or LANG,
// as the C library reads them); a locale that is not installed counts as the
// "C" locale, whose formats are 12/31/25 and 23:59:58. The program's global
// locale is never changed. The text is in the program's character set: a
// locale's UTF-8 text is converted, a character without a counterpart becomes
// '?'. A picture may be written with a leading "@" and in either case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace kv::platform {

// The date (D17) or time (T8) of `when` in the picture's format, or nothing
// for a picture this platform does not know.
std::optional<std::string> FormatPicture(std::string_view picture, const LocalDateTime& when);

}  // namespace kv::platform
