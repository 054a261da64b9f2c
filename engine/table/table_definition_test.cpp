/*
 * Checks the code that turns a table's definition into a byte stream, reads it back and compares
 * it with a declared definition. Most tests start from the sample definition of Rich(), change one
 * thing in it or in its encoded bytes, and look at the fault or mismatch that comes out. The
 * reader and the comparer take the stream as numbered blocks through a callback, so tests can hand
 * them missing, oversized or endless blocks. Reading reports a bad stream as an error, while
 * comparing reports a difference as a successful result that holds the first mismatch.
 */
#include "engine/table/table_definition.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/table/key_encoding.h"
#include "engine/store/byte_order.h"
#include "engine/store/record_catalogue.h"
#include "filesvc/values/data_types.h"

namespace kv::engine {
namespace {

using Bytes = std::vector<uint8_t>;
using filesvc::DataType;

uint8_t T(DataType t) { return filesvc::TypeNumber(t); }

// Members not set here keep their defaults. The byte check of the first test relies on this, as it
// expects an element count of 1 for a field made by this function.
DefinitionField Plain(DataType type, uint16_t offset, uint16_t size, uint16_t number,
                      std::string name) {
  DefinitionField f;
  f.type = T(type);
  f.offset = offset;
  f.size = size;
  f.number = number;
  f.name = std::move(name);
  return f;
}

// A table with one field of every kind of entry, memos and keys.
TableDefinition Rich() {
  TableDefinition d;
  // The last field in the record, ORD:CODES, starts at 24 and takes 16 bytes, so it ends exactly
  // at 40. There is no spare byte, and a length of 39 is already too short.
  d.record_length = 40;
  d.fields.push_back(Plain(DataType::LONG, 0, 4, 0, "ORD:NUMBER"));
  DefinitionField total = Plain(DataType::DECIMAL, 4, 4, 1, "ORD:TOTAL");
  total.places = 2;
  total.decimal_size = 4;
  d.fields.push_back(total);
  DefinitionField name = Plain(DataType::CSTRING, 8, 16, 2, "Customer");
  name.element_length = 16;
  name.picture = "@s15";
  d.fields.push_back(name);
  DefinitionField codes = Plain(DataType::STRING, 24, 16, 3, "ORD:CODES");
  // Four elements of 4 bytes make up the field size of 16.
  codes.element_count = 4;
  codes.element_length = 4;
  // An empty picture is not the same as an absent one. The other fields leave theirs unset or give
  // a text, so the round trip meets each form.
  codes.picture = std::string();
  d.fields.push_back(codes);
  DefinitionField low = Plain(DataType::USHORT, 0, 2, 4, "");
  // This field lies over the first two bytes of ORD:NUMBER and adds nothing to the record length.
  low.overlaid = 1;
  d.fields.push_back(low);
  d.memos.push_back({std::nullopt, "ORD:NOTES", 1000, 0});
  d.memos.push_back({"Raw", "ORD:RAW", 64, kDefinitionMemoBinary});
  // A component is a field index followed by a descending flag, so the second key is field 2
  // ascending, then field 1 descending.
  d.keys.push_back({std::nullopt, "ORD:NUMBERKEY", kKeyAttrPrimary, {{0, 0}}});
  d.keys.push_back({"ByCustomer", "ORD:CUSTKEY", kKeyAttrDup | kKeyAttrNocase, {{2, 0}, {1, 1}}});
  return d;
}

// A failed encoding is recorded without stopping the test, and the caller gets empty bytes. A
// caller that indexes into the result should check its size first, as ASSERT_* cannot be used in a
// function that returns a value.
Bytes Encode(const TableDefinition& d) {
  auto r = EncodeDefinitionStream(d);
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : Bytes{};
}

StoredDefinition Read(const Bytes& stream) {
  auto r = ReadDefinitionStream(BlocksOf(stream));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().Describe());
  return r.ok() ? r.value() : StoredDefinition{};
}

// The header is five little-endian 16-bit numbers, ten bytes in all, so the first field entry
// starts at index 10. That entry takes 22 bytes: 3 for type and offset, 11 for the name and its
// zero, and 8 for four more 16-bit numbers.
TEST(TableDefinitionTest, StreamStartsWithVersionLengthAndCounts) {
  const Bytes s = Encode(Rich());
  ASSERT_GE(s.size(), 10u);
  EXPECT_EQ(LoadLE16(&s[0]), 1);   // no blob
  EXPECT_EQ(LoadLE16(&s[2]), 40);  // record length
  EXPECT_EQ(LoadLE16(&s[4]), 5);
  EXPECT_EQ(LoadLE16(&s[6]), 2);
  EXPECT_EQ(LoadLE16(&s[8]), 2);
  // The first field: type byte, offset, name, element count, size, overlaid, number.
  const Bytes first = {T(DataType::LONG), 0, 0, 'O', 'R', 'D', ':', 'N', 'U', 'M', 'B', 'E', 'R',
                       0, 1, 0, 4, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(s.begin() + 10, s.begin() + 10 + first.size()), first);
  // The version follows from the content: one blob among the memos is enough to raise it from 1 to
  // 2.
  TableDefinition with_blob = Rich();
  with_blob.memos.push_back({std::nullopt, "ORD:PICTURE", 0, kDefinitionMemoBlob});
  EXPECT_EQ(DefinitionVersion(with_blob), 2);
  EXPECT_EQ(LoadLE16(Encode(with_blob).data()), 2);
}

// A text ends with a zero. A leading zero is followed by one more byte that tells the two
// remaining cases apart: 0 0 is an empty text and 0 1 an absent one.
TEST(TableDefinitionTest, TextsAreWrittenAsNonEmptyEmptyOrAbsent) {
  TableDefinition d;
  d.memos.push_back({"ab", std::string(), 0, 0});
  // The length has to be given, since a string made from the literal alone would stop at the inner
  // zero.
  d.memos.push_back({std::nullopt, std::string("x\0y", 3), 0, 0});  // written up to the zero
  const Bytes s = Encode(d);
  // The first memo takes 9 bytes: three for "ab", two for the empty label and four for size and
  // attributes. The second takes 8: two for the absent name, two for "x" and again four.
  EXPECT_EQ(Bytes(s.begin() + 10, s.end()),
            (Bytes{'a', 'b', 0, 0, 0, 0, 0, 0, 0,  //
                   0, 1, 'x', 0, 0, 0, 0, 0}));
  const StoredDefinition back = Read(s);
  EXPECT_EQ(back.definition.memos[0].external_name, "ab");
  EXPECT_EQ(back.definition.memos[0].label, std::string());
  EXPECT_EQ(back.definition.memos[1].external_name, std::nullopt);
  EXPECT_EQ(back.definition.memos[1].label, "x");
  // Any non-zero byte after a leading zero reads as an absent text.
  Bytes other = s;
  // Index 20 is the byte after the leading zero of the second memo's name: 10 bytes of header, 9
  // of the first memo and that zero come before it.
  other[20] = 0x7F;
  EXPECT_EQ(Read(other).definition.memos[1].external_name, std::nullopt);
}

TEST(TableDefinitionTest, ReadingGivesBackWhatWasWritten) {
  const TableDefinition d = Rich();
  const Bytes s = Encode(d);
  const StoredDefinition back = Read(s);
  EXPECT_EQ(back.version, 1);
  EXPECT_EQ(back.definition, d);
  // Comparing the bytes as well shows that the reader loses nothing the writer needs.
  EXPECT_EQ(Encode(back.definition), s);
}

// A field takes at least 12 bytes besides the characters of its name, which has 11 to 13 here. The
// 200 fields therefore need about 4900 bytes, well over three blocks.
TEST(TableDefinitionTest, LongStreamsSpanBlocksAndMissingBlocksReadAsZeros) {
  TableDefinition d;
  d.record_length = 2000;
  for (uint16_t i = 0; i < 200; ++i) {
    d.fields.push_back(Plain(DataType::LONG, static_cast<uint16_t>(4 * i), 4, i,
                             "FLD:NUMBER" + std::to_string(i)));
  }
  const Bytes s = Encode(d);
  ASSERT_GT(s.size(), 3 * kDefinitionBlockSize);
  const auto blocks = DefinitionStreamBlocks(s);
  // The division rounds up, so a stream of 513 bytes would need two blocks.
  ASSERT_EQ(blocks.size(), (s.size() + 511) / 512);
  std::map<uint16_t, Bytes> stored;  // as the tree would hold them
  for (size_t n = 0; n < blocks.size(); ++n) {
    EXPECT_LE(blocks[n].size(), kDefinitionBlockSize);
    stored[static_cast<uint16_t>(n)] = Bytes(blocks[n].begin(), blocks[n].end());
  }
  // The map is captured by reference, so the later changes to it show up in the next read without
  // building a new callback.
  const DefinitionBlocks from_tree = [&](uint16_t n) -> std::optional<std::span<const uint8_t>> {
    auto it = stored.find(n);
    if (it == stored.end()) return std::nullopt;
    return std::span<const uint8_t>(it->second);
  };
  auto back = ReadDefinitionStream(from_tree);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().definition, d);

  // Without block 1, its bytes read as zeros: the first field read from it
  // has type 0 (or, straddling the hole, an element count of 0).
  stored.erase(1);
  const auto m = CompareDefinitionStream(from_tree, d);
  // The hole is not an error for the comparison. The counts in block 0 still agree, so the
  // difference is found in a field.
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE(m.value().has_value());
  EXPECT_EQ(m.value()->kind, MismatchKind::kField);

  // Block 0 was full with 512 bytes. Block 1 is still missing, but the excess length of block 0 is
  // what gets reported.
  stored[0].push_back(0);  // a block of 513 bytes
  auto too_long = ReadDefinitionStream(from_tree);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().fault, DefinitionFault::kBlockTooLong);
}

// With no blocks, the header too reads as zeros, which gives version 0 and no items. Version 0 is
// therefore accepted and must not be treated as a fault.
TEST(TableDefinitionTest, EmptyStreamReadsAsAnEmptyVersionZeroDefinition) {
  const StoredDefinition back = Read(Bytes{});
  EXPECT_EQ(back.version, 0);
  EXPECT_EQ(back.definition, TableDefinition{});
}

TEST(TableDefinitionTest, StreamThatNeverEndsIsRefused) {
  // Every block present and full of non-zero bytes: the first name never
  // finds its terminator before block 65535 ends.
  const Bytes header = {1, 0, 0, 1, 1, 0, 0, 0, 0, 0, T(DataType::LONG), 0, 0};
  const DefinitionBlocks endless = [&](uint16_t n) -> std::optional<std::span<const uint8_t>> {
    // The callback returns views, so the bytes behind them are static and outlive the call.
    static const Bytes full(kDefinitionBlockSize, 'A');
    static Bytes first;
    if (n > 0) return std::span<const uint8_t>(full);
    first = header;
    first.resize(kDefinitionBlockSize, 'A');
    return std::span<const uint8_t>(first);
  };
  auto r = ReadDefinitionStream(endless);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().fault, DefinitionFault::kPastEnd);
}

TEST(TableDefinitionTest, ReadRefusesDefinitionsThatCannotDescribeATable) {
  struct Case {
    std::function<void(TableDefinition&)> change;
    DefinitionFault fault;
  };
  // The writer accepts these definitions, so the refusal has to come from the reader. In the
  // second case the offset 0xFFFF plus size 4 is 65539, which 16 bits would wrap to 3 and let
  // pass. In the third, the fields are numbered 0 to 4, so 5 is the first index that does not
  // exist.
  const std::vector<Case> cases = {
      {[](TableDefinition& d) { d.record_length = 39; }, DefinitionFault::kFieldOutsideRecord},
      {[](TableDefinition& d) { d.fields[0].offset = 0xFFFF; }, DefinitionFault::kFieldOutsideRecord},
      {[](TableDefinition& d) { d.keys[1].components[1].field = 5; }, DefinitionFault::kNoSuchField},
      {[](TableDefinition& d) { d.keys.resize(241, d.keys[0]); }, DefinitionFault::kTooManyKeys},
      {[](TableDefinition& d) { d.memos.resize(256, d.memos[0]); }, DefinitionFault::kTooManyMemos},
      // What the writer never writes, and an open would refuse.
      {[](TableDefinition& d) { d.fields[1].overlaid = 2; }, DefinitionFault::kBadFlag},
      {[](TableDefinition& d) { d.keys[1].components[0].descending = 0x100; }, DefinitionFault::kBadFlag},
      {[](TableDefinition& d) { d.fields[2].type = 0; }, DefinitionFault::kNoFieldType},
  };
  for (const Case& c : cases) {
    TableDefinition d = Rich();
    c.change(d);
    auto r = ReadDefinitionStream(BlocksOf(Encode(d)));
    ASSERT_FALSE(r.ok()) << DefinitionFaultText(c.fault);
    EXPECT_EQ(r.error().fault, c.fault);
  }
  // These are the largest counts that are accepted, one below the refused 241 and 256. The entries
  // are copies of one key and one memo, so repeated labels are no fault to the reader.
  TableDefinition ok = Rich();
  ok.keys.resize(240, ok.keys[0]);
  ok.memos.resize(255, ok.memos[0]);
  EXPECT_TRUE(ReadDefinitionStream(BlocksOf(Encode(ok))).ok());

  Bytes newer = Encode(Rich());
  // This is the low byte of the version. Versions up to 2 are read, so 3 is the first one refused.
  newer[0] = 3;
  auto r = ReadDefinitionStream(BlocksOf(newer));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().fault, DefinitionFault::kNewerVersion);
}

// A header that counts 65535 fields with none stored: the missing blocks
// read as zeros, and the first zero field ends the reading at once.
TEST(TableDefinitionTest, FieldsCountedButNotStoredEndTheReadingAtTheFirst) {
  const Bytes header = {1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  auto r = ReadDefinitionStream(BlocksOf(header));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().fault, DefinitionFault::kNoFieldType);
  // Item 0 shows that the reading stopped at the first field and did not go through all 65535.
  EXPECT_EQ(r.error().item, 0u);
}

TEST(TableDefinitionTest, WritingRefusesCountsBeyondSixteenBits) {
  TableDefinition d;
  // 65536 is the first count that does not fit, as its low 16 bits are 0 and would be stored as no
  // fields at all.
  d.fields.resize(65536);
  auto r = EncodeDefinitionStream(d);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().fault, DefinitionFault::kTooManyItems);
  // The field count goes back into range so that the components of the key are the only count that
  // is too large.
  d.fields.resize(1);
  d.keys.push_back({});
  d.keys[0].components.resize(65536);
  EXPECT_FALSE(EncodeDefinitionStream(d).ok());
}

struct MismatchCase {
  const char* what;
  std::function<void(TableDefinition&)> declare;  // how the declaration differs
  std::optional<DefinitionMismatch> expected;
};

// The stored side stays the same and the declared side varies. Where two things differ, the order
// of the items decides: in "first of two" the case changes field 2 before field 1, but field 1 is
// reported.
TEST(TableDefinitionTest, CompareReportsTheFirstDifferenceOfWhatDecidesTheLayout) {
  const auto M = [](MismatchKind kind, const char* name, uint32_t item = 0, uint32_t comp = 0) {
    return std::optional<DefinitionMismatch>(DefinitionMismatch{kind, name, item, comp});
  };
  const std::vector<MismatchCase> cases = {
      {"same", [](TableDefinition&) {}, std::nullopt},
      {"field count", [](TableDefinition& d) { d.fields.pop_back(); }, M(MismatchKind::kFile, "FIELDS")},
      {"memo count", [](TableDefinition& d) { d.memos.pop_back(); }, M(MismatchKind::kFile, "MEMOS")},
      {"key count", [](TableDefinition& d) { d.keys.pop_back(); }, M(MismatchKind::kFile, "KEYS")},
      {"type", [](TableDefinition& d) { d.fields[0].type = T(DataType::ULONG); }, M(MismatchKind::kField, "TYPE", 0)},
      {"dim", [](TableDefinition& d) { d.fields[3].element_count = 2; }, M(MismatchKind::kField, "DIM", 3)},
      {"size", [](TableDefinition& d) { d.fields[2].size = 15; }, M(MismatchKind::kField, "SIZE", 2)},
      {"over", [](TableDefinition& d) { d.fields[4].overlaid = 0; }, M(MismatchKind::kField, "OVER", 4)},
      {"places", [](TableDefinition& d) { d.fields[1].places = 3; }, M(MismatchKind::kField, "PLACES", 1)},
      {"decimal size", [](TableDefinition& d) { d.fields[1].decimal_size = 5; }, M(MismatchKind::kField, "SIZE", 1)},
      {"first of two", [](TableDefinition& d) { d.fields[2].size = 1; d.fields[1].places = 0; }, M(MismatchKind::kField, "PLACES", 1)},
      {"memo size", [](TableDefinition& d) { d.memos[0].size = 999; }, M(MismatchKind::kMemo, "SIZE", 0)},
      {"binary", [](TableDefinition& d) { d.memos[1].attributes = 0; }, M(MismatchKind::kMemo, "BINARY", 1)},
      {"attribute", [](TableDefinition& d) { d.keys[1].attributes &= ~kKeyAttrNocase; }, M(MismatchKind::kKey, "ATTRIBUTE", 1)},
      {"components", [](TableDefinition& d) { d.keys[1].components.pop_back(); }, M(MismatchKind::kKey, "FIELDS", 1)},
      {"component field", [](TableDefinition& d) { d.keys[1].components[1].field = 0; }, M(MismatchKind::kComponent, "FIELD", 1, 1)},
      {"direction", [](TableDefinition& d) { d.keys[1].components[1].descending = 0; }, M(MismatchKind::kComponent, "ASCENDING", 1, 1)},
      // What only names or places a thing is not compared.
      {"labels and pictures", [](TableDefinition& d) {
         d.fields[2].name = "Other"; d.fields[2].picture = std::nullopt; d.fields[2].element_length = 3;
         // The declared side is not checked for sense: none of the fields fits into a record of
         // length 1, and the comparison still finds no difference.
         d.fields[0].offset = 9; d.fields[0].number = 7; d.record_length = 1;
         d.memos[0].label = "X"; d.keys[0].external_name = "Y";
       }, std::nullopt},
      {"primary bit", [](TableDefinition& d) { d.keys[0].attributes = 0; }, std::nullopt},
      {"blob bit", [](TableDefinition& d) { d.memos[1].attributes |= kDefinitionMemoBlob; }, std::nullopt},
  };
  const Bytes stored = Encode(Rich());
  for (const MismatchCase& c : cases) {
    TableDefinition declared = Rich();
    c.declare(declared);
    const auto r = CompareDefinitionStream(BlocksOf(stored), declared);
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(r.value(), c.expected) << c.what << ": got "
                                     << (r.value() ? r.value()->name : "no mismatch");
  }
}

// The check is on unless the options turn it off. Both the places (2 against 4) and the decimal
// size (4 against 3) differ, so the switch has to cover the two of them.
TEST(TableDefinitionTest, DecimalsAreComparedOnlyUnderDecimalCheck) {
  const Bytes stored = Encode(Rich());
  TableDefinition declared = Rich();
  declared.fields[1].places = 4;
  declared.fields[1].decimal_size = 3;
  EXPECT_TRUE(CompareDefinitionStream(BlocksOf(stored), declared).value().has_value());
  const auto off = CompareDefinitionStream(BlocksOf(stored), declared, {.decimal_check = false});
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(off.value(), std::nullopt);
}

TEST(TableDefinitionTest, BlobSizeIsNotComparedButMemoSizeIs) {
  TableDefinition with_blob = Rich();
  with_blob.memos.push_back({std::nullopt, "ORD:PICTURE", 0, kDefinitionMemoBlob});
  const Bytes stored = Encode(with_blob);
  TableDefinition declared = with_blob;
  // Both sides are blobs here, so 500 against the stored 0 is not a difference.
  declared.memos[2].size = 500;
  EXPECT_EQ(CompareDefinitionStream(BlocksOf(stored), declared).value(), std::nullopt);
  // A memo declared where a blob is stored has its size compared.
  declared.memos[2].attributes = 0;
  const auto r = CompareDefinitionStream(BlocksOf(stored), declared);
  ASSERT_TRUE(r.value().has_value());
  EXPECT_EQ(*r.value(), (DefinitionMismatch{MismatchKind::kMemo, "SIZE", 2, 0}));
}

// The empty declaration also differs in its counts, which shows that the version is looked at
// before them. Reading the same bytes fails with kNewerVersion, whereas the comparison succeeds
// and returns a mismatch.
TEST(TableDefinitionTest, NewerVersionIsTheFirstMismatch) {
  Bytes stored = Encode(Rich());
  stored[0] = 3;
  const auto r = CompareDefinitionStream(BlocksOf(stored), TableDefinition{});
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.value().has_value());
  EXPECT_EQ(*r.value(), (DefinitionMismatch{MismatchKind::kVersion, "VERSION", 0, 0}));
  stored[0] = 2;  // version 2 is read; then the counts differ
  EXPECT_EQ(CompareDefinitionStream(BlocksOf(stored), TableDefinition{}).value()->kind,
            MismatchKind::kFile);
}

}  // namespace
}  // namespace kv::engine
