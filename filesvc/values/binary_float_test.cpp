/*
 * Checks the Microsoft Binary Format conversions against known byte patterns, round trips, ties
 * and the ends of the range. The expected values can all be represented exactly, so doubles are
 * compared with EXPECT_EQ and no tolerance.
 */
#include "filesvc/values/binary_float.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace kv::filesvc {
namespace {

using Four = std::array<uint8_t, 4>;
using Eight = std::array<uint8_t, 8>;

struct Bfloat4Case {
  double value;
  Four bytes;
};

TEST(BinaryFloatTest, Bfloat4KnownForms) {
  // 10.0 is 1.25 * 2^3: the exponent byte is 129 + 3 = 0x84, and the fraction 0.25 sets 0x20 in
  // byte 2. For -2.5 = -1.25 * 2^1 the same 0x20 gains the sign bit and becomes 0xA0.
  const Bfloat4Case cases[] = {
      {1.0, {0x00, 0x00, 0x00, 0x81}},  {-1.0, {0x00, 0x00, 0x80, 0x81}},
      {0.5, {0x00, 0x00, 0x00, 0x80}},  {10.0, {0x00, 0x00, 0x20, 0x84}},
      {-2.5, {0x00, 0x00, 0xA0, 0x82}}, {0.0, {0x00, 0x00, 0x00, 0x00}},
  };
  for (const Bfloat4Case& c : cases) {
    Four out{};
    ASSERT_TRUE(EncodeBfloat4(c.value, out.data())) << c.value;
    EXPECT_EQ(out, c.bytes) << c.value;
    EXPECT_EQ(DecodeBfloat4(c.bytes.data()), c.value);
  }
}

TEST(BinaryFloatTest, Bfloat8KnownForms) {
  const Eight one = {0, 0, 0, 0, 0, 0, 0x00, 0x81};
  const Eight minus_two_and_a_half = {0, 0, 0, 0, 0, 0, 0xA0, 0x82};
  Eight out{};
  ASSERT_TRUE(EncodeBfloat8(1.0, out.data()));
  EXPECT_EQ(out, one);
  ASSERT_TRUE(EncodeBfloat8(-2.5, out.data()));
  EXPECT_EQ(out, minus_two_and_a_half);
  EXPECT_EQ(DecodeBfloat8(minus_two_and_a_half.data()), -2.5);
}

TEST(BinaryFloatTest, ZeroExponentIsZeroWhateverTheOtherBits) {
  const Four four = {0xFF, 0xFF, 0xFF, 0x00};
  const Eight eight = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(DecodeBfloat4(four.data()), 0.0);
  EXPECT_EQ(DecodeBfloat8(eight.data()), 0.0);
  Four neg_zero{1, 1, 1, 1};
  ASSERT_TRUE(EncodeBfloat4(-0.0, neg_zero.data()));
  // Comparing bytes matters here, because 0.0 == -0.0 holds for doubles and would hide a stored
  // sign bit.
  EXPECT_EQ(neg_zero, (Four{0, 0, 0, 0}));
}

// nextafter(1.0, 2.0) is 1 + 2^-52, which uses the last bit of a double's significand, so losing a
// single bit would fail the comparison.
TEST(BinaryFloatTest, DoublesRoundTripThroughBfloat8) {
  // 56 significant bits hold every double of the format's range exactly.
  for (const double v : {std::numbers::pi, -std::numbers::e, 1e-30, 1.0 / 3.0, 123456789.123456789, -1e37,
                         std::nextafter(1.0, 2.0)}) {
    Eight out{};
    ASSERT_TRUE(EncodeBfloat8(v, out.data())) << v;
    EXPECT_EQ(DecodeBfloat8(out.data()), v);
  }
}

// A normal float has 24 significant bits, as many as a BFLOAT4 with its implied 1, so nothing is
// rounded.
TEST(BinaryFloatTest, FloatsRoundTripThroughBfloat4) {
  for (const float v : {3.14159f, -0.1f, 1e-30f, 65504.0f, -1e37f}) {
    Four out{};
    ASSERT_TRUE(EncodeBfloat4(v, out.data())) << v;
    EXPECT_EQ(DecodeBfloat4(out.data()), static_cast<double>(v));
  }
}

TEST(BinaryFloatTest, Bfloat4RoundsToNearestEven) {
  Four out{};
  // 1 + 2^-24 lies half way between 1 and the next value: ties go to even (1).
  ASSERT_TRUE(EncodeBfloat4(1.0 + std::ldexp(1.0, -24), out.data()));
  EXPECT_EQ(DecodeBfloat4(out.data()), 1.0);
  // 1 + 3 * 2^-24 lies half way between two odd/even neighbours: goes up.
  ASSERT_TRUE(EncodeBfloat4(1.0 + 3 * std::ldexp(1.0, -24), out.data()));
  // In steps of 2^-23 the significand is 2^23 + 1.5; the kept part 2^23 + 1 is odd, so the tie
  // goes up to 2^23 + 2.
  EXPECT_EQ(DecodeBfloat4(out.data()), 1.0 + std::ldexp(1.0, -22));
  // A carry out of the mantissa raises the exponent.
  ASSERT_TRUE(EncodeBfloat4(2.0 - std::ldexp(1.0, -30), out.data()));
  // The significand rounds to 2^24, is halved to 2^23 and leaves an empty mantissa with exponent
  // 130 (0x82).
  EXPECT_EQ(out, (Four{0, 0, 0, 0x82}));
}

TEST(BinaryFloatTest, Bfloat8ReadRoundsItsExtraBits) {
  // Mantissa with only the lowest bit set: 1 + 2^-55 reads as 1.
  const Eight tiny_over_one = {0x01, 0, 0, 0, 0, 0, 0, 0x81};
  EXPECT_EQ(DecodeBfloat8(tiny_over_one.data()), 1.0);
  // All 55 mantissa bits set: rounds up to the next power of two.
  const Eight all_ones = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81};
  // 2^56 - 1 shifted by 3 leaves 2^53 - 1 and drops 7, more than the half of 4, so it carries to
  // 2^53.
  EXPECT_EQ(DecodeBfloat8(all_ones.data()), 2.0);
}

TEST(BinaryFloatTest, LargestValuesAndOutOfRange) {
  const Four highest = {0xFF, 0xFF, 0x7F, 0xFF};
  // The top exponent byte 255 stands for 2^(255 - 129) = 2^126.
  const double max4 = (2.0 - std::ldexp(1.0, -23)) * std::ldexp(1.0, 126);
  EXPECT_EQ(DecodeBfloat4(highest.data()), max4);
  Four out{};
  ASSERT_TRUE(EncodeBfloat4(max4, out.data()));
  EXPECT_EQ(out, highest);

  // 2^127 is the first power of two refused, as it would need exponent 256.
  const double too_large[] = {std::ldexp(1.0, 127), 1e300, -1e39,
                              std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
  for (const double v : too_large) {
    // The filler bytes show that a refused value leaves the output alone.
    Four four = {9, 9, 9, 9};
    Eight eight = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(EncodeBfloat4(v, four.data())) << v;
    EXPECT_EQ(four, (Four{9, 9, 9, 9}));
    EXPECT_FALSE(EncodeBfloat8(v, eight.data())) << v;
  }
  // Below the smallest magnitude the value becomes zero.
  Eight eight{1, 1, 1, 1, 1, 1, 1, 1};
  // 2^-140 would need exponent -11, and the lowest one for a non-zero value is 1.
  ASSERT_TRUE(EncodeBfloat8(std::ldexp(1.0, -140), eight.data()));
  EXPECT_EQ(DecodeBfloat8(eight.data()), 0.0);
}

}  // namespace
}  // namespace kv::filesvc
