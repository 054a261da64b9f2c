// The leaf directory of a table's data records: reads by record number in
// read mode search a remembered leaf instead of descending, so every change
// to the tree made between two reads (by another handle of the process, by
// another process, by the cache) must still be seen exactly as a descent
// sees it. (A key's directory of entries is tested with the key set.)
#include "engine/table/leaf_directory.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/store/cache_budget.h"
#include "engine/table/table.h"
#include "engine/testing/store_test_util.h"

namespace kv::engine {
namespace {

using testing::OpenOn;

constexpr uint32_t kTableNumber = 5;
constexpr uint32_t kLength = 90;
constexpr uint32_t kRecords = 20000;  // about 500 leaves under two index levels

std::vector<uint8_t> Image(char fill) { return std::vector<uint8_t>(kLength, static_cast<uint8_t>(fill)); }

Table MakeTable(PhysicalFile* file) {
  return Table(file, kTableNumber, kLength, false, filesvc::CollationTables{}, {});
}

// The fill byte of record r, or '-' when it is missing.
char Read(Table& table, uint32_t r) {
  std::vector<uint8_t> out(kLength, 0);
  if (!table.ReadDataRecord(r, out.data())) return '-';
  return static_cast<char>(out[0]);
}

// Every record 1..last read in a scattered order, as a reading in key order
// reads them; the records that read otherwise than `model` says.
std::vector<std::string> Mismatches(Table& table, const std::map<uint32_t, char>& model,
                                    uint32_t last) {
  std::vector<std::string> wrong;
  for (uint32_t i = 0; i < last; ++i) {
    const uint32_t r = 1 + static_cast<uint32_t>((uint64_t{i} * 7919) % last);
    const auto it = model.find(r);
    const char expected = it == model.end() ? '-' : it->second;
    const char got = Read(table, r);
    if (got != expected || table.HasDataRecord(r) != (expected != '-')) {
      wrong.push_back(std::to_string(r) + ": " + got + " for " + expected);
    }
  }
  return wrong;
}

// Back in read mode, every record 1..kRecords + 10 reads as `model` says,
// twice: the second pass goes through the leaves the first learnt.
void ExpectReadModePassesMatch(PhysicalFile& file, Table& reader,
                               const std::map<uint32_t, char>& model) {
  LeaveWriterMode(file);
  ASSERT_TRUE(file.read_mode());
  EXPECT_EQ(Mismatches(reader, model, kRecords + 10), std::vector<std::string>{});
  EXPECT_EQ(Mismatches(reader, model, kRecords + 10), std::vector<std::string>{});
}

// Holds the process's cache budget at `bytes` for a test.
class BudgetScope {
 public:
  explicit BudgetScope(size_t bytes) : saved_(CacheBudget::Process().limit()) {
    CacheBudget::Process().set_limit(bytes);
  }
  ~BudgetScope() { CacheBudget::Process().set_limit(saved_); }

 private:
  size_t saved_;
};

// A writing handle and a reading handle of one file in one process: the
// reader reads in read mode after each of the writer's committed changes.
TEST(LeafDirectoryTest, ReadsSeeEveryChangeOfAnotherHandle) {
  BudgetScope budget(CacheBudget::kDefaultBytes);
  auto disk = SimulatedDisk::Create();
  auto file = OpenOn(disk);
  ASSERT_NE(file, nullptr);
  Table writer = MakeTable(file.get());
  Table reader = MakeTable(file.get());
  std::map<uint32_t, char> model;
  auto insert = [&](uint32_t r, char fill) {
    writer.InsertDataRecord(r, Image(fill));
    model[r] = fill;
  };
  auto remove = [&](uint32_t r) {
    ASSERT_TRUE(writer.DeleteDataRecord(r)) << r;
    model.erase(r);
  };
  for (uint32_t r = 2; r <= kRecords; r += 2) insert(r, 'a');
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Step> steps = {
      {"nothing", [] {}},
      {"records deleted from the middle of their leaves",
       [&] { for (uint32_t r = 14; r <= kRecords; r += 14) remove(r); }},
      {"a stretch deleted, its leaves freed",
       [&] { for (uint32_t r = 6000; r <= 9000; r += 2) if (model.count(r)) remove(r); }},
      {"records added in between, so their leaves split",
       [&] { for (uint32_t r = 1; r <= kRecords; r += 4) insert(r, 'b'); }},
      {"records added in the freed stretch",
       [&] { for (uint32_t r = 6001; r <= 9000; r += 3) if (!model.count(r)) insert(r, 'c'); }},
      {"records replaced", [&] {
         for (uint32_t r = 4; r <= kRecords; r += 40) {
           if (model.count(r) == 0) continue;
           ASSERT_TRUE(writer.ReplaceDataRecord(r, Image('d'))) << r;
           model[r] = 'd';
         }
       }},
      {"deleted and added again",
       [&] {
         for (uint32_t r = 10; r <= kRecords; r += 100) {
           if (model.count(r) == 0) continue;
           remove(r);
           insert(r, 'e');
         }
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    ASSERT_EQ(file->Commit(), 0);
    ExpectReadModePassesMatch(*file, reader, model);
  }
}

// A budget far below the file's size evicts and compacts the remembered
// leaves between the reads, and within a read (the leaf's own fetch).
TEST(LeafDirectoryTest, ReadsUnderASmallCacheAnswerAsTheTreeDoes) {
  auto disk = SimulatedDisk::Create();
  auto file = OpenOn(disk);
  ASSERT_NE(file, nullptr);
  Table table = MakeTable(file.get());
  std::map<uint32_t, char> model;
  for (uint32_t r = 1; r <= kRecords; r += 3) {
    table.InsertDataRecord(r, Image('a'));
    model[r] = 'a';
  }
  ASSERT_EQ(file->Commit(), 0);
  LeaveWriterMode(*file);
  BudgetScope budget(256 << 10);
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(Mismatches(table, model, kRecords), std::vector<std::string>{});
  }
}

// Another process deletes, adds and replaces records and commits: the
// reader's next reads see exactly the file as it is now.
TEST(LeafDirectoryTest, ReadsSeeAnotherProcessesCommit) {
  BudgetScope budget(CacheBudget::kDefaultBytes);
  auto disk = SimulatedDisk::Create();
  std::map<uint32_t, char> model;
  {
    auto file = OpenOn(disk);
    ASSERT_NE(file, nullptr);
    Table table = MakeTable(file.get());
    for (uint32_t r = 1; r <= kRecords; ++r) {
      table.InsertDataRecord(r, Image('a'));
      model[r] = 'a';
    }
    ASSERT_EQ(file->Commit(), 0);
  }
  auto writer_file = OpenOn(disk, testing::kSharedReadWrite);
  ASSERT_NE(writer_file, nullptr);
  writer_file->ReleaseOperationLock();
  auto reader_file = OpenOn(disk, testing::kSharedReadOnly);
  ASSERT_NE(reader_file, nullptr);
  reader_file->ReleaseOperationLock();
  Table writer = MakeTable(writer_file.get());
  Table reader = MakeTable(reader_file.get());
  EXPECT_EQ(Mismatches(reader, model, kRecords), std::vector<std::string>{});
  reader_file->ReleaseOperationLock();
  for (uint32_t r = 3; r <= kRecords; r += 3) {
    ASSERT_TRUE(writer.DeleteDataRecord(r));
    model.erase(r);
  }
  for (uint32_t r = 5; r <= kRecords; r += 50) {
    if (model.count(r) == 0) continue;
    ASSERT_TRUE(writer.ReplaceDataRecord(r, Image('z')));
    model[r] = 'z';
  }
  for (uint32_t r = kRecords + 1; r <= kRecords + 500; ++r) {
    writer.InsertDataRecord(r, Image('n'));
    model[r] = 'n';
  }
  ASSERT_EQ(writer_file->Commit(), 0);
  LeaveWriterMode(*writer_file);
  EXPECT_EQ(Mismatches(reader, model, kRecords + 510), std::vector<std::string>{});
  reader_file->ReleaseOperationLock();
}

// Leaves read from disk are flat, and the directory remembers where in them
// a record lay: a record whose number is off that place by a gap, a missing
// record whose place holds a neighbour, and records another handle of the
// process deleted, added or replaced in a leaf still remembered all read as
// the tree says. Each record has its own fill, so a neighbour answered in its
// place shows.
TEST(LeafDirectoryTest, RememberedPlacesAnswerOnlyTheirOwnRecord) {
  BudgetScope budget(CacheBudget::kDefaultBytes);
  struct Layout {
    const char* name;
    std::function<bool(uint32_t)> present;
  };
  const std::vector<Layout> layouts = {
      {"every record", [](uint32_t) { return true; }},
      {"every seventh missing", [](uint32_t r) { return r % 7 != 0; }},
      {"runs of five with gaps of three", [](uint32_t r) { return r % 8 < 5; }},
  };
  auto fill = [](uint32_t r, int generation) {
    return static_cast<char>('A' + (r * 7 + static_cast<uint32_t>(generation) * 13) % 58);
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    auto disk = SimulatedDisk::Create();
    std::map<uint32_t, char> model;
    {
      auto file = OpenOn(disk);
      ASSERT_NE(file, nullptr);
      Table table = MakeTable(file.get());
      for (uint32_t r = 1; r <= kRecords; ++r) {
        if (!layout.present(r)) continue;
        table.InsertDataRecord(r, Image(fill(r, 0)));
        model[r] = fill(r, 0);
      }
      ASSERT_EQ(file->Commit(), 0);
    }
    // Opened afresh: every leaf is decoded from its image.
    auto file = OpenOn(disk, testing::kReadWrite);
    ASSERT_NE(file, nullptr);
    Table reader = MakeTable(file.get());
    Table writer = MakeTable(file.get());
    ExpectReadModePassesMatch(*file, reader, model);
    // The leaves the reader remembers change under it.
    for (uint32_t r = 3; r <= kRecords; r += 11) {
      if (model.count(r) != 0) {
        ASSERT_TRUE(writer.DeleteDataRecord(r)) << r;
        model.erase(r);
      } else {
        writer.InsertDataRecord(r, Image(fill(r, 1)));
        model[r] = fill(r, 1);
      }
    }
    for (uint32_t r = 5; r <= kRecords; r += 29) {
      if (model.count(r) == 0) continue;
      ASSERT_TRUE(writer.ReplaceDataRecord(r, Image(fill(r, 2)))) << r;
      model[r] = fill(r, 2);
    }
    ASSERT_EQ(file->Commit(), 0);
    ExpectReadModePassesMatch(*file, reader, model);
  }
}

// Once a pass has found every record, a read fetches the record's leaf and
// nothing else: the root and the index pages of the descent are spared.
TEST(LeafDirectoryTest, ALearntLeafSparesTheIndexPages) {
  BudgetScope budget(CacheBudget::kDefaultBytes);
  auto disk = SimulatedDisk::Create();
  auto file = OpenOn(disk);
  ASSERT_NE(file, nullptr);
  Table table = MakeTable(file.get());
  std::map<uint32_t, char> model;
  for (uint32_t r = 1; r <= kRecords; ++r) {
    table.InsertDataRecord(r, Image('a'));
    model[r] = 'a';
  }
  ASSERT_EQ(file->Commit(), 0);
  LeaveWriterMode(*file);
  const TreeRecord* some = table.tree().FindExact(DataRecordKey(kTableNumber, kRecords / 2));
  ASSERT_NE(some, nullptr);
  ASSERT_GE(file->RootPage()->level(), 2) << "the tree must have index pages below its root";
  auto fetches = [] { return CacheBudget::Process().hits() + CacheBudget::Process().misses(); };
  EXPECT_EQ(Mismatches(table, model, kRecords), std::vector<std::string>{});
  const uint64_t before = fetches();
  std::vector<uint8_t> out(kLength);
  for (uint32_t r = 1; r <= kRecords; ++r) ASSERT_TRUE(table.ReadDataRecord(r, out.data()));
  EXPECT_EQ(fetches() - before, uint64_t{kRecords});
}

// A directory whose finds seldom answer rests: it answers nothing and
// learns nothing for a while, then tries again; one whose finds answer
// never rests.
TEST(LeafDirectoryTest, ADirectoryThatSeldomAnswersRestsAndTriesAgain) {
  BudgetScope budget(CacheBudget::kDefaultBytes);
  auto disk = SimulatedDisk::Create();
  auto file = OpenOn(disk);
  ASSERT_NE(file, nullptr);
  Table writer = MakeTable(file.get());
  for (uint32_t r = 1; r <= kRecords; ++r) writer.InsertDataRecord(r, Image('a'));
  ASSERT_EQ(file->Commit(), 0);
  LeaveWriterMode(*file);
  const auto key_of = [](uint32_t r) { return DataRecordKey(kTableNumber, r); };
  LeafDirectory directory;
  // Nothing learnt: every find fails, and after a judged round it rests.
  for (uint32_t i = 0; i < LeafDirectory::kJudgedFinds; ++i) {
    EXPECT_EQ(directory.Find(*file, i + 1, key_of(i + 1)), nullptr);
  }
  EXPECT_TRUE(directory.resting());
  // Resting, it learns nothing: a leaf it is taught is not found.
  const TreeRecord* first = writer.tree().FindExact(key_of(1));
  ASSERT_NE(first, nullptr);
  directory.Learn(kTableNumber, 1, first);
  for (uint32_t i = 1; i < LeafDirectory::kRestingFinds; ++i) {
    ASSERT_EQ(directory.Find(*file, 1, key_of(1)), nullptr);
  }
  EXPECT_TRUE(directory.resting());
  EXPECT_EQ(directory.Find(*file, 1, key_of(1)), nullptr);
  EXPECT_FALSE(directory.resting());
  // Awake and taught every leaf, its finds answer, and it stays awake.
  for (uint32_t r = 1; r <= kRecords; ++r) directory.Learn(kTableNumber, r, writer.tree().FindExact(key_of(r)));
  for (uint32_t round = 0; round < 3; ++round) {
    for (uint32_t i = 0; i < LeafDirectory::kJudgedFinds; ++i) {
      const uint32_t r = 1 + (i * 7919 + round) % kRecords;
      ASSERT_NE(directory.Find(*file, r, key_of(r)), nullptr) << r;
    }
    EXPECT_FALSE(directory.resting());
  }
}

}  // namespace
}  // namespace kv::engine
