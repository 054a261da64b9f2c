/*
 * Compares the sorter's output with std::sort over the same random items, then makes the spill
 * fail at different points. The order cases vary item size, duplicates and limits, so the output
 * comes from the heap alone or from as many as 3000 runs. Many tests use an in-memory file whose
 * shared state they can adjust; others use a real temporary file and look at its descriptor and
 * directory. The last tests cover the run limit and calls made out of order.
 */
#include "engine/build/sorter.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/store/engine_fault.h"
#include "engine/testing/spill_test_util.h"
#include "engine/build/temp_spill_file.h"

namespace kv::engine {
namespace {

using Item = std::vector<uint8_t>;
using testing::MemorySpillFileOpener;
using testing::MemorySpillFileState;

// count random items of size bytes; with few_values, bytes come from a tiny
// alphabet so that many items are equal.
std::vector<Item> RandomItems(size_t count, size_t size, uint32_t seed, bool few_values) {
  std::mt19937 rng(seed);
  std::vector<Item> items(count, Item(size));
  for (Item& item : items) {
    // With few_values each byte is 0 or 1, so items of 6 bytes take only 64 values and 20000 of
    // them must repeat.
    for (uint8_t& b : item) b = static_cast<uint8_t>(few_values ? rng() % 2 : rng());
  }
  return items;
}

std::vector<Item> SortAll(Sorter& sorter, const std::vector<Item>& input) {
  for (const Item& item : input) sorter.Put(item);
  EXPECT_EQ(sorter.Finish(), SortResult::kOk);
  std::vector<Item> output;
  // Items have at least one byte, so an empty span means the end or a failure; the result checked
  // after the loop tells which.
  for (auto item = sorter.Get(); !item.empty(); item = sorter.Get()) {
    output.emplace_back(item.begin(), item.end());
  }
  EXPECT_EQ(sorter.result(), SortResult::kOk);
  return output;
}

std::vector<Item> Sorted(std::vector<Item> items) {
  std::sort(items.begin(), items.end());
  return items;
}

struct SortCase {
  const char* name;
  size_t count;
  size_t item_size;
  bool few_values;
  SorterLimits limits;
  uint32_t expected_min_runs;  // 0: nothing may be spilled
};

class SorterOrderTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SorterOrderTest, OutputEqualsTheSortedInput) {
  const SortCase& c = GetParam();
  auto state = std::make_shared<MemorySpillFileState>();
  Sorter sorter(c.item_size, MemorySpillFileOpener(state), c.limits);
  std::vector<Item> input = RandomItems(c.count, c.item_size, 1234 + c.count, c.few_values);
  EXPECT_EQ(SortAll(sorter, input), Sorted(input));
  if (c.expected_min_runs == 0) {
    EXPECT_EQ(sorter.spill_storage(), nullptr);
    EXPECT_EQ(sorter.run_count(), 0u);
  } else {
    EXPECT_GE(sorter.run_count(), c.expected_min_runs);
  }
  EXPECT_EQ(sorter.Get().size(), 0u);  // stays exhausted
}

constexpr SorterLimits kDefault{};
constexpr SorterLimits kTinyRuns{1073741798, 1000};

// The minimum run counts follow from the limits. With 9-byte items, 111111 make exactly 999999
// bytes, which is not over the limit, so a run takes 111112 and 300000 items need 3 runs. With
// 7-byte items and kTinyRuns, 143 items make 1001 bytes, so 30000 need 210 runs. Items of 500
// bytes go three to a run, since two make exactly 1000, which gives 667 runs.
INSTANTIATE_TEST_SUITE_P(
    SorterSizes, SorterOrderTest,
    ::testing::Values(
        SortCase{"Empty", 0, 8, false, kDefault, 0},
        SortCase{"One", 1, 8, false, kDefault, 0},
        SortCase{"InMemory", 20000, 12, false, kDefault, 0},
        SortCase{"InMemoryDuplicates", 20000, 6, true, kDefault, 0},
        SortCase{"JustOverOneRun", 125001, 8, false, kDefault, 2},
        SortCase{"SeveralDefaultRuns", 300000, 9, false, kDefault, 3},
        SortCase{"ManyRuns", 30000, 7, false, kTinyRuns, 200},
        SortCase{"ManyRunsDuplicates", 30000, 5, true, kTinyRuns, 100},
        SortCase{"ItemsLargerThanTheReadBuffer", 3000, 1203, false, kTinyRuns, 1000},
        SortCase{"ItemOfExactlyTheReadBuffer", 2000, 500, false, kTinyRuns, 600},
        SortCase{"HeapLimitedByItemCount", 5000, 5, false, SorterLimits{100, 999999}, 50}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return info.param.name; });

TEST(SorterTest, SpillsToARealTemporaryFile) {
  Sorter sorter(8);
  std::vector<Item> input = RandomItems(400000, 8, 99, false);
  EXPECT_EQ(SortAll(sorter, input), Sorted(input));
  ASSERT_NE(sorter.spill_storage(), nullptr);
  EXPECT_TRUE(sorter.spill_storage()->has_file());
  EXPECT_GE(sorter.run_count(), 3u);
}

// A fresh directory that is removed again with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = "/tmp/kv_sorter_XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() { rmdir(path_.c_str()); }
  const std::string& path() const { return path_; }
  size_t Entries() const {
    size_t n = 0;
    DIR* dir = opendir(path_.c_str());
    while (dirent* e = readdir(dir)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    }
    closedir(dir);
    return n;
  }

 private:
  std::string path_;
};

// Whether any descriptor of this process refers to a file in dir.
bool ProcessHoldsFileIn(const std::string& dir) {
  DIR* fds = opendir("/proc/self/fd");
  bool found = false;
  while (dirent* e = readdir(fds)) {
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    // The entries . and .. are not links, so readlink fails on them. It also adds no terminating
    // zero, hence the length n below.
    if (n <= 0) continue;
    // The slash keeps a sibling directory whose name starts the same from matching. An unlinked
    // file still matches, as Linux only appends a suffix to its path.
    if (std::string(target, n).rfind(dir + "/", 0) == 0) found = true;
  }
  closedir(fds);
  return found;
}

TEST(SorterTest, TemporaryFileExistsDuringTheSpillAndIsGoneAfterDestruction) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  {
    Sorter sorter(8, TempSpillFileOpener(dir.path()));
    std::vector<Item> input = RandomItems(200000, 8, 5, false);
    for (const Item& item : input) sorter.Put(item);
    ASSERT_NE(sorter.spill_storage(), nullptr);
    auto* file = dynamic_cast<const TempSpillFile*>(sorter.spill_storage()->file());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path().rfind(dir.path() + "/", 0), 0u);
    // The file is open and holds the first run; its name is already gone, so
    // nothing is left behind however the process ends.
    struct stat st {};
    ASSERT_EQ(fstat(file->fd(), &st), 0);
    // The one run of 1000004 bytes has been written, of which at most 16384 still wait in the
    // write buffer.
    EXPECT_GT(st.st_size, 900000);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_TRUE(ProcessHoldsFileIn(dir.path()));
    EXPECT_EQ(dir.Entries(), 0u);
    // The items are already in, so SortAll gets none and only finishes and drains the sorter.
    EXPECT_EQ(SortAll(sorter, {}), Sorted(input));
  }
  EXPECT_FALSE(ProcessHoldsFileIn(dir.path()));
  EXPECT_EQ(dir.Entries(), 0u);
}

struct FailureCase {
  const char* name;
  uint64_t write_limit;
  size_t count;
};

class SorterWriteFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SorterWriteFailureTest, FailedWriteIsReportedAndYieldsNoItems) {
  auto state = std::make_shared<MemorySpillFileState>();
  state->write_limit = GetParam().write_limit;
  Sorter sorter(10, MemorySpillFileOpener(state), kTinyRuns);
  for (const Item& item : RandomItems(GetParam().count, 10, 3, false)) sorter.Put(item);
  EXPECT_EQ(sorter.Finish(), SortResult::kSpillFailed);
  EXPECT_EQ(sorter.Finish(), SortResult::kSpillFailed);
  EXPECT_EQ(sorter.Get().size(), 0u);
  EXPECT_EQ(sorter.result(), SortResult::kSpillFailed);
  ASSERT_NE(sorter.spill_storage(), nullptr);
  EXPECT_TRUE(sorter.spill_storage()->failed());
}

// The 5000 items make 50 runs, 50200 bytes with their headers. Three flushes of the write buffer
// carry at most 49152 of them, so in the last case the limit is met only when Finish opens the
// runs and the first read flushes the rest. In the second case it is met during a Put, which
// reports nothing.
INSTANTIATE_TEST_SUITE_P(
    SorterFailurePoints, SorterWriteFailureTest,
    ::testing::Values(FailureCase{"FirstFileWrite", 0, 5000},
                      FailureCase{"AfterSomeRuns", 30000, 5000},
                      FailureCase{"InTheLastRun", 49990, 5000}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(SorterTest, UncreatableTemporaryFileIsReported) {
  Sorter sorter(8, TempSpillFileOpener("/nonexistent-kelvardo-dir"));
  // 130000 items pass the 125000 that fill a heap, so a Put spills and the file is needed.
  for (const Item& item : RandomItems(130000, 8, 4, false)) sorter.Put(item);
  EXPECT_EQ(sorter.Finish(), SortResult::kSpillFailed);
  EXPECT_EQ(sorter.Get().size(), 0u);
}

TEST(SorterTest, ReadFailureDuringTheMergeStopsTheOutputAndIsReported) {
  auto state = std::make_shared<MemorySpillFileState>();
  Sorter sorter(10, MemorySpillFileOpener(state), kTinyRuns);
  std::vector<Item> input = RandomItems(5000, 10, 8, false);
  for (const Item& item : input) sorter.Put(item);
  ASSERT_EQ(sorter.Finish(), SortResult::kOk);
  // The limit is set after Finish, so the runs open normally. Each reader then has 500 bytes
  // buffered; the 49 runs of 1010 bytes need two more fills each and the last, of 510, one more,
  // so 20 reads cannot serve the 99 left.
  state->read_limit = state->reads + 20;
  size_t out = 0;
  while (!sorter.Get().empty()) ++out;
  EXPECT_LT(out, input.size());
  EXPECT_EQ(sorter.result(), SortResult::kSpillFailed);
  EXPECT_EQ(sorter.Get().size(), 0u);
}

TEST(SorterTest, MoreRunsThanTheHeapHoldsIsReported) {
  // A heap of three entries: every three items make a run.
  SorterLimits limits{3, 999999};
  // Nine items make three runs, just as many as the merge heap may hold; the tenth is spilled by
  // Finish as a fourth.
  for (size_t count : {9u, 10u}) {
    auto state = std::make_shared<MemorySpillFileState>();
    Sorter sorter(6000, MemorySpillFileOpener(state), limits);
    std::vector<Item> input = RandomItems(count, 6000, 11, false);
    if (count == 9) {
      EXPECT_EQ(SortAll(sorter, input), Sorted(input));
      EXPECT_EQ(sorter.run_count(), 3u);
    } else {
      for (const Item& item : input) sorter.Put(item);
      EXPECT_EQ(sorter.Finish(), SortResult::kTooManyRuns);
      EXPECT_EQ(sorter.run_count(), 4u);
      EXPECT_EQ(sorter.Get().size(), 0u);
    }
  }
}

TEST(SorterTest, MisuseIsAnEngineFault) {
  Sorter sorter(4);
  Item wrong(5);
  EXPECT_THROW(sorter.Put(wrong), EngineFault);
  EXPECT_THROW(sorter.Get(), EngineFault);
  ASSERT_EQ(sorter.Finish(), SortResult::kOk);
  // This item has the right size, so the fault comes from the finished state.
  EXPECT_THROW(sorter.Put(Item(4)), EngineFault);
  EXPECT_THROW({ Sorter empty(0); }, EngineFault);
}

}  // namespace
}  // namespace kv::engine
