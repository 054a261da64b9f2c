/*
 * Checks packing and unpacking of dates and times at their limits and through the four field
 * bytes, so that both the numbers and their order in memory are pinned.
 */
#include "filesvc/values/packed_date_time.h"

#include <gtest/gtest.h>

#include <array>

namespace kv::filesvc {
namespace {

TEST(PackedDateTest, HighestDateReadsAsLastDayOf9999) {
  const auto date = UnpackDate(kHighestPackedDate);
  ASSERT_TRUE(date.has_value());
  EXPECT_EQ(*date, (CalendarDate{9999, 12, 31}));
  EXPECT_EQ(PackDate({9999, 12, 31}), 0x270F0C1Fu);
}

TEST(PackedDateTest, ZeroIsNoDate) { EXPECT_FALSE(UnpackDate(0).has_value()); }

TEST(PackedDateTest, YearsBeyond9999ReadAsHighestDate) {
  // PackDate does no range check, so it can build years above 9999 here; 0xFFFFFFFF also has month
  // and day 255, which are replaced together with the year.
  for (const uint32_t packed : {PackDate({10000, 1, 1}), PackDate({65535, 2, 3}), 0xFFFFFFFFu}) {
    EXPECT_EQ(UnpackDate(packed), (CalendarDate{9999, 12, 31})) << std::hex << packed;
  }
}

TEST(PackedDateTest, FieldBytesAreDayMonthYearLittleEndian) {
  std::array<uint8_t, 4> field{};
  WritePacked(PackDate({2024, 2, 29}), field.data());
  // 2024 is 0x07E8, stored low byte first after the day and the month.
  EXPECT_EQ(field, (std::array<uint8_t, 4>{29, 2, 0xE8, 0x07}));
  EXPECT_EQ(UnpackDate(ReadPacked(field.data())), (CalendarDate{2024, 2, 29}));
}

TEST(PackedTimeTest, HighestTimeIsOneHundredthBeforeMidnight) {
  EXPECT_EQ(UnpackTime(kHighestPackedTime), (TimeOfDay{23, 59, 59, 99}));
  EXPECT_EQ(PackTime({23, 59, 59, 99}), 0x173B3B63u);
  EXPECT_FALSE(UnpackTime(0).has_value());
}

TEST(PackedTimeTest, FieldBytesAreHundredthsFirst) {
  std::array<uint8_t, 4> field{};
  WritePacked(PackTime({13, 45, 30, 7}), field.data());
  EXPECT_EQ(field, (std::array<uint8_t, 4>{7, 30, 45, 13}));
  EXPECT_EQ(UnpackTime(ReadPacked(field.data())), (TimeOfDay{13, 45, 30, 7}));
}

}  // namespace
}  // namespace kv::filesvc
