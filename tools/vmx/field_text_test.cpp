// FieldText: each type's text form read into a field and written back the
// same, the stored bytes where the format fixes them, and the refusals that
// leave a field as it was.
#include "tools/vmx/field_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "filesvc/values/data_types.h"
#include "platform/test_names.h"

namespace kv::vmx {
namespace {

using filesvc::DataType;
using filesvc::TypeNumber;

// The text is both the input and the expected output, so each case must be spelt the way
// FormatField writes it: "0.00" with both places rather than "0", "0AFF" in capitals.
struct TextCase {
  DataType type;
  uint32_t size;
  uint8_t places;
  const char* text;
  std::vector<uint8_t> bytes;  // the stored form; empty when not pinned here
};

class FieldTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FieldTextTest, ReadsAndWritesBackTheSame) {
  const TextCase& c = GetParam();
  // Offset 1 leaves one guard byte on each side of the field: a 4-byte LONG takes offsets 1 to 4
  // of a 6-byte record.
  const FieldPlace place{TypeNumber(c.type), 1, c.size, c.places};
  std::vector<uint8_t> record(c.size + 2, 0xEE);
  // A refusal ends the test here, since the checks below would otherwise judge the 0xEE filler as
  // if it were a stored value.
  ASSERT_EQ(ParseField(place, c.text, record), std::nullopt) << c.text;
  EXPECT_EQ(record.front(), 0xEE);
  EXPECT_EQ(record.back(), 0xEE) << "wrote past the field";
  if (!c.bytes.empty()) {
    // The guard bytes are cut off before comparing. A case without bytes relies on the round trip
    // alone.
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 1, record.end() - 1), c.bytes) << c.text;
  }
  EXPECT_EQ(FormatField(place, record), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Types, FieldTextTest,
    ::testing::Values(
        TextCase{DataType::BYTE, 1, 0, "255", {0xFF}},
        TextCase{DataType::SHORT, 2, 0, "-32768", {0x00, 0x80}},
        TextCase{DataType::USHORT, 2, 0, "65535", {0xFF, 0xFF}},
        TextCase{DataType::LONG, 4, 0, "-1", {0xFF, 0xFF, 0xFF, 0xFF}},
        TextCase{DataType::ULONG, 4, 0, "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
        TextCase{DataType::DATE, 4, 0, "9999-12-31", {0x1F, 0x0C, 0x0F, 0x27}},
        TextCase{DataType::DATE, 4, 0, "", {0, 0, 0, 0}},
        TextCase{DataType::TIME, 4, 0, "23:59:59.99", {0x63, 0x3B, 0x3B, 0x17}},
        TextCase{DataType::TIME, 4, 0, "", {0, 0, 0, 0}},
        TextCase{DataType::SREAL, 4, 0, "-0.75", {}},
        TextCase{DataType::REAL, 8, 0, "0.1", {}},
        TextCase{DataType::REAL, 8, 0, "10000000000", {}},
        TextCase{DataType::BFLOAT4, 4, 0, "1.5", {}},
        TextCase{DataType::BFLOAT8, 8, 0, "-2.25", {}},
        TextCase{DataType::DECIMAL, 3, 2, "-12.34", {0xF0, 0x12, 0x34}},
        TextCase{DataType::DECIMAL, 3, 2, "0.00", {0x00, 0x00, 0x00}},
        TextCase{DataType::PDECIMAL, 3, 2, "-12.34", {0x01, 0x23, 0x4D}},
        TextCase{DataType::STRING, 4, 0, "ab", {'a', 'b', ' ', ' '}},
        TextCase{DataType::STRING, 2, 0, "\xc3\xa9", {0xE9, ' '}},  // é in Windows-1252
        TextCase{DataType::CSTRING, 4, 0, "abc", {'a', 'b', 'c', 0}},
        TextCase{DataType::PSTRING, 4, 0, "xy", {2, 'x', 'y', 0}},
        TextCase{DataType::GROUP, 2, 0, "0AFF", {0x0A, 0xFF}},
        // Leap days where the calendar has them.
        TextCase{DataType::DATE, 4, 0, "2024-02-29", {0x1D, 0x02, 0xE8, 0x07}},
        TextCase{DataType::DATE, 4, 0, "2000-02-29", {}},
        TextCase{DataType::DATE, 4, 0, "2023-12-31", {}},
        // The IEEE types hold the values that are not finite.
        TextCase{DataType::REAL, 8, 0, "inf", {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}},
        TextCase{DataType::REAL, 8, 0, "-inf", {0, 0, 0, 0, 0, 0, 0xF0, 0xFF}},
        TextCase{DataType::REAL, 8, 0, "nan", {}},
        TextCase{DataType::REAL, 8, 0, "-nan", {}},
        TextCase{DataType::SREAL, 4, 0, "inf", {0, 0, 0x80, 0x7F}},
        TextCase{DataType::SREAL, 4, 0, "-inf", {0, 0, 0x80, 0xFF}},
        TextCase{DataType::SREAL, 4, 0, "nan", {}},
        TextCase{DataType::SREAL, 4, 0, "-nan", {}}),
    [](const ::testing::TestParamInfo<TextCase>& info) {
      // Names within a suite must be unique, and several cases share a type, so the index is
      // appended.
      return std::string(filesvc::DataTypeName(TypeNumber(info.param.type))) + "_" +
             std::to_string(info.index);
    });

// The reason is compared as a whole string, so rewording a message of ParseField means changing it
// here too.
struct Refusal {
  DataType type;
  uint32_t size;
  uint8_t places;
  const char* text;
  const char* reason;
};

class FieldRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(FieldRefusalTest, RefusesAndLeavesTheFieldAlone) {
  const Refusal& c = GetParam();
  const FieldPlace place{TypeNumber(c.type), 0, c.size, c.places};
  // The field fills the whole record, and 0x5A is no blank value, so even a partial write before
  // the refusal shows up in the last check.
  std::vector<uint8_t> record(c.size, 0x5A);
  const auto why = ParseField(place, c.text, record);
  // Must be an ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(why.has_value()) << c.text;
  EXPECT_EQ(*why, c.reason);
  EXPECT_EQ(record, std::vector<uint8_t>(c.size, 0x5A));
}

// Several cases sit just past a limit. A 3-byte CSTRING or PSTRING holds 2 characters, as one byte
// goes to the terminator or the length. "1.25" has no more than the 3 digits allowed, but one
// place too many. In the STRING case the euro sign does exist in Windows-1252; the infinity sign
// after it causes the refusal. 1900 has no leap day, being divisible by 100 but not by 400.
INSTANTIATE_TEST_SUITE_P(
    Types, FieldRefusalTest,
    ::testing::Values(
        Refusal{DataType::BYTE, 1, 0, "256", "out of range (0 to 255)"},
        Refusal{DataType::SHORT, 2, 0, "1.5", "not a whole number"},
        Refusal{DataType::LONG, 4, 0, " 1", "not a whole number"},
        Refusal{DataType::DATE, 4, 0, "2024-02-30x", "not a date (yyyy-mm-dd)"},
        Refusal{DataType::DATE, 4, 0, "0000-01-01", "not a valid date"},
        Refusal{DataType::TIME, 4, 0, "24:00:00.00", "not a valid time"},
        Refusal{DataType::TIME, 4, 0, "00:00:00.00",
                "00:00:00.00 cannot be stored: a time of 0 means no time"},
        Refusal{DataType::SREAL, 4, 0, "1e39", "out of range for an SREAL"},
        Refusal{DataType::REAL, 8, 0, "one", "not a number"},
        Refusal{DataType::DECIMAL, 2, 1, "1.25",
                "not a decimal that fits 3 digits with 1 places"},
        Refusal{DataType::CSTRING, 3, 0, "abc", "longer than the field (2 characters)"},
        Refusal{DataType::PSTRING, 3, 0, "abc", "longer than the field (2 characters)"},
        Refusal{DataType::STRING, 3, 0, "\xe2\x82\xac\xe2\x88\x9e",
                "has a character that Windows-1252 lacks"},
        Refusal{DataType::GROUP, 2, 0, "0A", "must be 4 hexadecimal digits"},
        // Days a month does not have.
        Refusal{DataType::DATE, 4, 0, "2024-02-30", "not a valid date (month 2 of 2024 has 29 days)"},
        Refusal{DataType::DATE, 4, 0, "2023-02-29", "not a valid date (month 2 of 2023 has 28 days)"},
        Refusal{DataType::DATE, 4, 0, "1900-02-29", "not a valid date (month 2 of 1900 has 28 days)"},
        Refusal{DataType::DATE, 4, 0, "2024-04-31", "not a valid date (month 4 of 2024 has 30 days)"},
        Refusal{DataType::DATE, 4, 0, "2024-06-00", "not a valid date"},
        // The binary floats hold no infinity and no NaN; other spellings of
        // those values are no numbers for any type.
        Refusal{DataType::BFLOAT4, 4, 0, "inf", "a BFLOAT4 holds no infinity and no NaN"},
        Refusal{DataType::BFLOAT4, 4, 0, "nan", "a BFLOAT4 holds no infinity and no NaN"},
        Refusal{DataType::BFLOAT8, 8, 0, "-inf", "a BFLOAT8 holds no infinity and no NaN"},
        Refusal{DataType::BFLOAT8, 8, 0, "nan", "a BFLOAT8 holds no infinity and no NaN"},
        Refusal{DataType::REAL, 8, 0, "NaN", "not a number"},
        Refusal{DataType::REAL, 8, 0, "infinity", "not a number"},
        Refusal{DataType::SREAL, 4, 0, "INF", "not a number"},
        Refusal{DataType::REAL, 8, 0, "nan(1)", "not a number"},
        Refusal{DataType::BFLOAT8, 8, 0, "Infinity", "not a number"}),
    [](const ::testing::TestParamInfo<Refusal>& info) {
      return std::string(filesvc::DataTypeName(TypeNumber(info.param.type))) + "_" +
             std::to_string(info.index);
    });

// Blank depends on the type: zero bytes for LONG and CSTRING, spaces for STRING, and for PDECIMAL
// zero digits followed by the sign half-byte F.
TEST(FieldTextBlankTest, EmptyTextIsTheBlankValue) {
  const struct {
    DataType type;
    uint32_t size;
    std::vector<uint8_t> blank;
  } cases[] = {{DataType::LONG, 4, {0, 0, 0, 0}},
               {DataType::STRING, 3, {' ', ' ', ' '}},
               {DataType::CSTRING, 3, {0, 0, 0}},
               {DataType::PDECIMAL, 2, {0x00, 0x0F}}};
  for (const auto& c : cases) {
    // The filler differs from each expected blank, so a ParseField that accepted the empty text
    // without writing anything would fail.
    std::vector<uint8_t> record(c.size, 0x5A);
    ASSERT_EQ(ParseField({TypeNumber(c.type), 0, c.size, 0}, "", record), std::nullopt);
    EXPECT_EQ(record, c.blank) << filesvc::DataTypeName(TypeNumber(c.type));
  }
}

TEST(FieldTextTextTest, TrailingBlanksAndBytesAfterTheTextAreNotShown) {
  // Three fields lie side by side: a STRING at 0 to 3, a CSTRING at 4 to 6 with an 'x' after its
  // terminator, and a PSTRING at 7 to 10. The closing 'Z' belongs to none of them and would appear
  // if the PSTRING were read too far.
  const std::vector<uint8_t> record = {'a', 'b', ' ', ' ', 'c', 0, 'x', 3, 'p', 'q', 'r', 'Z'};
  EXPECT_EQ(FormatField({TypeNumber(DataType::STRING), 0, 4, 0}, record), "ab");
  EXPECT_EQ(FormatField({TypeNumber(DataType::CSTRING), 4, 3, 0}, record), "c");
  // The length byte says 3, the field holds 3 characters after it.
  EXPECT_EQ(FormatField({TypeNumber(DataType::PSTRING), 7, 4, 0}, record), "pqr");
  // A length beyond the field is cut at the field's end.
  const std::vector<uint8_t> too_long = {200, 'a', 'b'};
  // Three bytes less the length byte leave two characters, whatever the stored 200 claims.
  EXPECT_EQ(FormatField({TypeNumber(DataType::PSTRING), 0, 3, 0}, too_long), "ab");
}

TEST(HexTest, RoundTripAndRefusals) {
  const std::vector<uint8_t> bytes = {0x00, 0x7F, 0xA5, 0xFF};
  EXPECT_EQ(ToHex(bytes), "007FA5FF");
  // The explicit length 4 is needed because the first byte is zero, where a plain C string would
  // end. Digits are read in either case, though ToHex writes capitals.
  EXPECT_EQ(FromHex("007fa5FF"), std::string("\x00\x7F\xA5\xFF", 4));
  // An odd number of digits is refused rather than padded.
  EXPECT_EQ(FromHex("ABC"), std::nullopt);
  EXPECT_EQ(FromHex("0G"), std::nullopt);
  // No digits are zero pairs, which gives an empty string and not nullopt; callers must tell the
  // two apart.
  EXPECT_EQ(FromHex(""), std::string());
}

}  // namespace
}  // namespace kv::vmx
