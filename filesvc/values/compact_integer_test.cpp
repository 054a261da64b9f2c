/*
 * Tests compact integers in both directions from one table of values and their shortest forms,
 * then covers what the table cannot: trailing bytes, truncated input, longer forms than needed,
 * magnitudes out of range and the size boundaries.
 */
#include "filesvc/values/compact_integer.h"
#include "platform/test_names.h"

#include <gtest/gtest.h>

#include <vector>

namespace kv::filesvc {
namespace {

// `bytes` must be the shortest form of `value`, because the writing test compares against it
// exactly.
struct CompactCase {
  std::vector<uint8_t> bytes;
  int32_t value;
};

class CompactFormTest : public ::testing::TestWithParam<CompactCase> {};

TEST_P(CompactFormTest, ReadsValueAndSize) {
  const CompactCase& c = GetParam();
  const auto read = ReadCompactInteger(c.bytes);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->value, c.value);
  EXPECT_EQ(read->size, c.bytes.size());
}

TEST_P(CompactFormTest, WritesShortestForm) {
  const CompactCase& c = GetParam();
  std::vector<uint8_t> out;
  ASSERT_TRUE(AppendCompactInteger(c.value, &out));
  EXPECT_EQ(out, c.bytes);
  EXPECT_EQ(CompactIntegerSize(c.value), c.bytes.size());
}

// 31 and 32 separate one byte from two, 0x1FFF and 0x2000 two from three, and 0x200000 is the
// first value to need four. The name generator spells out the sign because a test name cannot
// contain a minus.
INSTANTIATE_TEST_SUITE_P(
    Canonical, CompactFormTest,
    ::testing::Values(CompactCase{{0x14}, 20}, CompactCase{{0x24, 0x00}, 1024},
                      CompactCase{{0x40, 0x3A, 0x98}, 15000}, CompactCase{{0x81}, -1},
                      CompactCase{{0x00}, 0}, CompactCase{{0x1F}, 31},
                      CompactCase{{0x20, 0x20}, 32}, CompactCase{{0x3F, 0xFF}, 0x1FFF},
                      CompactCase{{0x40, 0x20, 0x00}, 0x2000},
                      CompactCase{{0x60, 0x20, 0x00, 0x00}, 0x200000},
                      CompactCase{{0x7F, 0xFF, 0xFF, 0xFF}, kCompactIntegerMax},
                      CompactCase{{0xFF, 0xFF, 0xFF, 0xFF}, -kCompactIntegerMax},
                      CompactCase{{0xA4, 0x00}, -1024}),
    [](const auto& info) { const int64_t v = info.param.value; return (v < 0 ? "Minus" : "Value") + std::to_string(v < 0 ? -v : v); });

TEST(CompactIntegerTest, ReadStopsAtTheGivenBytes) {
  // The extra bytes after the value are not part of it.
  const std::vector<uint8_t> bytes = {0x24, 0x00, 0x99};
  const auto read = ReadCompactInteger(bytes);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->value, 1024);
  EXPECT_EQ(read->size, 2u);
}

TEST(CompactIntegerTest, TruncatedFormsAreRefused) {
  // Each form announces more bytes than follow, apart from the empty one, which lacks even a first
  // byte. 0xE0 is negative, promises three and has none.
  const std::vector<std::vector<uint8_t>> cases = {
      {}, {0x24}, {0x40, 0x3A}, {0x60, 0x01, 0x02}, {0xE0}};
  for (const auto& bytes : cases) {
    EXPECT_FALSE(ReadCompactInteger(bytes).has_value()) << bytes.size() << " bytes";
  }
}

TEST(CompactIntegerTest, LongerThanNeededFormsStillRead) {
  // 0x20 announces one further byte with empty high bits, so 5 takes two bytes where 0x05 would
  // do. The reader accepts it and reports the size actually used, not the shortest one.
  const std::vector<uint8_t> five_in_two = {0x20, 0x05};
  const auto read = ReadCompactInteger(five_in_two);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->value, 5);
  EXPECT_EQ(read->size, 2u);
  const std::vector<uint8_t> negative_zero = {0x80};
  // A sign bit on magnitude 0 reads as ordinary 0.
  EXPECT_EQ(ReadCompactInteger(negative_zero)->value, 0);
}

TEST(CompactIntegerTest, MagnitudesBeyond29BitsCannotBeWritten) {
  // The first two lie just one past the limit on either side. INT32_MIN also checks that a
  // magnitude with no positive int32_t counterpart is handled.
  for (const int32_t v : {kCompactIntegerMax + 1, -kCompactIntegerMax - 1, INT32_MIN, INT32_MAX}) {
    // The byte already present shows that a refused value neither appends to the vector nor clears
    // it.
    std::vector<uint8_t> out = {0xAA};
    EXPECT_FALSE(AppendCompactInteger(v, &out)) << v;
    EXPECT_EQ(out, std::vector<uint8_t>{0xAA}) << "nothing appended for " << v;
    EXPECT_EQ(CompactIntegerSize(v), 0u);
  }
}

TEST(CompactIntegerTest, RoundTripsAcrossEverySizeBoundary) {
  // Powers of two with their neighbours straddle each change of size: shift 5 tries 31, 32 and 33
  // in both signs, and shifts 13 and 21 do the same for the longer forms.
  for (int shift = 0; shift < 29; ++shift) {
    const int32_t base = int32_t{1} << shift;
    for (const int32_t v : {base - 1, base, base + 1, -base + 1, -base, -base - 1}) {
      if (v > kCompactIntegerMax || v < -kCompactIntegerMax) continue;
      std::vector<uint8_t> out;
      ASSERT_TRUE(AppendCompactInteger(v, &out));
      const auto read = ReadCompactInteger(out);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->value, v);
      EXPECT_EQ(read->size, out.size());
    }
  }
}

}  // namespace
}  // namespace kv::filesvc
