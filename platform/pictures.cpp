/*
 * Formats a date or a time of day through the C library's locale support. FormatPicture parses the
 * picture, opens a locale object for this one call, takes the date or time format from it and
 * applies that to the broken-down fields. Text from a UTF-8 locale is converted last.
 */
#include "platform/pictures.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <cstring>

#include "platform/charset.h"

namespace kv::platform {

namespace {

enum class Picture { kDate, kTime };

std::optional<Picture> ParsePicture(std::string_view picture) {
  // Only one "@" is dropped, so "@@D17" still starts with "@" and is refused.
  if (!picture.empty() && picture.front() == '@') picture.remove_prefix(1);
  if (picture.size() < 2) return std::nullopt;
  // Setting bit 0x20 makes an ASCII capital small: 'D' (0x44) becomes 'd' (0x64).
  const char kind = static_cast<char>(picture.front() | 0x20);
  const std::string_view number = picture.substr(1);
  if (kind == 'd' && number == "17") return Picture::kDate;
  if (kind == 't' && number == "8") return Picture::kTime;
  return std::nullopt;
}

// The user's LC_TIME locale, or the "C" locale when it is not installed.
class TimeLocale {
 public:
  TimeLocale() {
    // LC_CTYPE is opened too because Utf8 reads CODESET, which belongs to that category.
    locale_ = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale_ == static_cast<locale_t>(0)) {
      locale_ = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }
  }
  ~TimeLocale() {
    if (locale_ != static_cast<locale_t>(0)) freelocale(locale_);
  }
  TimeLocale(const TimeLocale&) = delete;
  TimeLocale& operator=(const TimeLocale&) = delete;

  bool ok() const { return locale_ != static_cast<locale_t>(0); }
  std::string Format(Picture picture) const {
    return nl_langinfo_l(picture == Picture::kDate ? D_FMT : T_FMT, locale_);
  }
  bool Utf8() const { return std::strcmp(nl_langinfo_l(CODESET, locale_), "UTF-8") == 0; }
  std::string Apply(const std::string& format, const struct tm& fields) const {
    char buffer[256];
    // strftime_l returns 0 when the result does not fit, which gives an empty string here.
    const size_t n = strftime_l(buffer, sizeof buffer, format.c_str(), &fields, locale_);
    return std::string(buffer, n);
  }

 private:
  locale_t locale_;
};

struct tm ToFields(const LocalDateTime& when) {
  struct tm fields = {};
  // struct tm counts years from 1900 and months from 0, so December 2025 is stored as 125 and 11.
  fields.tm_year = when.year - 1900;
  fields.tm_mon = when.month - 1;
  fields.tm_mday = when.day;
  fields.tm_hour = when.hour;
  fields.tm_min = when.minute;
  fields.tm_sec = when.second;
  fields.tm_isdst = -1;
  // The weekday and day of the year, for formats that show them.
  struct tm copy = fields;
  // timegm normalises the struct it is given, hence the copy: only the two derived fields are
  // taken over.
  if (timegm(&copy) != static_cast<time_t>(-1)) {
    fields.tm_wday = copy.tm_wday;
    fields.tm_yday = copy.tm_yday;
  }
  return fields;
}

}  // namespace

std::optional<std::string> FormatPicture(std::string_view picture, const LocalDateTime& when) {
  const std::optional<Picture> kind = ParsePicture(picture);
  if (!kind) return std::nullopt;
  const TimeLocale locale;
  if (!locale.ok()) return std::nullopt;
  const std::string text = locale.Apply(locale.Format(*kind), ToFields(when));
  return locale.Utf8() ? Utf8ToWindows1252(text) : text;
}

}  // namespace kv::platform
