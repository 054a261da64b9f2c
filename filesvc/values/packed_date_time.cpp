/*
 * Converts dates and times to and from one 32-bit number by shifting their parts into place, and
 * that number to and from the four bytes of a field. Storing a value takes a Pack call and then
 * WritePacked; reading one takes ReadPacked and then an Unpack call.
 */
#include "filesvc/values/packed_date_time.h"

namespace kv::filesvc {

namespace {
constexpr uint16_t kLastYear = 9999;
}

uint32_t PackDate(const CalendarDate& date) {
  return (static_cast<uint32_t>(date.year) << 16) |
         (static_cast<uint32_t>(date.month) << 8) | date.day;
}

std::optional<CalendarDate> UnpackDate(uint32_t packed) {
  if (packed == 0) return std::nullopt;
  CalendarDate date;
  date.year = static_cast<uint16_t>(packed >> 16);
  date.month = static_cast<uint8_t>(packed >> 8);
  date.day = static_cast<uint8_t>(packed);
  // Month and day are replaced along with the year, so 10000-01-01 reads as 9999-12-31 and not as
  // 9999-01-01.
  if (date.year > kLastYear) return CalendarDate{kLastYear, 12, 31};
  return date;
}

uint32_t PackTime(const TimeOfDay& time) {
  return (static_cast<uint32_t>(time.hours) << 24) |
         (static_cast<uint32_t>(time.minutes) << 16) |
         (static_cast<uint32_t>(time.seconds) << 8) | time.hundredths;
}

std::optional<TimeOfDay> UnpackTime(uint32_t packed) {
  // A time with all parts zero packs to 0 too, so it reads back as no time.
  if (packed == 0) return std::nullopt;
  return TimeOfDay{static_cast<uint8_t>(packed >> 24),
                   static_cast<uint8_t>(packed >> 16),
                   static_cast<uint8_t>(packed >> 8),
                   static_cast<uint8_t>(packed)};
}

uint32_t ReadPacked(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) |
         (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) |
         (static_cast<uint32_t>(bytes[3]) << 24);
}

void WritePacked(uint32_t value, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace kv::filesvc
