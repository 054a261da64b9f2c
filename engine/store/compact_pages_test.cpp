// Compact pages: a leaf held as its image gives back exactly the records and
// the in-page tree it had, and a long transaction whose idle pages are held
// compact writes the very bytes it writes with every page expanded.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/store/cache_budget.h"
#include "engine/store/cached_page.h"
#include "engine/store/in_page_tree.h"
#include "engine/store/page_image.h"
#include "engine/testing/store_test_util.h"

namespace kv::engine {
namespace {

using testing::Contents;
using testing::Key;
using testing::KeyAt;
using testing::KeyString;
using testing::OpenOn;
using testing::Problems;
using testing::Rec;

// The tree's shape as text, seen the way a split sees it: the root, then
// the shapes of the two sides. Takes the tree apart (frees its records).
std::string SplitText(InPageTree& tree) {
  if (tree.empty()) return ".";
  InPageTree right;
  TreeRecord* root = tree.SplitAtRoot(&right, nullptr);
  std::string text = "(" + SplitText(tree) + " " + KeyString(root) + " " + SplitText(right) + ")";
  TreeRecord::Free(root);
  return text;
}

struct ShapeCase {
  const char* name;
  std::function<std::vector<int>()> order;  // keys inserted, in this order
  int removed_every;                        // then every n-th key removed (0: none)
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

std::vector<int> Ascending(int n) {
  std::vector<int> keys(n);
  for (int i = 0; i < n; ++i) keys[i] = i;
  return keys;
}

std::vector<int> Shuffled(int n, unsigned seed) {
  std::vector<int> keys = Ascending(n);
  std::mt19937 random(seed);
  std::shuffle(keys.begin(), keys.end(), random);
  return keys;
}

class PageShapeTest : public ::testing::TestWithParam<ShapeCase> {
 protected:
  // Fills a page record by record as the case says.
  static void Fill(CachedPage* page) {
    const std::vector<int> keys = GetParam().order();
    for (int k : keys) page->InsertRecord(Rec(KeyAt(k), std::string(static_cast<size_t>(k % 23), 'd')));
    if (GetParam().removed_every <= 0) return;
    for (size_t i = 0; i < keys.size(); i += static_cast<size_t>(GetParam().removed_every)) {
      TreeRecord* r = page->records().LastAtMost(Key(KeyAt(keys[i])));
      page->RemoveRecord(r);
      TreeRecord::Free(r);
    }
  }

  // Builds the page's image from its records and makes it compact.
  static void MakeCompact(CachedPage* page, bool keep_shape) {
    std::vector<TreeRecord*> in_order;
    std::vector<RecordView> views;
    page->records().ForEach([&](TreeRecord* r) {
      in_order.push_back(r);
      views.push_back({r->bytes().data(), r->length(), r->key_length(), 0});
    });
    EncodePage(views, 0, page->size_estimate(), &page->image());
    page->Compact(in_order, keep_shape);
  }
};

// A page built record by record has a tree of its own shape (not the
// balanced one a decoded page gets); held compact and expanded, it must get
// that very shape back, or it would split elsewhere than it would have.
TEST_P(PageShapeTest, ACompactDirtyPageExpandsIntoTheTreeItHad) {
  CachedPage reference(-1, 0);
  Fill(&reference);
  CachedPage page(-2, 0);
  Fill(&page);
  const uint32_t estimate = page.size_estimate();
  const std::string first = KeyString(page.records().First());
  const size_t n = page.records().size();

  MakeCompact(&page, true);
  ASSERT_TRUE(page.compact());
  EXPECT_EQ(page.records().size(), 1u) << "only the first record stays";
  EXPECT_EQ(KeyString(page.records().First()), first);
  EXPECT_EQ(page.size_estimate(), estimate);
  EXPECT_LE(page.Footprint(), sizeof(CachedPage) + kMadeRecordFootprint + page.image().capacity() +
                                  2 * n + 16);

  DecodedPage decoded;
  std::vector<TreeRecord*> scratch;
  page.Expand(&decoded, &scratch, false, false);
  EXPECT_FALSE(page.compact());
  EXPECT_FALSE(page.has_image());
  EXPECT_EQ(page.records().size(), n);
  EXPECT_EQ(page.size_estimate(), estimate);
  EXPECT_TRUE(page.records().Valid());
  const std::string expanded = SplitText(page.records());
  EXPECT_EQ(expanded, SplitText(reference.records()));
}

// Written home, a compact page is what a fresh read of its image makes: the
// perfectly balanced tree (flat, or linked at once when it is expanded to be
// changed); the image stays while it still has to be written.
TEST_P(PageShapeTest, ACompactPageWithoutItsShapeExpandsAsAFreshRead) {
  for (bool for_change : {false, true}) {
    SCOPED_TRACE(for_change ? "expanded to be changed" : "expanded to be read");
    CachedPage page(-1, 0);
    Fill(&page);
    MakeCompact(&page, false);
    const std::vector<uint8_t> image = page.image();

    CachedPage fresh(-2, 0);
    DecodedPage decoded;
    std::vector<TreeRecord*> records;
    DecodePage(image.data(), image.size(), ImageSizeClass(image.data()), &decoded);
    RecordArena::Build(&decoded, &records);
    fresh.records().BuildBalanced(records, &fresh);
    fresh.RecomputeEstimate();

    std::vector<TreeRecord*> scratch;
    page.Expand(&decoded, &scratch, true, for_change);
    EXPECT_EQ(page.records().flat(), !for_change);
    EXPECT_EQ(page.image(), image);
    EXPECT_EQ(page.size_estimate(), fresh.size_estimate());
    const std::string expanded = SplitText(page.records());
    EXPECT_EQ(expanded, SplitText(fresh.records()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    InsertionOrders, PageShapeTest,
    ::testing::Values(ShapeCase{"Ascending", [] { return Ascending(60); }, 0},
                      ShapeCase{"Descending",
                                [] {
                                  std::vector<int> k = Ascending(60);
                                  std::reverse(k.begin(), k.end());
                                  return k;
                                },
                                0},
                      ShapeCase{"Random", [] { return Shuffled(80, 3); }, 0},
                      ShapeCase{"RandomWithRemovals", [] { return Shuffled(90, 11); }, 4},
                      ShapeCase{"OneRecord", [] { return Ascending(1); }, 0}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// Counts the dirty pages held compact.
size_t CompactDirtyPages(PhysicalFile& file) {
  size_t n = 0;
  for (CachedPage* page : file.cache().DirtyPages()) n += page->compact() ? 1 : 0;
  return n;
}

// One long transaction of random insertions and deletions, with a commit
// call after each operation as the driver makes it. Returns the file's
// bytes once the transaction is committed; `most_compact` receives the
// largest number of dirty pages that were held compact at once.
std::vector<uint8_t> RunTransaction(size_t budget_bytes, size_t* most_compact) {
  CacheBudget& budget = CacheBudget::Process();
  const size_t saved = budget.limit();
  budget.set_limit(budget_bytes);
  auto disk = SimulatedDisk::Create();
  auto file = OpenOn(disk);
  RecordTree tree(file.get());
  file->set_in_transaction(true);
  std::mt19937 random(29);
  std::map<std::string, std::string> expected;
  *most_compact = 0;
  for (int step = 0; step < 6000; ++step) {
    const int k = static_cast<int>(random() % 4000);
    const std::string key = KeyAt(k);
    if (expected.count(key) != 0 && step % 3 == 0) {
      tree.Delete(tree.FindExact(Key(key)));
      expected.erase(key);
    } else if (expected.count(key) == 0) {
      std::string data(static_cast<size_t>(20 + k % 90), ' ');
      std::mt19937 letters(static_cast<unsigned>(k));
      for (char& c : data) c = static_cast<char>('a' + letters() % 26);
      tree.Insert(Rec(key, data));
      expected[key] = data;
    }
    EXPECT_EQ(file->Commit(), 0);
    *most_compact = std::max(*most_compact, CompactDirtyPages(*file));
    if (step % 500 == 499) {
      // Every record reads back while its page may be compact.
      for (const auto& [key_text, data] : expected) {
        const TreeRecord* r = tree.FindExact(Key(key_text));
        if (r == nullptr || testing::RecordString(r) != key_text + data) {
          ADD_FAILURE() << "record " << key_text << " at step " << step;
          break;
        }
      }
    }
  }
  file->set_in_transaction(false);
  EXPECT_EQ(file->Commit(), 0);
  const IntegrityReport report = CheckIntegrity(*file);
  EXPECT_TRUE(report.ok()) << Problems(report);
  EXPECT_TRUE(Contents(*file) == expected) << "the records after the commit";
  std::vector<uint8_t> bytes = disk->Image();
  file.reset();
  budget.set_limit(saved);
  return bytes;
}

// A file of `count` records with data of 40 to 119 bytes, committed.
std::map<std::string, std::string> FillCommitted(PhysicalFile* file, int count, char letter) {
  RecordTree tree(file);
  std::map<std::string, std::string> expected;
  for (int i = 0; i < count; ++i) {
    const std::string data(static_cast<size_t>(40 + i % 80), letter);
    tree.Insert(Rec(KeyAt(i), data));
    expected[KeyAt(i)] = data;
  }
  EXPECT_EQ(file->Commit(), 0);
  return expected;
}

// Past the budget a clean leaf is held as its image instead of being
// dropped: a file whose decoded pages are twice the budget but whose images
// fit in it is read a second time without reading a page from disk, with
// the same records.
TEST(CompactPagesTest, CleanLeavesPastTheBudgetAreHeldCompactNotDropped) {
  CacheBudget& budget = CacheBudget::Process();
  const size_t saved = budget.limit();
  auto disk = SimulatedDisk::Create();
  auto file = OpenOn(disk);
  const std::map<std::string, std::string> expected = FillCommitted(file.get(), 20000, 'c');
  file->cache().DropAll();
  budget.set_limit(size_t{1} << 30);
  ASSERT_TRUE(Contents(*file) == expected);
  const size_t expanded = file->cache().clean_bytes();
  file->cache().DropAll();
  const size_t on_disk = disk->Image().size();
  ASSERT_GT(expanded, 3 * on_disk) << "decoded pages cost more than their images";
  budget.set_limit(budget.used() + expanded / 2);
  EXPECT_TRUE(Contents(*file) == expected) << "the first read";
  EXPECT_GT(file->cache().compact_clean_count(), 100u);
  const uint64_t misses = budget.misses();
  EXPECT_TRUE(Contents(*file) == expected) << "the second read";
  EXPECT_EQ(budget.misses(), misses) << "every page was still cached";
  EXPECT_FALSE(budget.over());
  // With room for only half the images, compact pages go, least recently
  // used first, and the records still read back.
  budget.set_limit(budget.used() - file->cache().clean_bytes() + on_disk / 2);
  EXPECT_TRUE(Contents(*file) == expected) << "the first read with a small budget";
  EXPECT_TRUE(Contents(*file) == expected) << "the second read with a small budget";
  EXPECT_GT(budget.misses(), misses);
  EXPECT_FALSE(budget.over());
  const IntegrityReport report = CheckIntegrity(*file);
  EXPECT_TRUE(report.ok()) << Problems(report);
  budget.set_limit(saved);
}

// Compact clean pages are cached pages like any other: a change by another
// handle drops them at the next header check, and the new records are read.
TEST(CompactPagesTest, CompactCleanPagesOfAFileChangedElsewhereAreDropped) {
  CacheBudget& budget = CacheBudget::Process();
  const size_t saved = budget.limit();
  auto disk = SimulatedDisk::Create();
  {
    auto creator = OpenOn(disk);
    FillCommitted(creator.get(), 8000, 'a');
  }
  // Each open, like each operation, ends by giving up its operation lock.
  auto reader = OpenOn(disk, testing::kSharedReadWrite);
  ASSERT_NE(reader, nullptr);
  reader->ReleaseOperationLock();
  auto writer = OpenOn(disk, testing::kSharedReadWrite);
  ASSERT_NE(writer, nullptr);
  writer->ReleaseOperationLock();
  budget.set_limit(budget.used() + 600 * 1024);
  Contents(*reader);
  reader->ReleaseOperationLock();  // the operation ends
  ASSERT_GT(reader->cache().compact_clean_count(), 20u);
  std::map<std::string, std::string> changed = Contents(*writer);
  writer->ReleaseOperationLock();
  {
    RecordTree tree(writer.get());
    for (int i = 0; i < 8000; i += 7) {
      tree.Delete(tree.FindExact(Key(KeyAt(i))));
      tree.Insert(Rec(KeyAt(i), "changed"));
      changed[KeyAt(i)] = "changed";
    }
    ASSERT_EQ(writer->Commit(), 0);
    writer->ReleaseOperationLock();
  }
  EXPECT_TRUE(Contents(*reader) == changed);
  budget.set_limit(saved);
}

TEST(CompactPagesTest, ALongTransactionWritesTheSameBytesWithItsIdlePagesHeldCompact) {
  size_t compact_small = 0;
  size_t compact_large = 0;
  const std::vector<uint8_t> small = RunTransaction(CacheBudget::kMinimumBytes, &compact_small);
  const std::vector<uint8_t> large = RunTransaction(size_t{1} << 30, &compact_large);
  EXPECT_GT(compact_small, 20u) << "the small budget held idle pages compact";
  EXPECT_EQ(compact_large, 0u) << "the large budget kept every page expanded";
  EXPECT_GT(small.size(), 100000u);
  EXPECT_TRUE(small == large) << "the two files differ";
}

// One transaction of appends in key order ("A" keys, ascending) between
// random insertions of another kind ("R" keys), with a commit call after
// each operation; now and then a record far behind the appends is replaced,
// so that a leaf they left behind is changed again. Returns the file's bytes
// after the commit; `most_compact` receives the largest number of dirty
// pages held compact at once.
std::vector<uint8_t> AppendInTransaction(bool as_appends, size_t* most_compact) {
  CacheBudget& budget = CacheBudget::Process();
  const size_t saved = budget.limit();
  budget.set_limit(size_t{1} << 30);  // nothing is compacted for the budget
  auto disk = SimulatedDisk::Create();
  auto file = OpenOn(disk);
  RecordTree tree(file.get());
  file->set_in_transaction(true);
  std::mt19937 random(41);
  std::map<std::string, std::string> expected;
  *most_compact = 0;
  auto insert = [&](const std::string& key, const std::string& data, bool append) {
    if (append) {
      tree.InsertAppending(Rec(key, data));
    } else {
      tree.Insert(Rec(key, data));
    }
    expected[key] = data;
  };
  for (int i = 0; i < 3000; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "A%06d", i);
    insert(key, std::string(static_cast<size_t>(30 + i % 70), 'a'), as_appends);
    std::snprintf(key, sizeof key, "R%06u", static_cast<unsigned>(random() % 1000000));
    if (expected.count(key) == 0) insert(key, "r", false);
    if (i % 400 == 399) {
      std::snprintf(key, sizeof key, "A%06d", i / 3);
      tree.Delete(tree.FindExact(Key(key)));
      insert(key, std::string(12, 'b'), false);
    }
    EXPECT_EQ(file->Commit(), 0);
    *most_compact = std::max(*most_compact, CompactDirtyPages(*file));
  }
  EXPECT_TRUE(Contents(*file) == expected) << "the records before the commit";
  file->set_in_transaction(false);
  EXPECT_EQ(file->Commit(), 0);
  file.reset();
  auto reopened = OpenOn(disk);
  EXPECT_TRUE(Contents(*reopened) == expected) << "the records after the commit";
  const IntegrityReport report = CheckIntegrity(*reopened);
  EXPECT_TRUE(report.ok()) << Problems(report);
  reopened.reset();
  budget.set_limit(saved);
  return disk->Image();
}

// Leaves that appends in key order left behind are held compact at once,
// whatever the budget; the file is the one plain insertions write.
TEST(CompactPagesTest, LeavesAppendsLeftBehindAreHeldCompactAndWriteTheSameBytes) {
  size_t compact_appends = 0;
  size_t compact_inserts = 0;
  const std::vector<uint8_t> appends = AppendInTransaction(true, &compact_appends);
  const std::vector<uint8_t> inserts = AppendInTransaction(false, &compact_inserts);
  EXPECT_GT(compact_appends, 40u) << "the leaves left behind were held compact";
  EXPECT_EQ(compact_inserts, 0u) << "plain insertions compact nothing below the budget";
  EXPECT_GT(appends.size(), 40000u);
  EXPECT_TRUE(appends == inserts) << "the two files differ";
}

// Between the two phases of a commit the pages still to be written home are
// held as their images; reading them then (as a transaction may) expands
// them, and phase 2 must still write every one of them.
std::vector<uint8_t> CommitInTwoPhases(bool read_between) {
  auto disk = SimulatedDisk::Create();
  auto file = OpenOn(disk);
  RecordTree tree(file.get());
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 600; i += 2) {
    tree.Insert(Rec(KeyAt(i), std::string(60, 'a')));
    expected[KeyAt(i)] = std::string(60, 'a');
  }
  EXPECT_EQ(file->Commit(), 0);
  for (int i = 1; i < 600; i += 6) {
    tree.Insert(Rec(KeyAt(i), std::string(40, 'b')));
    expected[KeyAt(i)] = std::string(40, 'b');
  }
  EXPECT_EQ(file->CommitPhase1(), 0);
  if (read_between) {
    size_t compact = CompactDirtyPages(*file);
    EXPECT_GT(compact, 3u) << "the pages to be written home are held as their images";
    for (const auto& [key, data] : expected) {
      const TreeRecord* r = tree.FindExact(Key(key));
      EXPECT_TRUE(r != nullptr && testing::RecordString(r) == key + data) << key;
    }
    EXPECT_EQ(CompactDirtyPages(*file), 0u);
  }
  EXPECT_EQ(file->CommitPhase2(), 0);
  file.reset();
  auto reopened = OpenOn(disk);
  EXPECT_TRUE(Contents(*reopened) == expected);
  return disk->Image();
}

TEST(CompactPagesTest, PagesReadBetweenTheCommitPhasesAreStillWrittenHome) {
  EXPECT_TRUE(CommitInTwoPhases(true) == CommitInTwoPhases(false)) << "the two files differ";
}

}  // namespace
}  // namespace kv::engine
