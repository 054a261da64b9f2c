/*
 * Checks the record descriptor codec in both directions. Hand-built bytes pin down the format, and
 * lists of declarations go through EncodeRecordDescriptor and back to show that nothing is lost
 * and that offsets, sizes and group indexes come out right. The helpers supply headers and group
 * entries, so a test spells out just the bytes it is about. One table pairs malformed descriptors
 * with the fault and entry number the decoder must give; another does the same for declarations
 * the encoder must refuse.
 */
#include "filesvc/values/record_descriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesvc/values/compact_integer.h"
#include "filesvc/values/data_types.h"
#include "platform/test_names.h"

namespace kv::filesvc {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, whatever the byte order of the machine: 1024 becomes 00 04 00 00, as
// in the literal header of ErrorLogExample.
void AppendU32(Bytes* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void AppendText(Bytes* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
  out->push_back(0);
}

// A header for `entries`; the total length is computed unless given.
Bytes Descriptor(uint32_t record_size, uint32_t count, const Bytes& entries,
                 std::optional<uint32_t> total = std::nullopt) {
  Bytes out = {22, 0};
  AppendU32(&out, record_size);
  AppendU32(&out, count);
  // The total counts the header's own 2 + 3 * 4 = 14 bytes, so entries of 2 bytes give 16. A given
  // total goes in unchecked, which lets malformed cases claim a wrong length.
  AppendU32(&out, total.value_or(static_cast<uint32_t>(14 + entries.size())));
  out.insert(out.end(), entries.begin(), entries.end());
  return out;
}

// Uses EXPECT, since a function that returns a value cannot hold a fatal gtest assertion. After a
// failure the caller gets a layout without fields.
RecordLayout Decode(const Bytes& bytes) {
  const auto result = DecodeRecordDescriptor(bytes.data(), bytes.size());
  EXPECT_TRUE(result.ok()) << result.error().Describe();
  return result.ok() ? result.value() : RecordLayout{};
}

FieldDeclaration Field(DataType type, int32_t length = 0) {
  FieldDeclaration s;
  s.type = TypeNumber(type);
  s.length = length;
  return s;
}

FieldDeclaration Labelled(FieldDeclaration s, const char* label) {
  s.label = label;
  return s;
}

// members counts the entries at every level below the group: one that holds a SHORT and a nested
// group with one STRING has 3.
FieldDeclaration Group(uint32_t size, uint32_t members) {
  FieldDeclaration s = Field(DataType::GROUP);
  s.group_size = size;
  s.member_count = members;
  return s;
}

TEST(RecordDescriptorTest, StringEntryWithLabelAndNoName) {
  // Type 18 (STRING), flags with only the label bit 0x02, then the length as a one-byte compact
  // integer: 0x14 is 20. The label follows the length.
  Bytes entry = {18, 0x02, 0x14};
  AppendText(&entry, "PEO:SURNAME");
  const RecordLayout layout = Decode(Descriptor(20, 1, entry));
  ASSERT_EQ(layout.fields.size(), 1u);
  const FieldEntry& f = layout.fields[0];
  EXPECT_EQ(f.declared.type, TypeNumber(DataType::STRING));
  EXPECT_EQ(f.flags, 0x02);
  EXPECT_EQ(f.declared.length, 20);
  EXPECT_EQ(f.size, 20u);
  EXPECT_EQ(f.offset, 0u);
  EXPECT_EQ(f.declared.label, "PEO:SURNAME");
  EXPECT_FALSE(f.declared.external_name.has_value());
  EXPECT_EQ(f.Name(), "PEO:SURNAME");
}

TEST(RecordDescriptorTest, ErrorLogExample) {
  // The record size is 00 04 00 00 = 1024. The field's length takes two bytes, 0x24 0x00, where
  // the low five bits of the first are the high part: 4 * 256 + 0 = 1024. The label's 4 bytes
  // bring the 18 up to the total of 22.
  Bytes bytes = {22, 0, 0x00, 0x04, 0, 0, 1, 0, 0, 0, 22, 0, 0, 0, 18, 0x02, 0x24, 0x00};
  AppendText(&bytes, "TXT");
  ASSERT_EQ(bytes.size(), 22u);
  const RecordLayout layout = Decode(bytes);
  EXPECT_EQ(layout.record_size, 1024u);
  EXPECT_EQ(layout.descriptor_length, 22u);
  ASSERT_EQ(layout.fields.size(), 1u);
  EXPECT_EQ(layout.fields[0].size, 1024u);
  EXPECT_EQ(layout.fields[0].declared.label, "TXT");
}

TEST(RecordDescriptorTest, NegativeAdjustmentOverlaysTheLong) {
  // LONG at 0, then STRING(4) with adjustment -4 (compact 0x84).
  const Bytes entries = {6, 0x00, 18, 0x08, 0x04, 0x84};
  // The adjustment counts from where the field before ended: the LONG ends at 4, and 4 - 4 = 0, so
  // both fit a record of 4 bytes. Flag 0x08 announces it, and the top bit of 0x84 is its sign.
  const RecordLayout layout = Decode(Descriptor(4, 2, entries));
  ASSERT_EQ(layout.fields.size(), 2u);
  EXPECT_EQ(layout.fields[0].offset, 0u);
  EXPECT_EQ(layout.fields[1].offset, 0u);
  EXPECT_EQ(layout.fields[1].declared.offset_adjustment, -4);
}

TEST(RecordDescriptorTest, GroupMembersLieFromTheGroupsOffset) {
  // LONG, GROUP(6){ SHORT, GROUP(4){ STRING(4) } }, BYTE DIM(3)
  FieldDeclaration bytes3 = Field(DataType::BYTE);
  bytes3.dimensions = {3};
  const std::vector<FieldDeclaration> decls = {Field(DataType::LONG), Group(6, 3), Field(DataType::SHORT),
                                        Group(4, 1), Field(DataType::STRING, 4), bytes3};
  // 13 is 4 for the LONG, 6 for the group and 3 for the array; the group's members share its 6
  // bytes and add nothing.
  const auto encoded = EncodeRecordDescriptor(13, decls);
  ASSERT_TRUE(encoded.ok()) << encoded.error().Describe();
  const RecordLayout layout = Decode(encoded.value());
  ASSERT_EQ(layout.fields.size(), 6u);
  struct Where {
    uint32_t offset, size;
    // Index in layout.fields of the innermost enclosing group, or -1 at record level.
    int32_t group;
  };
  // The SHORT starts with its group at 4 and moves the next member to 6, where the nested group
  // and its STRING both begin. The array then follows the outer group's end, 4 + 6 = 10.
  const Where expected[] = {{0, 4, -1}, {4, 6, -1}, {4, 2, 1}, {6, 4, 1}, {6, 4, 3}, {10, 3, -1}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(layout.fields[i].offset, expected[i].offset) << i;
    EXPECT_EQ(layout.fields[i].size, expected[i].size) << i;
    EXPECT_EQ(layout.fields[i].group, expected[i].group) << i;
  }
  EXPECT_EQ(layout.fields[5].element_count, 3u);
  EXPECT_EQ(layout.fields[5].element_size, 1u);
  // The outer group's extent covers its own entry and all three members'.
  EXPECT_EQ(layout.fields[1].group_extent, 14u + 2 + 14 + 3);
}

TEST(RecordDescriptorTest, DimensionedGroupAdvancesByAllElements) {
  // One element is a BYTE and a STRING(2), 3 bytes, and 2 * 2 elements make 12. The members are
  // listed once, yet the field after the group must start past all four elements.
  FieldDeclaration group = Group(3, 2);
  group.dimensions = {2, 2};
  const RecordLayout layout = Decode(EncodeRecordDescriptor(
      13, std::vector<FieldDeclaration>{group, Field(DataType::BYTE), Field(DataType::STRING, 2),
                                 Field(DataType::BYTE)}).value());
  EXPECT_EQ(layout.fields[0].size, 12u);
  EXPECT_EQ(layout.fields[0].element_count, 4u);
  EXPECT_EQ(layout.fields[3].offset, 12u);
}

TEST(RecordDescriptorTest, MemosBlobsAndNegativeLengthsTakeNoRecordBytes) {
  // A record size of 2 holds the last STRING alone, so encoding would already fail if one of the
  // first three took a byte.
  const RecordLayout layout = Decode(EncodeRecordDescriptor(
      2, std::vector<FieldDeclaration>{Field(DataType::MEMO, 1000), Field(DataType::BLOB),
                                Field(DataType::STRING, -5), Field(DataType::STRING, 2)}).value());
  ASSERT_EQ(layout.fields.size(), 4u);
  EXPECT_EQ(layout.fields[0].declared.length, 1000);
  EXPECT_EQ(layout.fields[0].size, 0u);
  EXPECT_EQ(layout.fields[1].size, 0u);
  EXPECT_EQ(layout.fields[2].declared.length, -5);  // kept for the driver to report
  EXPECT_EQ(layout.fields[2].size, 0u);
  EXPECT_EQ(layout.fields[3].offset, 0u);
}

TEST(RecordDescriptorTest, EveryOptionalPartRoundTrips) {
  FieldDeclaration text = Field(DataType::STRING, 10);
  text.picture = "@s10";
  text.label = "PRE:TEXT";
  text.external_name = "Text";
  text.dimensions = {3, 2};
  FieldDeclaration decimal = Field(DataType::DECIMAL, 3);
  decimal.places = 2;
  decimal.label = "";  // present but empty is kept apart from absent
  // A packed decimal holds two digits per byte, less one for the sign, so 4 bytes give 7 digits
  // and 7 places is the most that fits.
  FieldDeclaration pdecimal = Field(DataType::PDECIMAL, 4);
  pdecimal.places = 7;
  FieldDeclaration over = Field(DataType::ULONG);
  over.offset_adjustment = -4;
  FieldDeclaration zero_adjust = Field(DataType::BFLOAT8);
  zero_adjust.offset_adjustment = 0;
  FieldDeclaration one_byte = Field(static_cast<DataType>(kOneByteSizeType), 5);
  FieldDeclaration cstring = Field(DataType::CSTRING, 15001);
  cstring.picture = "";
  FieldDeclaration memo = Field(DataType::MEMO, 64000);
  memo.picture = "@s20";
  FieldDeclaration unknown = Field(static_cast<DataType>(200));  // decodes; drivers reject the type
  const std::vector<FieldDeclaration> decls = {text,     decimal,  pdecimal, over,
                                        zero_adjust, one_byte, cstring,  memo, unknown};
  // The sum follows the list: 60 is 10 * 3 * 2, the ULONG shares the PDECIMAL's 4 bytes, and the
  // MEMO and the unknown type take none.
  const auto encoded = EncodeRecordDescriptor(60 + 3 + 4 + 8 + 5 + 15001, decls);
  ASSERT_TRUE(encoded.ok()) << encoded.error().Describe();
  const RecordLayout layout = Decode(encoded.value());
  EXPECT_EQ(DeclarationsOf(layout), decls);
  // 0x01 external name, 0x02 label, 0x04 picture and 0x10 dimensions; without an adjustment 0x08
  // stays clear.
  EXPECT_EQ(layout.fields[0].flags, 0x17);
  EXPECT_EQ(layout.fields[0].Name(), "Text");
  // The empty label still sets its flag. The places set none, as they are a fixed part of a
  // DECIMAL entry.
  EXPECT_EQ(layout.fields[1].flags, kFieldHasLabel);
  EXPECT_EQ(layout.fields[3].offset, 63u);  // over the PDECIMAL
  EXPECT_EQ(layout.fields[5].size, 5u);
}

TEST(RecordDescriptorTest, BytesAfterTheTotalLengthAreIgnored) {
  Bytes bytes = Descriptor(1, 1, {1, 0});
  const RecordLayout plain = Decode(bytes);
  bytes.insert(bytes.end(), {0xDE, 0xAD});
  const RecordLayout padded = Decode(bytes);
  EXPECT_EQ(padded.descriptor_length, 16u);
  EXPECT_EQ(DeclarationsOf(padded), DeclarationsOf(plain));
}

TEST(RecordDescriptorTest, EmptyRecordHasNoFields) {
  const RecordLayout layout = Decode(Descriptor(0, 0, {}));
  EXPECT_TRUE(layout.fields.empty());
}

TEST(RecordDescriptorTest, DeclaredDescriptorReadsItsOwnLength) {
  Bytes bytes = Descriptor(2, 1, {18, 0, 2});
  bytes.push_back(0x99);  // not part of it
  // No size is passed, so the bound comes from the descriptor's own total, 14 + 3 = 17. The caller
  // must make sure that this many bytes can be read.
  const auto result = DecodeDeclaredRecordDescriptor(bytes.data());
  ASSERT_TRUE(result.ok()) << result.error().Describe();
  EXPECT_EQ(result.value().fields.size(), 1u);
  EXPECT_EQ(DecodeDeclaredRecordDescriptor(nullptr).error().fault, DescriptorFault::kMissing);
}

struct MalformedCase {
  const char* what;
  Bytes bytes;
  DescriptorFault fault;
  // Counted from 1; 0 stands for a fault of the header or of the descriptor as a whole, such as
  // trailing bytes.
  uint32_t entry;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of
// MalformedCase. Without it a failure would print raw bytes.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.what; }

class MalformedDescriptorTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedDescriptorTest, IsRefusedWithItsReason) {
  const MalformedCase& c = GetParam();
  const auto result = DecodeRecordDescriptor(c.bytes.data(), c.bytes.size());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().fault, c.fault) << result.error().Describe();
  EXPECT_EQ(result.error().entry, c.entry) << result.error().Describe();
  // The position may equal the size, for a fault found where the bytes run out.
  EXPECT_LE(result.error().position, c.bytes.size());
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// GROUP entry bytes: size, members, extent.
Bytes GroupEntry(uint32_t size, uint32_t members, uint32_t extent) {
  // The extent counts this entry's own 14 bytes plus those of its members: a single plain LONG,
  // {6, 0}, makes 16. It is passed in so that a case can get it wrong.
  Bytes e = {22, 0};
  AppendU32(&e, size);
  AppendU32(&e, members);
  AppendU32(&e, extent);
  return e;
}

MalformedCase Header(const char* what, Bytes bytes, DescriptorFault fault) {
  return {what, std::move(bytes), fault, 0};
}

Bytes Patched(Bytes b, size_t at, uint8_t v) {
  b[at] = v;
  return b;
}

// A row should be broken in one respect only, since an earlier check would otherwise report a
// different fault. Some miss by little: 101 LONGs (0x20 0x65) need 404 bytes of a record of 400,
// and a decimal of 2 bytes has 3 digits but claims 4 places. A group around one LONG has a true
// extent of 16; claiming 18 is a mismatch of the group, but 15 cuts the LONG short, so the fault
// falls on entry 2.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedDescriptorTest,
    ::testing::Values(
        Header("13 bytes", Bytes(13, 0), DescriptorFault::kTruncatedHeader),
        Header("not a group", Patched(Descriptor(0, 0, {}), 0, 18), DescriptorFault::kNotAGroup),
        Header("header flags", Patched(Descriptor(0, 0, {}), 1, 2), DescriptorFault::kHeaderFlags),
        Header("total below header", Descriptor(0, 0, {}, 13), DescriptorFault::kBadLength),
        Header("total beyond bytes", Descriptor(1, 1, {1, 0}, 17), DescriptorFault::kTruncated),
        Header("count beyond length", Descriptor(0, 1000, {1, 0}), DescriptorFault::kTooManyFields),
        Header("count near 2^32", Descriptor(0, 0xFFFFFFFF, {1, 0}),
               DescriptorFault::kTooManyFields),
        MalformedCase{"second entry cut short", Descriptor(5, 2, {6, 0x02, 'A', 0, 1}),
                      DescriptorFault::kTruncatedEntry, 2},
        MalformedCase{"bytes after last entry", Descriptor(1, 1, {1, 0, 0}),
                      DescriptorFault::kTrailingBytes, 0},
        MalformedCase{"unknown flag", Descriptor(1, 1, {1, 0x20}), DescriptorFault::kUnknownFlags, 1},
        MalformedCase{"picture on LONG", Descriptor(4, 1, {6, 0x04, 'x', 0}),
                      DescriptorFault::kPictureNotAllowed, 1},
        MalformedCase{"label without terminator", Descriptor(4, 1, {6, 0x02, 'A', 'B'}),
                      DescriptorFault::kUnterminatedText, 1},
        MalformedCase{"picture without terminator", Descriptor(4, 1, {18, 0x04, 0x04, '@', 's'}),
                      DescriptorFault::kUnterminatedText, 1},
        MalformedCase{"name without terminator", Descriptor(4, 1, {6, 0x03, 'A', 0, 'B'}),
                      DescriptorFault::kUnterminatedText, 1},
        MalformedCase{"compact length cut short", Descriptor(20, 1, {18, 0, 0x40, 0x3A}),
                      DescriptorFault::kTruncatedEntry, 1},
        MalformedCase{"decimal part cut short", Descriptor(3, 1, {10, 0, 3}),
                      DescriptorFault::kTruncatedEntry, 1},
        MalformedCase{"group part cut short", Descriptor(3, 1, {22, 0, 3, 0, 0, 0, 0}),
                      DescriptorFault::kTruncatedEntry, 1},
        MalformedCase{"adjustment cut short", Descriptor(4, 1, {6, 0x08}),
                      DescriptorFault::kTruncatedEntry, 1},
        MalformedCase{"dimensions cut short", Descriptor(8, 1, {6, 0x10, 2, 2}),
                      DescriptorFault::kTruncatedEntry, 1},
        MalformedCase{"dimension count 0", Descriptor(4, 1, {6, 0x10, 0}),
                      DescriptorFault::kNoDimensions, 1},
        MalformedCase{"dimension extent 0", Descriptor(4, 1, {6, 0x10, 1, 0x00}),
                      DescriptorFault::kBadDimension, 1},
        MalformedCase{"dimension extent -1", Descriptor(4, 1, {6, 0x10, 1, 0x81}),
                      DescriptorFault::kBadDimension, 1},
        MalformedCase{"dimension product beyond 32 bits",
                      Descriptor(0, 1, {27, 0x10, 2, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}),
                      DescriptorFault::kTooManyElements, 1},
        MalformedCase{"dimensions larger than the record", Descriptor(400, 1, {6, 0x10, 1, 0x20, 0x65}),
                      DescriptorFault::kFieldOutsideGroup, 1},
        MalformedCase{"decimal of 0 bytes", Descriptor(0, 1, {10, 0, 0, 0}),
                      DescriptorFault::kBadDecimal, 1},
        MalformedCase{"more places than digits", Descriptor(2, 1, {11, 0, 2, 4}),
                      DescriptorFault::kBadDecimal, 1},
        MalformedCase{"field before the record", Descriptor(4, 1, {6, 0x08, 0x81}),
                      DescriptorFault::kFieldOutsideGroup, 1},
        MalformedCase{"field beyond the record", Descriptor(2, 1, {18, 0, 4}),
                      DescriptorFault::kFieldOutsideGroup, 1},
        MalformedCase{"field after a gap beyond the record", Descriptor(6, 1, {6, 0x08, 0x03}),
                      DescriptorFault::kFieldOutsideGroup, 1},
        MalformedCase{"member beyond its group",
                      Descriptor(8, 2, Concat(GroupEntry(2, 1, 16), {6, 0})),
                      DescriptorFault::kFieldOutsideGroup, 2},
        MalformedCase{"member before its group",
                      Descriptor(8, 3, Concat(Concat({6, 0}, GroupEntry(4, 1, 17)), {6, 0x08, 0x81})),
                      DescriptorFault::kFieldOutsideGroup, 3},
        MalformedCase{"group claims more members than the record has",
                      Descriptor(4, 2, Concat(GroupEntry(4, 2, 16), {6, 0})),
                      DescriptorFault::kGroupCountTooLarge, 1},
        MalformedCase{"nested group claims beyond its parent",
                      Descriptor(4, 3, Concat(Concat(GroupEntry(4, 1, 30), GroupEntry(4, 1, 16)), {6, 0})),
                      DescriptorFault::kGroupCountTooLarge, 2},
        MalformedCase{"group extent shorter than its own entry",
                      Descriptor(4, 2, Concat(GroupEntry(4, 1, 10), {6, 0})),
                      DescriptorFault::kGroupExtentMismatch, 1},
        MalformedCase{"group extent beyond the descriptor",
                      Descriptor(4, 2, Concat(GroupEntry(4, 1, 99), {6, 0})),
                      DescriptorFault::kGroupExtentMismatch, 1},
        MalformedCase{"group extent longer than its members",
                      Descriptor(8, 3, Concat(GroupEntry(4, 1, 18), {6, 0, 6, 0})),
                      DescriptorFault::kGroupExtentMismatch, 1},
        MalformedCase{"member runs past the group's extent",
                      Descriptor(8, 3, Concat(GroupEntry(4, 1, 15), {6, 0, 6, 0})),
                      DescriptorFault::kTruncatedEntry, 2}),
    [](const auto& info) { return kv::platform::test_support::TestName(info.param.what); });

TEST(RecordDescriptorTest, ErrorDescriptionNamesEntryAndReason) {
  const Bytes bytes = Descriptor(1, 1, {1, 0x20});
  const auto result = DecodeRecordDescriptor(bytes.data(), bytes.size());
  ASSERT_FALSE(result.ok());
  // The header fills bytes 0 to 13 and the type is byte 14, so the flags 0x20 sit at byte 15.
  EXPECT_EQ(result.error().Describe(), "entry 1 at byte 15: unknown flag bits");
  EXPECT_EQ(DecodeRecordDescriptor(nullptr, 0).error().fault, DescriptorFault::kMissing);
  // A real pointer with size 0 tells a descriptor that is too short from a missing one.
  const uint8_t one = 22;
  EXPECT_EQ(DecodeRecordDescriptor(&one, 0).error().fault, DescriptorFault::kTruncatedHeader);
}

TEST(RecordDescriptorEncoderTest, RefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* what;
    std::vector<FieldDeclaration> decls;
    DescriptorFault fault;
    uint32_t entry;
  };
  FieldDeclaration nul_label = Labelled(Field(DataType::LONG), "A");
  // Appended as a character because a label built from a C string would stop at the zero byte. In
  // the format such a byte would end the label early.
  nul_label.label->push_back('\0');
  // A BLOB takes no record bytes, so the extent is refused for its own size and not for
  // overflowing the record.
  FieldDeclaration huge_dim = Field(DataType::BLOB);
  huge_dim.dimensions = {uint32_t{kCompactIntegerMax} + 1};
  FieldDeclaration many_dims = Field(DataType::BLOB);
  // The number of dimensions has one byte in the entry, so 255 is the most it can hold.
  many_dims.dimensions.assign(256, 1);
  FieldDeclaration bad_adjust = Field(DataType::LONG);
  bad_adjust.offset_adjustment = -kCompactIntegerMax - 1;
  const Case cases[] = {
      {"label with a zero byte", {nul_label}, DescriptorFault::kTextHasNul, 1},
      {"decimal of 300 bytes", {Field(DataType::DECIMAL, 300)}, DescriptorFault::kValueTooLarge, 1},
      {"string beyond 29 bits", {Field(DataType::STRING, kCompactIntegerMax + 1)},
       DescriptorFault::kValueTooLarge, 1},
      {"extent beyond 29 bits", {huge_dim}, DescriptorFault::kValueTooLarge, 1},
      {"256 dimensions", {many_dims}, DescriptorFault::kValueTooLarge, 1},
      {"adjustment beyond 29 bits", {Field(DataType::LONG), bad_adjust},
       DescriptorFault::kValueTooLarge, 2},
      {"group with missing members", {Field(DataType::LONG), Group(4, 2), Field(DataType::LONG)},
       DescriptorFault::kGroupCountTooLarge, 2},
      {"field beyond the record", {Field(DataType::REAL)}, DescriptorFault::kFieldOutsideGroup, 1},
  };
  for (const Case& c : cases) {
    // The oversized string and decimal would not fit a record of 4 bytes either; expecting
    // kValueTooLarge shows that a value is judged before its field is placed.
    const auto result = EncodeRecordDescriptor(4, c.decls);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error().fault, c.fault) << c.what << ": " << result.error().Describe();
    EXPECT_EQ(result.error().entry, c.entry) << c.what;
  }
}

}  // namespace
}  // namespace kv::filesvc
