#include "filesvc/values/packed_decimal.h"
#include "platform/test_names.h"

#include <gtest/gtest.h>

#include <vector>

namespace kv::filesvc {
namespace {

using Bytes = std::vector<uint8_t>;

struct DecimalCase {
  DecimalForm form;
  size_t size;
  uint32_t places;
  const char* text;       // as written
  int64_t unscaled;
  Bytes bytes;
  const char* read_back;  // as read
};

class DecimalFormTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalFormTest, TextWritesTheStorageForm) {
  const DecimalCase& c = GetParam();
  Bytes field(c.size, 0xEE);
  ASSERT_TRUE(EncodeDecimalText(c.form, c.text, c.places, field));
  EXPECT_EQ(field, c.bytes);
}

TEST_P(DecimalFormTest, UnscaledIntegerWritesTheSameForm) {
  const DecimalCase& c = GetParam();
  Bytes field(c.size, 0xEE);
  ASSERT_TRUE(EncodeDecimal(c.form, c.unscaled, field));
  EXPECT_EQ(field, c.bytes);
}

TEST_P(DecimalFormTest, ReadsBack) {
  const DecimalCase& c = GetParam();
  EXPECT_EQ(DecodeDecimal(c.form, c.bytes), c.unscaled);
  EXPECT_EQ(DecodeDecimalText(c.form, c.bytes, c.places), c.read_back);
}

constexpr auto kDec = DecimalForm::kDecimal;
constexpr auto kPDec = DecimalForm::kPDecimal;

INSTANTIATE_TEST_SUITE_P(
    Forms, DecimalFormTest,
    ::testing::Values(
        // DECIMAL(5,2): -12.34 is F0 12 34.
        DecimalCase{kDec, 3, 2, "-12.34", -1234, {0xF0, 0x12, 0x34}, "-12.34"},
        DecimalCase{kDec, 3, 2, "12.34", 1234, {0x00, 0x12, 0x34}, "12.34"},
        DecimalCase{kDec, 3, 2, "999.99", 99999, {0x09, 0x99, 0x99}, "999.99"},
        DecimalCase{kDec, 3, 2, ".5", 50, {0x00, 0x00, 0x50}, "0.50"},
        DecimalCase{kDec, 3, 2, "  +7  ", 700, {0x00, 0x07, 0x00}, "7.00"},
        DecimalCase{kDec, 3, 2, "-0.00", 0, {0x00, 0x00, 0x00}, "0.00"},
        DecimalCase{kDec, 1, 0, "-9", -9, {0xF9}, "-9"},
        DecimalCase{kDec, 2, 0, "123", 123, {0x01, 0x23}, "123"},
        DecimalCase{kDec, 3, 2, "1.500", 150, {0x00, 0x01, 0x50}, "1.50"},
        // PDECIMAL: digits first, sign nibble last.
        DecimalCase{kPDec, 3, 2, "-12.34", -1234, {0x01, 0x23, 0x4D}, "-12.34"},
        DecimalCase{kPDec, 3, 2, "12.34", 1234, {0x01, 0x23, 0x4F}, "12.34"},
        DecimalCase{kPDec, 3, 0, "0", 0, {0x00, 0x00, 0x0F}, "0"},
        DecimalCase{kPDec, 1, 0, "-5", -5, {0x5D}, "-5"}),
    [](const auto& info) { return kv::platform::test_support::TestName(std::string(info.param.form == DecimalForm::kDecimal ? "Decimal " : "PDecimal ") + info.param.text) + "_" + std::to_string(info.index); });

TEST(PackedDecimalTest, ValuesThatDoNotFitAreRefusedAndLeaveTheField) {
  struct Case {
    DecimalForm form;
    size_t size;
    uint32_t places;
    const char* text;
  };
  const Case cases[] = {
      {kDec, 3, 2, "1000.00"},  // six digits in five
      {kDec, 3, 2, "1.005"},    // a significant digit below the places
      {kPDec, 2, 0, "1000"},
      {kDec, 0, 0, "0"},        // an empty field holds nothing
      {kDec, 1, 2, "0"},        // more places than the field has digits
  };
  for (const Case& c : cases) {
    Bytes field(c.size, 0xEE);
    EXPECT_FALSE(EncodeDecimalText(c.form, c.text, c.places, field)) << c.text;
    EXPECT_EQ(field, Bytes(c.size, 0xEE)) << c.text;
  }
  Bytes field(3, 0xEE);
  EXPECT_FALSE(EncodeDecimal(kDec, 123456, field));
  EXPECT_EQ(field, Bytes(3, 0xEE));
}

TEST(PackedDecimalTest, MalformedTextIsRefused) {
  for (const char* text : {"", " ", "-", "+", ".", "-.", "1.2.3", "12a", "--1", "1 2", "0x10"}) {
    Bytes field(4, 0);
    EXPECT_FALSE(EncodeDecimalText(kDec, text, 2, field)) << '"' << text << '"';
  }
}

TEST(PackedDecimalTest, MalformedFieldsAreRefused) {
  const std::vector<std::pair<DecimalForm, Bytes>> cases = {
      {kDec, {0x10, 0x00}},   // sign nibble 1
      {kDec, {0x0A, 0x00}},   // digit nibble A
      {kDec, {0x00, 0xF0}},   // digit nibble F in the last byte
      {kPDec, {0x00, 0x0C}},  // sign nibble C
      {kPDec, {0xA0, 0x0F}},  // digit nibble A
      {kDec, {}},             // no bytes at all
  };
  for (const auto& [form, bytes] : cases) {
    EXPECT_FALSE(DecodeDecimal(form, bytes).has_value());
    EXPECT_FALSE(DecodeDecimalText(form, bytes, 0).has_value());
  }
}

TEST(PackedDecimalTest, WholeRangeOfInt64RoundTrips) {
  // 10 bytes hold 19 digits: every int64_t value fits.
  for (const int64_t v : {INT64_MIN, INT64_MIN + 1, int64_t{-1}, int64_t{0}, INT64_MAX}) {
    for (const DecimalForm form : {kDec, kPDec}) {
      Bytes field(10, 0);
      ASSERT_TRUE(EncodeDecimal(form, v, field)) << v;
      EXPECT_EQ(DecodeDecimal(form, field), v);
    }
  }
  // Nineteen nines exceed int64_t: the text still reads, the integer does not.
  Bytes nines(10, 0x99);
  nines[0] = 0x09;
  EXPECT_FALSE(DecodeDecimal(kDec, nines).has_value());
  EXPECT_EQ(DecodeDecimalText(kDec, nines, 0), "9999999999999999999");
}

TEST(PackedDecimalTest, PlacesBeyondTheDigitsReadAsLeadingZeros) {
  const Bytes five = {0x05};  // one digit
  EXPECT_EQ(DecodeDecimalText(kDec, five, 3), "0.005");
}

}  // namespace
}  // namespace kv::filesvc
