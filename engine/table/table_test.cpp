// Table's data records: a record read and then replaced or deleted is found
// again through the table's hint, so every change between the read and the
// write (to the record, to its leaf, to the cache) must still be seen.
#include "engine/table/table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/testing/store_test_util.h"

namespace kv::engine {
namespace {

using testing::OpenOn;
using testing::Problems;

constexpr uint32_t kTableNumber = 5;
constexpr uint32_t kLength = 90;

std::vector<uint8_t> Image(char fill) { return std::vector<uint8_t>(kLength, static_cast<uint8_t>(fill)); }

class TableTest : public ::testing::Test {
 protected:
  TableTest()
      : disk_(SimulatedDisk::Create()),
        file_(OpenOn(disk_)),
        table_(file_.get(), kTableNumber, kLength, false, filesvc::CollationTables{}, {}) {}

  // Records 1..count (with `step`), each filled with 'a'; about 40 make a leaf.
  void Fill(uint32_t count, uint32_t step = 1) {
    for (uint32_t r = step; r <= count; r += step) table_.InsertDataRecord(r, Image('a'));
  }

  // The fill byte of record r, or '-' when it is missing.
  char Read(uint32_t r) {
    std::vector<uint8_t> out(kLength, 0);
    if (!table_.ReadDataRecord(r, out.data())) return '-';
    for (uint8_t b : out) EXPECT_EQ(b, out[0]) << "record " << r << " mixed";
    return static_cast<char>(out[0]);
  }

  // How many records the leaf of record r holds.
  size_t LeafSizeOf(uint32_t r) {
    const TreeRecord* found = table_.tree().FindExact(DataRecordKey(kTableNumber, r));
    return found == nullptr ? 0 : found->page()->records().size();
  }

  void ExpectConsistent(const char* when) {
    ASSERT_EQ(file_->Commit(), 0) << when;
    const IntegrityReport report = CheckIntegrity(*file_);
    EXPECT_TRUE(report.ok()) << when << "\n" << Problems(report);
  }

  std::shared_ptr<SimulatedDisk> disk_;
  std::unique_ptr<PhysicalFile> file_;
  Table table_;
};

// Each step reads record 200, changes something, then replaces the record
// and checks what it and its neighbour read afterwards.
TEST_F(TableTest, AChangeBetweenTheReadAndTheWriteIsSeen) {
  Fill(800, 2);  // the even numbers: the odd ones can split record 200's leaf
  struct Step {
    const char* name;
    std::function<void()> between;
    char replaced;  // what record 200 reads after ReplaceDataRecord: 'x', or '-' when missing
  };
  const std::vector<Step> steps = {
      {"nothing", [] {}, 'x'},
      {"another record read", [&] { Read(18); }, 'x'},
      {"deleted and added again", [&] {
         ASSERT_TRUE(table_.DeleteDataRecord(200));
         table_.InsertDataRecord(200, Image('b'));
       }, 'x'},
      {"deleted", [&] { ASSERT_TRUE(table_.DeleteDataRecord(200)); }, '-'},
      {"its leaf split", [&] {
         const size_t before = LeafSizeOf(200);
         for (uint32_t r = 151; r < 250; r += 2) table_.InsertDataRecord(r, Image('d'));
         ASSERT_LT(LeafSizeOf(200), before + 50) << "no split";
       }, 'x'},
      {"committed", [&] { ASSERT_EQ(file_->Commit(), 0); }, 'x'},
      {"its neighbour deleted", [&] { ASSERT_TRUE(table_.DeleteDataRecord(198)); }, 'x'},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Read(200);
    step.between();
    EXPECT_EQ(table_.ReplaceDataRecord(200, Image('x')), step.replaced == 'x');
    EXPECT_EQ(Read(200), step.replaced);
    EXPECT_EQ(Read(202), 'a');
    if (step.replaced == '-') table_.InsertDataRecord(200, Image('a'));
  }
  Read(200);
  ASSERT_TRUE(table_.DeleteDataRecord(200));
  EXPECT_EQ(Read(200), '-');
  EXPECT_FALSE(table_.DeleteDataRecord(200));
  EXPECT_FALSE(table_.HasDataRecord(200));
  ExpectConsistent("after the steps");
}

// Deleting every record through reads in shuffled order takes most of them
// from the middle of their leaf and some from its front; the tree stays
// whole and the rest reads as before.
TEST_F(TableTest, ReadThenDeleteInAnyOrderKeepsTheTreeWhole) {
  Fill(600);
  ASSERT_EQ(file_->Commit(), 0);
  for (uint32_t i = 0; i < 600; ++i) {
    const uint32_t r = 1 + (i * 397) % 600;
    if (r % 5 == 0) continue;
    ASSERT_EQ(Read(r), 'a');
    ASSERT_TRUE(table_.DeleteDataRecord(r)) << r;
  }
  ExpectConsistent("after the deletes");
  for (uint32_t r = 1; r <= 600; ++r) EXPECT_EQ(Read(r), r % 5 == 0 ? 'a' : '-') << r;
}

}  // namespace
}  // namespace kv::engine
