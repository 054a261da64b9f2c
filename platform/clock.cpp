/*
 * Reads the C library's clocks and converts them to hundredths of a second or calendar fields, and
 * sleeps; nothing is kept between calls.
 */
#include "platform/clock.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

namespace kv::platform {

uint32_t TickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Computed in 64 bits so that only the cast below wraps: 3 s and 250000000 ns give 300 + 25 =
  // 325.
  const uint64_t hundredths =
      static_cast<uint64_t>(ts.tv_sec) * 100 + static_cast<uint64_t>(ts.tv_nsec) / 10000000;
  return static_cast<uint32_t>(hundredths);
}

LocalDateTime Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tzset();  // pick up a changed TZ, as localtime() would
  struct tm tm = {};
  const time_t seconds = ts.tv_sec;
  localtime_r(&seconds, &tm);
  // struct tm counts years from 1900 and months from 0, hence the two corrections.
  return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min,         tm.tm_sec,     static_cast<int>(ts.tv_nsec / 10000000)};
}

void Sleep(uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  struct timespec remaining = {static_cast<time_t>(milliseconds / 1000),
                               static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupting signal must not shorten the sleep.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace kv::platform
