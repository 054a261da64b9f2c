/*
 * Checks the byte format of record keys and record data by building them, parsing them back and
 * comparing the results with literal bytes. The key tests cover the round trip, the byte order of
 * the numbers, the sort order the tree relies on, and the refusal of malformed keys. The data
 * tests then feed parsed keys to the length check and run the encoders against their decoders. The
 * tests share no state, so they can run in any order.
 */
#include "engine/store/record_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kv::engine {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies any range of bytes into a vector, so that keys of different container types compare by
// content with the same literals.
template <typename A>
Bytes B(const A& a) {
  return Bytes(a.begin(), a.end());
}

TEST(RecordCatalogueTest, EveryBuiltKeyParsesBackToItsKindAndFields) {
  const uint32_t t = 0x01020304;
  struct Case {
    Bytes key;
    RecordKind kind;
    uint32_t record;
    uint8_t key_number;
    uint8_t index;
    uint16_t block;
    uint8_t memo;
    uint16_t segment;
  };
  // 239 is 0xEF, the last value before 0xF0, which is refused as a tag below; a larger key number
  // would collide with the tag range.
  Bytes entry = B(KeyEntryPrefix(t, 239));
  entry.insert(entry.end(), {0xAA, 0xBB});
  const std::vector<Case> cases = {
      {B(DataRecordKey(t, 0xA1B2C3D4)), RecordKind::kDataRecord, 0xA1B2C3D4, 0, 0, 0, 0, 0},
      {B(StatisticsKey(t, kDataStatisticsIndex)), RecordKind::kStatistics, 0, 0, 0xF3, 0, 0, 0},
      {B(StatisticsKey(t, 7)), RecordKind::kStatistics, 0, 0, 7, 0, 0, 0},
      {B(DefinitionBlockKey(t, 0x0102)), RecordKind::kDefinitionBlock, 0, 0, 0, 0x0102, 0, 0},
      {B(CollationKey(t)), RecordKind::kCollation, 0, 0, 0, 0, 0, 0},
      {B(MemoSegmentKey(t, 77, 3, 0x0203)), RecordKind::kMemoSegment, 77, 0, 0, 0, 3, 0x0203},
      {entry, RecordKind::kKeyEntry, 0, 239, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseRecordKey(c.key);
    // Stops the test on an empty result, since the checks that follow dereference it.
    ASSERT_TRUE(parsed.has_value()) << RecordKindName(c.kind);
    EXPECT_EQ(parsed->kind, c.kind);
    EXPECT_EQ(parsed->table, t);
    EXPECT_EQ(parsed->record, c.record);
    EXPECT_EQ(parsed->key_number, c.key_number);
    EXPECT_EQ(parsed->index, c.index);
    EXPECT_EQ(parsed->block, c.block);
    EXPECT_EQ(parsed->memo, c.memo);
    EXPECT_EQ(parsed->segment, c.segment);
  }
  // The rest starts after the table and key number, so only the two appended bytes are left in it.
  EXPECT_EQ(B(ParseRecordKey(entry)->rest), (Bytes{0xAA, 0xBB}));

  const Bytes name_key = TableNameKey("ORDERS");
  const auto name = ParseRecordKey(name_key);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(name->kind, RecordKind::kTableName);
  EXPECT_EQ(std::string(name->rest.begin(), name->rest.end()), "ORDERS");
  EXPECT_EQ(ParseRecordKey(TransactionMarkerKey())->kind, RecordKind::kTransactionMarker);
  // An empty key is valid and means the sentinel, whereas a single 0x00 byte is refused.
  EXPECT_EQ(ParseRecordKey(Bytes{})->kind, RecordKind::kSentinel);
}

TEST(RecordCatalogueTest, IdentifiersInKeysAreBigEndianAndBlockNumbersLittleEndian) {
  EXPECT_EQ(B(DataRecordKey(1, 0x0A0B0C0D)),
            (Bytes{0, 0, 0, 1, 0xF3, 0x0A, 0x0B, 0x0C, 0x0D}));
  // Block 0x0102 is stored as 02 01, so block keys do not sort in numeric order once numbers pass
  // 255.
  EXPECT_EQ(B(DefinitionBlockKey(2, 0x0102)), (Bytes{0, 0, 0, 2, 0xFA, 0x02, 0x01}));
  // After the tag come four bytes of record number, one of memo number and two of segment, high
  // byte first, so the segments of one memo sort in sequence.
  EXPECT_EQ(B(MemoSegmentKey(2, 9, 1, 0x0102)),
            (Bytes{0, 0, 0, 2, 0xFC, 0, 0, 0, 9, 1, 0x01, 0x02}));
  EXPECT_EQ(B(CollationKey(3)), (Bytes{0, 0, 0, 3, 0xFB, 0x01}));
  EXPECT_EQ(IdValue({0x00, 0x00, 0x01, 0x2D}), 0x12Du);
  EXPECT_EQ(B(IdBytes(0x12D)), (Bytes{0x00, 0x00, 0x01, 0x2D}));
}

// Shuffled records of two tables, the name records and the marker come back
// in the catalogue's order when sorted as the tree sorts them.
TEST(RecordCatalogueTest, TreeOrderGroupsEachTableAndPutsNamesAndMarkerLast) {
  std::vector<std::pair<Bytes, std::string>> records;
  // 0xFDFFFFFF puts a table's records as high as a leading 0xFD byte allows; the name records must
  // still sort after them.
  for (uint32_t t : {5u, 0xFDFFFFFFu}) {
    const std::string tag = std::to_string(t) + " ";
    // Key 0 ends in 0xFF and key 1 in 0x00, so the order holds only if the key number is compared
    // before the entry's own bytes.
    Bytes k0 = B(KeyEntryPrefix(t, 0));
    k0.push_back(0xFF);
    Bytes k1 = B(KeyEntryPrefix(t, 1));
    k1.push_back(0x00);
    records.push_back({k0, tag + "1 key 0"});
    records.push_back({k1, tag + "2 key 1"});
    // The highest record number must still sort before the statistics with index 0, which shows
    // that the tag decides first.
    records.push_back({B(DataRecordKey(t, 0xFFFFFFFF)), tag + "3 data"});
    records.push_back({B(StatisticsKey(t, 0)), tag + "4 stats"});
    records.push_back({B(DefinitionBlockKey(t, 0)), tag + "5 definition"});
    records.push_back({B(CollationKey(t)), tag + "6 collation"});
    records.push_back({B(MemoSegmentKey(t, 0, 0, 0)), tag + "7 memo"});
  }
  records.push_back({TableNameKey("A"), "8 name"});
  records.push_back({B(TransactionMarkerKey()), "9 marker"});
  // Taken before the shuffle: the records must therefore be pushed in the order the sort should
  // restore.
  std::vector<std::string> expected;
  for (const auto& r : records) expected.push_back(r.second);
  std::mt19937 rng(7);
  std::shuffle(records.begin(), records.end(), rng);
  std::sort(records.begin(), records.end());  // bytewise, shorter first on equal prefix
  std::vector<std::string> got;
  for (const auto& r : records) got.push_back(r.second);
  EXPECT_EQ(got, expected);
}

TEST(RecordCatalogueTest, KeysOfNoKindAreRefused) {
  // Fixed-size kinds are tried both too short and too long, because a parser that ignored extra
  // bytes would let two keys name one record.
  const std::vector<Bytes> bad = {
      {0x00},                                   // too short for a table record
      {0x00, 0x00, 0x00, 0x01},                 // T alone
      {0xFF, 0x00},                             // marker with more bytes
      {0x00, 0x00, 0x00, 0x01, 0xF0},           // unknown tags
      {0x00, 0x00, 0x00, 0x01, 0xF4},
      {0x00, 0x00, 0x00, 0x01, 0xFD},
      {0x00, 0x00, 0x00, 0x01, 0xF3, 0, 0, 0},  // data record one byte short
      {0x00, 0x00, 0x00, 0x01, 0xF3, 0, 0, 0, 1, 0},
      {0x00, 0x00, 0x00, 0x01, 0xF6},           // statistics without index
      {0x00, 0x00, 0x00, 0x01, 0xF6, 0xF0},     // index neither F3 nor a key
      {0x00, 0x00, 0x00, 0x01, 0xFA, 0x00},
      {0x00, 0x00, 0x00, 0x01, 0xFB, 0x02},     // collation with another subtag
      {0x00, 0x00, 0x00, 0x01, 0xFC, 0, 0, 0, 1, 0, 0},
  };
  for (const Bytes& key : bad) {
    EXPECT_FALSE(ParseRecordKey(key).has_value()) << testing::PrintToString(key);
  }
}

TEST(RecordCatalogueTest, DataLengthsAreJudgedByKind) {
  const auto stats = *ParseRecordKey(StatisticsKey(1, 0));
  EXPECT_TRUE(RecordDataFits(stats, Bytes(8)));
  EXPECT_FALSE(RecordDataFits(stats, Bytes(7)));
  const auto name = *ParseRecordKey(TableNameKey("X"));
  EXPECT_TRUE(RecordDataFits(name, Bytes(4)));
  EXPECT_FALSE(RecordDataFits(name, Bytes(5)));
  const auto collation = *ParseRecordKey(CollationKey(1));
  EXPECT_TRUE(RecordDataFits(collation, Bytes(1153)));
  EXPECT_FALSE(RecordDataFits(collation, Bytes(1152)));
  const auto block = *ParseRecordKey(DefinitionBlockKey(1, 0));
  // For a definition block 512 bytes is the upper limit.
  EXPECT_TRUE(RecordDataFits(block, Bytes(512)));
  EXPECT_FALSE(RecordDataFits(block, Bytes(513)));
  // A unique key's entry carries R; a DUP key's entry ends with it.
  Bytes unique = B(KeyEntryPrefix(1, 0));
  unique.push_back(0x41);
  EXPECT_TRUE(RecordDataFits(*ParseRecordKey(unique), Bytes(4)));
  // The key is five prefix bytes plus 0x41, too short to end in a four-byte record number, so
  // empty data leaves the entry without one.
  EXPECT_FALSE(RecordDataFits(*ParseRecordKey(unique), Bytes{}));
  Bytes dup = unique;
  dup.insert(dup.end(), {0, 0, 0, 9});
  EXPECT_TRUE(RecordDataFits(*ParseRecordKey(dup), Bytes{}));
  EXPECT_FALSE(RecordDataFits(*ParseRecordKey(dup), Bytes(3)));
  const auto marker = *ParseRecordKey(TransactionMarkerKey());
  // Four bytes of number followed directly by the zero is an empty name, which still fits.
  EXPECT_TRUE(RecordDataFits(marker, Bytes{1, 2, 3, 4, 0}));
  EXPECT_FALSE(RecordDataFits(marker, Bytes{1, 2, 3, 4, 'x'}));
}

TEST(RecordCatalogueTest, StatisticsAndNameDataRoundTrip) {
  // All eight bytes differ, so swapped fields or a wrong byte order would show up.
  const Statistics s{0x01020304, 0xA0B0C0D0};
  const auto bytes = EncodeStatistics(s);
  EXPECT_EQ(B(bytes), (Bytes{0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0}));
  EXPECT_EQ(DecodeStatistics(bytes), s);
  EXPECT_FALSE(DecodeStatistics(Bytes(9)).has_value());
  // Table numbers in name data are stored high byte first, unlike the statistics above.
  EXPECT_EQ(B(EncodeTableNameData(0x0102)), (Bytes{0, 0, 1, 2}));
  EXPECT_EQ(DecodeTableNameData(Bytes{0, 0, 1, 2}), 0x0102u);
  EXPECT_FALSE(DecodeTableNameData(Bytes{0, 1, 2}).has_value());
}

TEST(RecordCatalogueTest, TransactionMarkerHoldsNumberAndTerminatedName) {
  const TransactionMarker m{1700000000, std::string(kPlaceholderControlFile)};
  const Bytes data = EncodeTransactionMarker(m);
  // The size is asserted first because the next line slices the first four bytes.
  ASSERT_EQ(data.size(), 4 + kPlaceholderControlFile.size() + 1);
  // 1700000000 is 0x6553F100, stored low byte first as 00 F1 53 65.
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), (Bytes{0x00, 0xF1, 0x53, 0x65}));
  EXPECT_EQ(data.back(), 0);
  EXPECT_EQ(DecodeTransactionMarker(data), m);
  EXPECT_FALSE(DecodeTransactionMarker(Bytes{1, 2, 3, 4}).has_value());
  EXPECT_FALSE(DecodeTransactionMarker(Bytes{1, 2, 3, 4, 'a', 'b'}).has_value());
  // The name ends at the first zero, and the byte after it is ignored rather than refused.
  const auto trailing = DecodeTransactionMarker(Bytes{1, 0, 0, 0, 'a', 0, 'b'});
  ASSERT_TRUE(trailing.has_value());
  EXPECT_EQ(trailing->control_file, "a");
}

TEST(RecordCatalogueTest, EntryRecordNumberIsTheLastFourBytes) {
  Bytes key = B(KeyEntryPrefix(1, 2));
  // The key's last four bytes, 00 00 01 02, read high byte first as 256 + 2 = 258; 0x55 stands for
  // the key value.
  key.insert(key.end(), {0x55, 0x00, 0x00, 0x01, 0x02});
  EXPECT_EQ(KeyEntryRecordNumber(key, Bytes{0, 0, 0, 7}), 7u);   // unique: the data
  EXPECT_EQ(KeyEntryRecordNumber(key, Bytes{}), 0x00000102u);        // DUP: the key's end
  // A bare prefix is five bytes long, yet its last four must not be taken for a record number.
  EXPECT_FALSE(KeyEntryRecordNumber(B(KeyEntryPrefix(1, 2)), Bytes{}).has_value());
  EXPECT_FALSE(KeyEntryRecordNumber(key, Bytes{0, 1}).has_value());
}

}  // namespace
}  // namespace kv::engine
