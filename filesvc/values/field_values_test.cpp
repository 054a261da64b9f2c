/*
 * Checks clearing at two levels. The parameterised table and the FieldValuesTest cases work on a
 * lone element and compare its raw bytes or the value read back from them, while the
 * ClearRecordTest cases build a layout with Field and Layout and clear a record, or one field of
 * it, through that layout. Element and record buffers that are compared whole start as 0xA5, a
 * byte found in none of the expected cleared values, so a byte left alone can be told from one
 * written.
 */
#include "filesvc/values/field_values.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "filesvc/values/binary_float.h"
#include "filesvc/values/data_types.h"
#include "filesvc/values/packed_date_time.h"
#include "filesvc/values/packed_decimal.h"
#include "platform/test_names.h"

namespace kv::filesvc {
namespace {

using Bytes = std::vector<uint8_t>;

// `expected` lists the bytes in memory order, so the lowest LONG, 0x80000000, appears as 00 00 00
// 80.
struct ValueCase {
  DataType type;
  size_t size;
  ClearValue value;
  Bytes expected;
};

class ClearValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ClearValueTest, WritesTheStorageForm) {
  const ValueCase& c = GetParam();
  Bytes element(c.size, 0xA5);
  WriteClearValue(TypeNumber(c.type), c.value, element);
  EXPECT_EQ(element, c.expected);
}

constexpr auto kLow = ClearValue::kLowest;
constexpr auto kBlank = ClearValue::kBlank;
constexpr auto kHigh = ClearValue::kHighest;

// The index at the end of each test name keeps the names unique, which gtest requires, as several
// rows share a type and a size. The ANY rows stand for the types handled by the default branch of
// WriteClearValue.
INSTANTIATE_TEST_SUITE_P(
    Types, ClearValueTest,
    ::testing::Values(
        ValueCase{DataType::BYTE, 1, kHigh, {0xFF}},
        ValueCase{DataType::SHORT, 2, kLow, {0x00, 0x80}},
        ValueCase{DataType::SHORT, 2, kHigh, {0xFF, 0x7F}},
        ValueCase{DataType::USHORT, 2, kLow, {0x00, 0x00}},
        ValueCase{DataType::LONG, 4, kLow, {0x00, 0x00, 0x00, 0x80}},
        ValueCase{DataType::LONG, 4, kBlank, {0x00, 0x00, 0x00, 0x00}},
        ValueCase{DataType::LONG, 4, kHigh, {0xFF, 0xFF, 0xFF, 0x7F}},
        ValueCase{DataType::ULONG, 4, kHigh, {0xFF, 0xFF, 0xFF, 0xFF}},
        ValueCase{DataType::DATE, 4, kHigh, {0x1F, 0x0C, 0x0F, 0x27}},
        ValueCase{DataType::DATE, 4, kLow, {0x00, 0x00, 0x00, 0x00}},
        ValueCase{DataType::TIME, 4, kHigh, {0x63, 0x3B, 0x3B, 0x17}},
        ValueCase{DataType::TIME, 4, kBlank, {0x00, 0x00, 0x00, 0x00}},
        ValueCase{DataType::DECIMAL, 3, kLow, {0xF9, 0x99, 0x99}},
        ValueCase{DataType::DECIMAL, 3, kBlank, {0x00, 0x00, 0x00}},
        ValueCase{DataType::DECIMAL, 3, kHigh, {0x09, 0x99, 0x99}},
        ValueCase{DataType::PDECIMAL, 3, kLow, {0x99, 0x99, 0x9D}},
        ValueCase{DataType::PDECIMAL, 3, kBlank, {0x00, 0x00, 0x0F}},
        ValueCase{DataType::PDECIMAL, 3, kHigh, {0x99, 0x99, 0x9F}},
        ValueCase{DataType::BFLOAT4, 4, kHigh, {0xFF, 0xFF, 0x7F, 0xFF}},
        ValueCase{DataType::BFLOAT4, 4, kLow, {0xFF, 0xFF, 0xFF, 0xFF}},
        ValueCase{DataType::BFLOAT8, 8, kBlank, Bytes(8, 0)},
        ValueCase{DataType::STRING, 4, kBlank, {' ', ' ', ' ', ' '}},
        ValueCase{DataType::STRING, 4, kLow, {0, 0, 0, 0}},
        ValueCase{DataType::STRING, 4, kHigh, {0xFF, 0xFF, 0xFF, 0xFF}},
        ValueCase{DataType::CSTRING, 4, kBlank, {0, 0, 0, 0}},
        ValueCase{DataType::CSTRING, 4, kHigh, {0xFF, 0xFF, 0xFF, 0x00}},
        ValueCase{DataType::PSTRING, 4, kBlank, {0, 0, 0, 0}},
        ValueCase{DataType::PSTRING, 4, kHigh, {0x03, 0xFF, 0xFF, 0xFF}},
        ValueCase{DataType::ANY, 2, kHigh, {0xFF, 0xFF}},
        ValueCase{DataType::ANY, 2, kBlank, {0x00, 0x00}}),
    [](const auto& info) { return kv::platform::test_support::TestName(std::string(DataTypeName(static_cast<int32_t>(info.param.type))) + " " + std::to_string(info.param.size)) + "_" + std::to_string(info.index); });

TEST(FieldValuesTest, ExtremesReadBackAsTheExtremeValues) {
  Bytes d(3);
  WriteClearValue(TypeNumber(DataType::DECIMAL), kLow, d);
  EXPECT_EQ(DecodeDecimal(DecimalForm::kDecimal, d), -99999);
  WriteClearValue(TypeNumber(DataType::PDECIMAL), kHigh, d);
  EXPECT_EQ(DecodeDecimal(DecimalForm::kPDecimal, d), 99999);

  Bytes f(4);
  WriteClearValue(TypeNumber(DataType::SREAL), kLow, f);
  float low = 0;
  std::memcpy(&low, f.data(), 4);
  EXPECT_EQ(low, -FLT_MAX);
  WriteClearValue(TypeNumber(DataType::BFLOAT4), kLow, f);
  // All 24 significant bits set give 2 - 2^-23, scaled here by 2^126.
  EXPECT_EQ(DecodeBfloat4(f.data()), -(2.0 - std::ldexp(1.0, -23)) * std::ldexp(1.0, 126));

  Bytes r(8);
  WriteClearValue(TypeNumber(DataType::REAL), kHigh, r);
  double high = 0;
  std::memcpy(&high, r.data(), 8);
  EXPECT_EQ(high, DBL_MAX);

  Bytes date(4);
  WriteClearValue(TypeNumber(DataType::DATE), kHigh, date);
  EXPECT_EQ(UnpackDate(ReadPacked(date.data())), (CalendarDate{9999, 12, 31}));
}

// Byte 0 can count to 255 although 299 bytes follow it; the last byte is checked to show that the
// fill still covers the whole element.
TEST(FieldValuesTest, LongPstringKeepsItsLengthInOneByte) {
  Bytes p(300, 0);
  WriteClearValue(TypeNumber(DataType::PSTRING), kHigh, p);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[299], 0xFF);
}

TEST(FieldValuesTest, HowSelectsTheValue) {
  EXPECT_EQ(ClearValueFor(0), kBlank);
  EXPECT_EQ(ClearValueFor(1), kHigh);
  EXPECT_EQ(ClearValueFor(INT32_MAX), kHigh);
  EXPECT_EQ(ClearValueFor(-1), kLow);
  EXPECT_EQ(ClearValueFor(INT32_MIN), kLow);
}

FieldDeclaration Field(DataType type, int32_t length = 0) {
  FieldDeclaration s;
  s.type = TypeNumber(type);
  s.length = length;
  return s;
}

// Goes through the encoder and the decoder, so the tests clear a layout with offsets and sizes as
// decoded from a descriptor. The checks are EXPECT because gtest's ASSERT macros cannot be used in
// a function that returns a value.
RecordLayout Layout(uint32_t size, const std::vector<FieldDeclaration>& decls) {
  const auto bytes = EncodeRecordDescriptor(size, decls);
  EXPECT_TRUE(bytes.ok()) << bytes.error().Describe();
  const auto layout = DecodeRecordDescriptor(bytes.value().data(), bytes.value().size());
  EXPECT_TRUE(layout.ok()) << layout.error().Describe();
  return layout.value();
}

TEST(ClearRecordTest, FieldOverAnEarlierFieldIsLeftToTheFieldItOverlays) {
  // LONG at 0, STRING(4) over it, STRING(2) at 4.
  FieldDeclaration over = Field(DataType::STRING, 4);
  // The next offset after the LONG is 4, so -4 puts this field at 0. The LONG has covered bytes 0
  // to 3 by then, so the overlay is skipped, while the STRING at 4 starts just past them and is
  // cleared.
  over.offset_adjustment = -4;
  const RecordLayout layout =
      Layout(6, {Field(DataType::LONG), over, Field(DataType::STRING, 2)});
  Bytes record(6, 0xA5);
  ClearRecord(layout, kBlank, record);
  EXPECT_EQ(record, (Bytes{0, 0, 0, 0, ' ', ' '}));
  ClearRecord(layout, kLow, record);
  EXPECT_EQ(record, (Bytes{0, 0, 0, 0x80, 0, 0}));
}

TEST(ClearRecordTest, DimensionedGroupClearsEveryElementThroughItsMembers) {
  // GROUP(3) DIM(2) { BYTE, STRING(2) }, then SHORT.
  FieldDeclaration group = Field(DataType::GROUP);
  group.group_size = 3;
  // The two entries after the group are its members; the SHORT is outside. The members are written
  // once into bytes 0 to 2, which are then copied to 3 to 5, and the SHORT follows at 6.
  group.member_count = 2;
  group.dimensions = {2};
  const RecordLayout layout = Layout(
      8, {group, Field(DataType::BYTE), Field(DataType::STRING, 2), Field(DataType::SHORT)});
  Bytes record(8, 0xA5);
  ClearRecord(layout, kBlank, record);
  EXPECT_EQ(record, (Bytes{0, ' ', ' ', 0, ' ', ' ', 0, 0}));
  ClearRecord(layout, kHigh, record);
  EXPECT_EQ(record, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
}

TEST(ClearRecordTest, DimensionedFieldClearsEveryElement) {
  FieldDeclaration longs = Field(DataType::LONG);
  longs.dimensions = {2, 2};
  const RecordLayout layout = Layout(16, {longs});
  Bytes record(16, 0xA5);
  ClearRecord(layout, kHigh, record);
  // The 2 by 2 elements of four bytes fill all 16; the low byte FF and top byte 7F of each show
  // that the LONG maximum reached it.
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(record[4 * e + 3], 0x7F) << e;
    EXPECT_EQ(record[4 * e], 0xFF) << e;
  }
}

TEST(ClearRecordTest, FieldsOfNoBytesWithHugeDimensionsAreSkipped) {
  // A BLOB takes no record bytes, so its element count is not bounded by the
  // record size; clearing must not walk its elements.
  FieldDeclaration blobs = Field(DataType::BLOB);
  blobs.dimensions = {0x1FFFFFFF, 7};
  const RecordLayout layout = Layout(2, {blobs, Field(DataType::STRING, 2)});
  // The product is 3758096377, which still fits in 32 bits, so the layout really carries a count
  // far beyond what two record bytes could hold.
  ASSERT_EQ(layout.fields[0].element_count, 0x1FFFFFFFu * 7);
  Bytes record(2, 0xA5);
  ClearRecord(layout, kBlank, record);
  EXPECT_EQ(record, (Bytes{' ', ' '}));
}

TEST(ClearRecordTest, ClearFieldTouchesOnlyThatField) {
  const RecordLayout layout =
      Layout(6, {Field(DataType::LONG), Field(DataType::STRING, 2)});
  Bytes record(6, 0xA5);
  ClearField(layout, 1, kBlank, record);
  EXPECT_EQ(record, (Bytes{0xA5, 0xA5, 0xA5, 0xA5, ' ', ' '}));
  ClearField(layout, 7, kBlank, record);  // no such field: nothing happens
  EXPECT_EQ(record, (Bytes{0xA5, 0xA5, 0xA5, 0xA5, ' ', ' '}));
}

TEST(ClearRecordTest, BufferShorterThanTheRecordIsNeverOverrun) {
  const RecordLayout layout =
      Layout(6, {Field(DataType::STRING, 2), Field(DataType::LONG)});
  Bytes storage(6, 0xA5);
  // The LONG needs bytes 2 to 5 but the span ends after byte 3, so it is skipped whole, including
  // the two bytes that lie within the span. The storage is longer than the span so that a write
  // past its end would show.
  ClearRecord(layout, kBlank, std::span<uint8_t>(storage).first(4));
  EXPECT_EQ(storage, (Bytes{' ', ' ', 0xA5, 0xA5, 0xA5, 0xA5}));
}

}  // namespace
}  // namespace kv::filesvc
