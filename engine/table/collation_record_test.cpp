/*
 * The tests pin the byte layout of the encoded record and the one length that decodes. Changed
 * supplies tables altered in four of their six parts; one test reads single bytes of their
 * encoding at fixed offsets, another sends them through both functions and compares the whole
 * block with SameTables. The last starts from a valid encoding and varies only its length.
 */
#include "engine/table/collation_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kv::engine {
namespace {

using filesvc::CollationTables;

bool SameTables(const CollationTables& a, const CollationTables& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Only collation gets 'a' and 'b' swapped, not oemCollation, so an encoder that exchanged the two
// tables would fail the offset checks.
CollationTables Changed() {
  CollationTables t = filesvc::InitialCollationTables();
  std::swap(t.collation['a'], t.collation['b']);
  t.caseTable[0xC9] = 0xE9;
  t.digraphs[0] = {0xDF, 's', 's', 0};
  t.oemDigraphs[0] = {0xE1, 's', 's', 0};
  return t;
}

TEST(CollationRecordTest, FlagThenTheTablesInTheirOrder) {
  const CollationTables t = Changed();
  const auto data = EncodeCollationRecord(t, true);
  ASSERT_EQ(data.size(), 1153u);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[1 + 'a'], 'b');                  // collation
  EXPECT_EQ(data[1 + 256 + 'a'], 'a');            // oemCollation unchanged
  EXPECT_EQ(data[1 + 512 + 0xC9], 0xE9);          // caseTable
  EXPECT_EQ(data[1 + 768 + 'A'], filesvc::kClassUpper);  // classTable
  EXPECT_EQ(data[1 + 1024], 0xDF);                // first digraph
  // The 16 digraphs of 4 bytes before it take 64 bytes: 1024 + 64 = 1088.
  EXPECT_EQ(data[1 + 1088], 0xE1);                // first OEM digraph
  EXPECT_EQ(EncodeCollationRecord(t, false)[0], 0);
}

TEST(CollationRecordTest, DecodesWhatWasEncoded) {
  const CollationTables t = Changed();
  for (bool oem : {false, true}) {
    const auto data = EncodeCollationRecord(t, oem);
    const auto back = DecodeCollationRecord(data);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->oem, oem);
    EXPECT_TRUE(SameTables(back->tables, t));
  }
}

TEST(CollationRecordTest, OnlyTheExactLengthDecodes) {
  const auto data = EncodeCollationRecord(filesvc::InitialCollationTables(), false);
  std::vector<uint8_t> bytes(data.begin(), data.end());
  // 1152 bytes is the length of the tables without the flag byte; the push below makes 1154, one
  // too many.
  EXPECT_FALSE(DecodeCollationRecord(std::span(bytes).first(1152)).has_value());
  bytes.push_back(0);
  EXPECT_FALSE(DecodeCollationRecord(bytes).has_value());
  EXPECT_FALSE(DecodeCollationRecord({}).has_value());
}

}  // namespace
}  // namespace kv::engine
