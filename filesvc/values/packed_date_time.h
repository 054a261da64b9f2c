// Packed dates and times: the storage forms of DATE and TIME fields.
//
// A DATE is 4 bytes: byte 0 day, byte 1 month, bytes 2-3 the year as an
// unsigned 16-bit little-endian number; as a 32-bit little-endian value that is
// year * 65536 + month * 256 + day. A TIME is 4 bytes: byte 0 hundredths,
// byte 1 seconds, byte 2 minutes, byte 3 hours. In both, 0 means "none".
//
// Reading a date whose year part exceeds 9999 gives 9999-12-31, the highest
// date; other parts are returned as stored, without calendar checks.
#pragma once

#include <cstdint>
#include <optional>

namespace kv::filesvc {

struct CalendarDate {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  bool operator==(const CalendarDate&) const = default;
};

struct TimeOfDay {
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t hundredths = 0;
  bool operator==(const TimeOfDay&) const = default;
};

// The highest values: 9999-12-31 and 23:59:59.99.
inline constexpr uint32_t kHighestPackedDate = 0x270F0C1F;
inline constexpr uint32_t kHighestPackedTime = 0x173B3B63;

uint32_t PackDate(const CalendarDate& date);
// nullopt for 0 (no date).
std::optional<CalendarDate> UnpackDate(uint32_t packed);

uint32_t PackTime(const TimeOfDay& time);
// nullopt for 0 (no time).
std::optional<TimeOfDay> UnpackTime(uint32_t packed);

// The 32-bit value of a 4-byte field, little-endian, and its inverse.
uint32_t ReadPacked(const uint8_t* bytes);
void WritePacked(uint32_t value, uint8_t* bytes);

}  // namespace kv::filesvc
