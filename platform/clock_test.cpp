#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kv::platform {
namespace {

// Tick counts wrap at 2^32; a later tick is "not before" when the unsigned
// difference is below half the range.
bool NotBefore(uint32_t later, uint32_t earlier) { return later - earlier < 0x80000000u; }

TEST(ClockTest, TickCountNeverGoesBackwards) {
  uint32_t previous = TickCount();
  for (int i = 0; i < 20000; ++i) {
    const uint32_t now = TickCount();
    ASSERT_TRUE(NotBefore(now, previous)) << previous << " then " << now;
    previous = now;
  }
}

TEST(ClockTest, TickCountAdvancesAcrossSleep) {
  const uint32_t before = TickCount();
  Sleep(50);
  const uint32_t after = TickCount();
  EXPECT_TRUE(NotBefore(after, before));
  EXPECT_NE(after, before);
}

class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// The system clock's seconds, read as Now() reads them. time() serves the
// coarse clock, which can lag that one by a tick just after a second turns.
time_t RealtimeSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

// Now() names a real calendar time that, moved back by the zone's offset, lies
// between two readings of the system clock taken around it.
TEST(ClockTest, NowIsTheLocalTimeOfDay) {
  const struct {
    const char* tz;
    long east_of_utc_seconds;
  } zones[] = {{"UTC0", 0}, {"KVT-5:30", 5 * 3600 + 1800}, {"KVW10", -10 * 3600}};
  for (const auto& zone : zones) {
    SCOPED_TRACE(zone.tz);
    ScopedTz tz(zone.tz);
    const time_t before = RealtimeSeconds();
    const LocalDateTime now = Now();
    const time_t after = RealtimeSeconds();
    struct tm fields = {};
    fields.tm_year = now.year - 1900;
    fields.tm_mon = now.month - 1;
    fields.tm_mday = now.day;
    fields.tm_hour = now.hour;
    fields.tm_min = now.minute;
    fields.tm_sec = now.second;
    const time_t as_utc = timegm(&fields);
    // timegm normalises out-of-range fields; equal fields mean they were valid.
    EXPECT_EQ(fields.tm_year, now.year - 1900);
    EXPECT_EQ(fields.tm_mon, now.month - 1);
    EXPECT_EQ(fields.tm_mday, now.day);
    EXPECT_EQ(fields.tm_hour, now.hour);
    EXPECT_EQ(fields.tm_min, now.minute);
    EXPECT_EQ(fields.tm_sec, now.second);
    EXPECT_GE(now.hundredths, 0);
    EXPECT_LE(now.hundredths, 99);
    const time_t instant = as_utc - zone.east_of_utc_seconds;
    EXPECT_LE(before, instant);
    EXPECT_LE(instant, after);
  }
}

}  // namespace
}  // namespace kv::platform
