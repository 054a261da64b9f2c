// Clocks: the tick count, the local time of day, and sleeping.
//
// The tick count comes from the monotonic clock, so it never goes backwards
// when the wall clock is set; it counts hundredths of a second from an
// arbitrary start and wraps at 2^32 (after about 497 days). Compare two tick
// counts by unsigned subtraction, never by magnitude.
#pragma once

#include <cstdint>

namespace kv::platform {

// Hundredths of a second from the monotonic clock, wrapping at 2^32.
uint32_t TickCount();

// A local calendar time: month 1-12, day 1-31, hour 0-23, minute 0-59,
// second 0-60 (60 only for a leap second), hundredths 0-99.
struct LocalDateTime {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
  int hundredths;
};

// The current time of day in the local time zone (TZ as the C library reads it).
LocalDateTime Now();

// Suspends the calling thread for at least the given time; 0 only yields the
// processor to another ready thread.
void Sleep(uint32_t milliseconds);

}  // namespace kv::platform
