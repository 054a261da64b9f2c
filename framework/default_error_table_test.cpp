/*
 * Tests the built-in table and the decoder that reads it. The first group decodes the real table
 * and checks its identifiers, texts and levels; the second feeds the decoder a small handmade
 * table, whole, cut short or with a wrong count. Decoded entries refer to the bytes they came
 * from, so a test that looks at texts keeps those bytes alive.
 */
#include "framework/default_error_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/packed_error_table.h"

namespace kv::framework {
namespace {

// The checks together pin the full set of identifiers: 52 different numbers between 1 and 53 with
// 32 absent leave room for no other gap.
TEST(DefaultErrorTableTest, HoldsFiftyTwoEntriesFromOneToFiftyThreeWithoutThirtyTwo) {
  const std::vector<ErrorEntry> entries = DecodePackedErrorTable(DefaultErrorTable());
  ASSERT_EQ(entries.size(), kDefaultErrorTableEntries);
  std::set<int32_t> ids;
  for (const ErrorEntry& e : entries) {
    ids.insert(e.id);
    // The packed layout has no category field, so a freshly decoded entry has none.
    EXPECT_TRUE(e.category.empty()) << e.id;
    EXPECT_FALSE(e.title.empty()) << e.id;
    EXPECT_FALSE(e.message.empty()) << e.id;
  }
  // The set drops duplicates, so equal sizes mean that no identifier occurs twice.
  EXPECT_EQ(ids.size(), entries.size());
  EXPECT_EQ(ids.count(32), 0u);
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 53);
}

TEST(DefaultErrorTableTest, EntriesCarryTheirExactTextsAndLevels) {
  struct Case {
    int32_t id;
    uint8_t level;
    const char* title;
    const char* message;
  };
  // A sample that covers each level in use, line breaks, quotes, double spaces and the trailing
  // spaces of 45 to 47, which are part of the text.
  const Case cases[] = {
      {1, kLevelNotify, "Record Retrieval Error",
       "Error: (%ErrorText) attempting to access a record from the %File file.  Returning to "
       "previous window."},
      {3, kLevelUser, "Record Added",
       "This record has been added to the file. Do you want to add another record?"},
      {4, kLevelNotify, "Record Insert Error",
       "An error was experienced during the creation of a record.|File: %File|Error: "
       "%ErrorText."},
      {12, kLevelFatal, "File Creation Error", "Error: (%ErrorText) creating %File."},
      {15, kLevelNotify, "Duplicate Key Error",
       "Adding this record creates a duplicate entry for the key: %Message"},
      {35, kLevelUser, "Auto Increment Error",
       "Attempts to automatically number this record have failed.|File: %File|Key: "
       "%Key|Error: %ErrorText.|Try Again?"},
      {42, kLevelProgram, "File Usage Error", "Attempt to use file (%File) before it was opened"},
      {45, kLevelNotify, "SMTP Error", "The following SMTP Error occurred: %Message "},
      {46, kLevelNotify, "NNTP Error", "%Message "},
      {47, kLevelNotify, "Winsock Error", "%Message "},
      {52, kLevelNotify, "Report Writer Error",
       "Poorly Formed Comment String \"%Message\" at Position %Field."},
      {53, kLevelNotify, "Report Writer Error", "Unknown Property %Message."},
  };
  const std::vector<ErrorEntry> entries = DecodePackedErrorTable(DefaultErrorTable());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const ErrorEntry* found = nullptr;
    for (const ErrorEntry& e : entries) {
      // Points into entries, which must therefore stay unchanged while found is in use.
      if (e.id == c.id) found = &e;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->fatality, c.level);
    EXPECT_EQ(found->title, c.title);
    EXPECT_EQ(found->message, c.message);
  }
}

TEST(DefaultErrorTableTest, LevelsCountAsInTheTable) {
  int counts[6] = {};
  for (const ErrorEntry& e : DecodePackedErrorTable(DefaultErrorTable())) {
    // Keeps the level inside the six counters before it is used as an index.
    ASSERT_LT(e.fatality, 6);
    ++counts[e.fatality];
  }
  EXPECT_EQ(counts[kLevelBenign], 0);
  EXPECT_EQ(counts[kLevelUser], 9);
  EXPECT_EQ(counts[kLevelProgram], 1);
  EXPECT_EQ(counts[kLevelFatal], 8);
  EXPECT_EQ(counts[kLevelCancel], 0);
  // The expected counts add up to the whole table: 9 + 1 + 8 + 34 = 52.
  EXPECT_EQ(counts[kLevelNotify], 34);
}

// A table of two entries: 7/Notify "T"/"ab" and 0x1234/User ""/"m".
std::vector<uint8_t> TwoEntries() {
  // Bytes 0 and 1 are the count. The first entry fills bytes 2 to 9, with its title at byte 6, and
  // the second fills bytes 10 to 15.
  return {2, 0, 7, 0, 5, 1, 'T', 2, 'a', 'b', 0x34, 0x12, 1, 0, 1, 'm'};
}

TEST(PackedErrorTableTest, DecodesLittleEndianIdentifiersAndLengthPrefixedTexts) {
  const std::vector<uint8_t> bytes = TwoEntries();
  const std::vector<ErrorEntry> entries = DecodePackedErrorTable(bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, 7);
  EXPECT_EQ(entries[0].fatality, kLevelNotify);
  EXPECT_EQ(entries[0].title, "T");
  EXPECT_EQ(entries[0].message, "ab");
  EXPECT_EQ(entries[1].id, 0x1234);
  EXPECT_EQ(entries[1].fatality, kLevelUser);
  EXPECT_EQ(entries[1].title, "");
  EXPECT_EQ(entries[1].message, "m");
  // The texts refer into the table's bytes.
  EXPECT_EQ(entries[0].title.data(), reinterpret_cast<const char*>(bytes.data() + 6));
}

TEST(PackedErrorTableTest, ATruncatedTableKeepsTheWholeEntriesBeforeTheCut) {
  const std::vector<uint8_t> full = TwoEntries();
  for (size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(length));
    // The first entry is complete from 10 bytes on. The loop stops at 15 of the 16 bytes, so the
    // second entry always lacks at least its last one.
    const size_t expected = length >= 10 ? 1 : 0;
    EXPECT_EQ(DecodePackedErrorTable(cut).size(), expected);
  }
}

TEST(PackedErrorTableTest, ACountLargerThanTheEntriesStopsAtTheEnd) {
  std::vector<uint8_t> bytes = TwoEntries();
  // The count now claims 65535 entries, while the bytes still hold two.
  bytes[0] = 0xFF;
  bytes[1] = 0xFF;
  EXPECT_EQ(DecodePackedErrorTable(bytes).size(), 2u);
}

}  // namespace
}  // namespace kv::framework
