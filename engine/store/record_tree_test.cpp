/*
 * Exercises RecordTree on a PhysicalFile over a simulated disk, comparing its answers with keys
 * the test computes or with a std::map changed in step. A fixture opens the file and the tree,
 * fills it with ascending keys, and can commit and run CheckIntegrity on the result. Record sizes
 * are chosen so that splits, a third level and emptied pages come about with a few thousand
 * records at most. Cursors, forward reading and remembered lookups are tested by changing,
 * committing or dropping pages between two calls. Two tests open a writer and a reader on one
 * disk, which take turns through the operation lock.
 */
#include "engine/store/record_tree.h"
#include "engine/store/faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/store/cache_budget.h"
#include "engine/store/engine_fault.h"
#include "engine/testing/store_test_util.h"
#include "engine/testing/fault_number.h"

namespace kv::engine {
namespace {

using test_support::FaultNumber;

using testing::Contents;
using testing::Key;
using testing::KeyAt;
using testing::KeyString;
using testing::OpenOn;
using testing::Problems;
using testing::Rec;


// Gives each test a fresh disk with an empty file and a tree over it. tree_ keeps the raw pointer
// it got from file_, so a test that resets or replaces file_ must stop using tree_ and build its
// own RecordTree.
class RecordTreeTest : public ::testing::Test {
 protected:
  RecordTreeTest() : disk_(SimulatedDisk::Create()), file_(OpenOn(disk_)), tree_(file_.get()) {}

  // Records of 100 bytes: a leaf splits at 4096 bytes, after about 40.
  void Fill(int first, int count) {
    for (int i = first; i < first + count; ++i) tree_.Insert(Rec(KeyAt(i), std::string(92, 'v')));
  }

  // Records with 60-byte keys: an index page splits after about 60 separators,
  // so a few thousand records make three levels.
  static std::string LongKey(int i) { return KeyAt(i) + std::string(53, '.'); }
  void FillLong(int first, int count) {
    for (int i = first; i < first + count; ++i) tree_.Insert(Rec(LongKey(i), std::string(40, 'v')));
  }

  // Commits before checking, so a call also leaves the cache without dirty pages, which later
  // dirty counts rely on. A failed ASSERT leaves only this helper; the calling test runs on.
  void ExpectConsistent(const char* when) {
    ASSERT_EQ(file_->Commit(), 0) << when;
    const IntegrityReport report = CheckIntegrity(*file_);
    EXPECT_TRUE(report.ok()) << when << "\n" << Problems(report);
  }

  CachedPage* Root() { return file_->RootPage(); }

  // The leaf holding key.
  CachedPage* LeafOf(const std::string& key) {
    TreeRecord* r = tree_.FindExact(Key(key));
    return r == nullptr ? nullptr : r->page();
  }

  // The order of these three members matters: each is built from the one before it, and
  // destruction runs in reverse, so the tree goes before its file.
  std::shared_ptr<SimulatedDisk> disk_;
  std::unique_ptr<PhysicalFile> file_;
  RecordTree tree_;
};

TEST_F(RecordTreeTest, EqualKeyIsRefusedWith706) {
  tree_.Insert(Rec("key", "one"));
  EXPECT_EQ(FaultNumber([&] { tree_.Insert(Rec("key", "two")); }), kFaultDuplicateKey);
  // "keyone" is the key followed by the data, so this shows that the first record's data outlived
  // the refused insert.
  EXPECT_EQ(testing::RecordString(tree_.FindExact(Key("key"))), "keyone");
}

// Across a tree of three levels, a unique insert of a key already held is
// refused wherever that key lies (the first or last record of a leaf, the
// key of a separator above it) and changes nothing; a new key goes in.
TEST_F(RecordTreeTest, UniqueInsertRefusesAHeldKeyAnywhereAndLeavesTheTree) {
  FillLong(0, 3000);
  ExpectConsistent("filled");
  // Steps of 7 try 429 keys, 0 to 2996. The appending flag alternates with the parity of i, so
  // both ways of inserting have to refuse, even where the append hint is wrong.
  for (int i = 0; i < 3000; i += 7) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(tree_.InsertUnique(Rec(LongKey(i), "other"), i % 2 == 0));
  }
  // Read back only after all refusals, so damage done by a later refusal to an earlier record
  // shows too.
  for (int i = 0; i < 3000; i += 7) {
    ASSERT_EQ(testing::RecordString(tree_.FindExact(Key(LongKey(i)))), LongKey(i) + std::string(40, 'v'));
  }
  EXPECT_TRUE(tree_.InsertUnique(Rec(LongKey(3000), "new"), true));
  // This key shares its prefix with LongKey(1500), but '~' sorts above '.', so it belongs between
  // LongKey(1500) and LongKey(1501), in the middle of the tree.
  EXPECT_TRUE(tree_.InsertUnique(Rec(KeyAt(1500) + "~", "between"), false));
  EXPECT_FALSE(tree_.InsertUnique(Rec(LongKey(3000), "again"), false));
  ExpectConsistent("unique inserts");
}

TEST_F(RecordTreeTest, RecordLimitsAreTheRecordTooLongAndSplitTooSmallFaults) {
  EXPECT_EQ(FaultNumber([] { RecordPtr r(TreeRecord::MakeZeroed(15094, 4)); }), kFaultRecordTooLong);
  // One record of 15080 bytes makes a page that needs a split but cannot
  // have one.
  EXPECT_EQ(FaultNumber([&] { tree_.Insert(Rec("big", std::string(15077, 'b'))); }), kFaultSplitTooSmall);
}

TEST_F(RecordTreeTest, SearchesSkipTheSentinel) {
  tree_.Insert(Rec("m"));
  // The sentinel holds the empty key, so it would match here if it were not filtered out. For the
  // same reason the search below "m" finds nothing, while the search above the empty key gives the
  // first real record.
  EXPECT_EQ(tree_.FindExact(Key("")), nullptr);
  EXPECT_EQ(tree_.FindLastBelow(Key("m")), nullptr);
  EXPECT_EQ(KeyString(tree_.FindLastBelow(Key("n"))), "m");
  EXPECT_EQ(KeyString(tree_.FindFirstAbove(Key(""))), "m");
  EXPECT_EQ(tree_.FindFirstAbove(Key("m")), nullptr);
}

TEST_F(RecordTreeTest, RootSplitKeepsTheRootNumberAndAddsALevel) {
  // 30 records of 100 bytes come to about 3000 bytes, below the 4096 threshold, so the root is
  // still a leaf. The next 20 bring it to about 5000 bytes and 50 records, which meets both split
  // conditions.
  Fill(0, 30);
  ASSERT_EQ(file_->Commit(), 0);
  // The number is kept rather than the page pointer, because the inserts that follow access pages
  // again.
  const PageNumber root_number = Root()->number();
  ASSERT_EQ(Root()->level(), 0);
  Fill(30, 20);  // past 4096 bytes and 20 records
  EXPECT_EQ(Root()->number(), root_number);
  EXPECT_EQ(Root()->level(), 1);
  EXPECT_EQ(Root()->records().size(), 2u);
  EXPECT_TRUE(Root()->records().First()->key().empty()) << "leftmost separator is the empty key";
  ExpectConsistent("after the split");
  EXPECT_EQ(CheckIntegrity(*file_).levels, 2);
}

TEST_F(RecordTreeTest, GrowsToThreeLevelsAndFindsEveryRecord) {
  FillLong(0, 3000);
  ExpectConsistent("after 3000 inserts");
  EXPECT_EQ(CheckIntegrity(*file_).levels, 3);
  for (int i = 0; i < 3000; i += 97) {
    EXPECT_EQ(KeyString(tree_.FindExact(Key(LongKey(i)))), LongKey(i));
    EXPECT_EQ(KeyString(tree_.FindFirstAbove(Key(LongKey(i)))), i + 1 < 3000 ? LongKey(i + 1) : "<none>");
    EXPECT_EQ(KeyString(tree_.FindLastBelow(Key(LongKey(i)))), i > 0 ? LongKey(i - 1) : "<none>");
  }
}

TEST_F(RecordTreeTest, DeletingTheFirstRecordOfALeafReplacesItsSeparator) {
  Fill(0, 200);
  ASSERT_EQ(Root()->level(), 1);
  // The first separator of the root is the empty key and cannot show a replacement. The second one
  // carries the key of a real record, the first of the second leaf.
  TreeRecord* sep = InPageTree::Next(Root()->records().First());  // second leaf
  const std::string first = KeyString(sep);
  tree_.Delete(tree_.FindExact(Key(first)));
  // With the old first record gone, the next key above it is the leaf's new first record. The root
  // must hold that key as a separator and must no longer hold the deleted one.
  const std::string next = KeyString(tree_.FindFirstAbove(Key(first)));
  bool found = false;
  Root()->records().ForEach([&](TreeRecord* r) {
    EXPECT_NE(KeyString(r), first);
    found = found || KeyString(r) == next;
  });
  EXPECT_TRUE(found) << "separator " << next << " missing";
  ExpectConsistent("after deleting a first record");
}

TEST_F(RecordTreeTest, EmptiedLeavesAndIndexPagesAreFreedWithTheirSeparators) {
  FillLong(0, 3000);
  ASSERT_EQ(file_->Commit(), 0);
  const size_t pages_before = CheckIntegrity(*file_).pages;
  ASSERT_EQ(Root()->level(), 2);
  // Empty the keys of the second index page completely.
  TreeRecord* second_index = InPageTree::Next(Root()->records().First());
  ASSERT_NE(second_index, nullptr);
  // A separator in the root equals the first key of the whole subtree below it, so the keys from
  // this one up to the third separator are exactly those under the second index page.
  const std::string from = KeyString(second_index);
  TreeRecord* third = InPageTree::Next(second_index);
  // Without a third index page the subtree runs to the end of the tree, and "~" serves as a bound
  // above the keys used here.
  const std::string to = third != nullptr ? KeyString(third) : "~";
  const size_t root_separators = Root()->records().size();
  int deleted = 0;
  for (TreeRecord* r = tree_.FindExact(Key(from)); r != nullptr && KeyString(r) < to;) {
    // Delete frees the record, so its key is copied first and the walk goes on by key. The key
    // need not be in the tree any more for FindFirstAbove to find its successor.
    const std::string key = KeyString(r);
    tree_.Delete(r);
    ++deleted;
    r = tree_.FindFirstAbove(Key(key));
  }
  EXPECT_GT(deleted, 100);
  // Exactly one separator fewer means that the emptied index page went and its neighbours stayed.
  EXPECT_EQ(Root()->records().size(), root_separators - 1);
  ExpectConsistent("after emptying an index page");
  EXPECT_LT(CheckIntegrity(*file_).pages, pages_before - 5);
  EXPECT_EQ(Contents(*file_).size(), 3000u - static_cast<size_t>(deleted));
}

TEST_F(RecordTreeTest, DeletingEverythingLeavesTheSentinelLeafAndShrinksTheFile) {
  Fill(0, 800);
  ASSERT_EQ(file_->Commit(), 0);
  const uint64_t end_full = EndOfData(file_->header());
  // The fixed seed makes each run delete in the same shuffled order, so leaves all over the tree
  // shrink side by side instead of emptying one after the other.
  std::mt19937 rng(3);
  std::vector<int> order(800);
  for (int i = 0; i < 800; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), rng);
  for (int i : order) tree_.Delete(tree_.FindExact(Key(KeyAt(i))));
  ExpectConsistent("after deleting every record");
  EXPECT_TRUE(Contents(*file_).empty());
  EXPECT_LT(EndOfData(file_->header()), end_full / 10);
}

// Random inserts and deletes against a std::map, with commits in between so
// that pages move between regions as they grow and shrink.
TEST_F(RecordTreeTest, RandomChangesMatchAMap) {
  std::mt19937 rng(2024);
  std::map<std::string, std::string> model;
  for (int round = 0; round < 12; ++round) {
    for (int step = 0; step < 600; ++step) {
      const std::string key = KeyAt(static_cast<int>(rng() % 4000));
      // Two of three steps try to insert and one tries to delete. A key that is already there, or
      // one that is missing, makes the step do nothing, so the tree is never asked for a
      // duplicate.
      if (rng() % 3 != 0) {
        if (model.count(key) == 0) {
          // Data lengths run from 0 to 299 bytes, so records without data occur as well.
          const std::string data(rng() % 300, static_cast<char>('a' + rng() % 26));
          model[key] = data;
          tree_.Insert(Rec(key, data));
        }
      } else if (TreeRecord* r = tree_.FindExact(Key(key))) {
        model.erase(key);
        tree_.Delete(r);
      }
    }
    ExpectConsistent("after a round");
    ASSERT_EQ(Contents(*file_), model) << "round " << round;
  }
  // A second handle reads the records from the disk, which shows that the committed image, not
  // just the first handle's cache, matches the model.
  auto reopened = OpenOn(disk_, testing::kReadWrite);
  EXPECT_EQ(Contents(*reopened), model);
}

TEST_F(RecordTreeTest, ACursorOnARecordDeletedThroughAnotherCursorComesBackEmpty) {
  Fill(0, 100);
  RecordCursor a(file_.get()), b(file_.get());
  tree_.CursorSet(&a, tree_.FindExact(Key(KeyAt(50))), false);
  tree_.CursorSet(&b, tree_.FindExact(Key(KeyAt(50))), false);
  // The deletion takes the record from under both cursors. Cursor a steps back to key 49, while b
  // can only look for key 50 again, which is gone, and so reads as none.
  tree_.CursorDeleteAndBack(&a);
  EXPECT_EQ(KeyString(tree_.CursorCurrent(&a)), KeyAt(49));
  EXPECT_EQ(tree_.CursorCurrent(&b), nullptr);
}

// Written pages stay cached (within the budget), so a cursor keeps its
// record across a commit; a page that leaves the cache later detaches it,
// and it finds its record again by key.
TEST_F(RecordTreeTest, ACursorKeepsItsRecordAcrossACommitAndReattachesByKeyOnceItsPageGoes) {
  Fill(0, 500);
  RecordCursor c(file_.get());
  tree_.CursorSet(&c, tree_.FindExact(Key(KeyAt(321))), false);
  ASSERT_TRUE(c.attached());
  ASSERT_EQ(file_->Commit(), 0);
  EXPECT_TRUE(c.attached());
  EXPECT_EQ(file_->cache().dirty_count(), 0u);
  EXPECT_EQ(KeyString(tree_.CursorCurrent(&c)), KeyAt(321));
  // The commit left no dirty page, so dropping the whole cache loses no change. It detaches the
  // cursor, and the next CursorCurrent attaches it again.
  file_->cache().DropAll();
  EXPECT_FALSE(c.attached());
  EXPECT_EQ(KeyString(tree_.CursorCurrent(&c)), KeyAt(321));
  EXPECT_TRUE(c.attached());
}

// Every page of the tree with the key at the root of its in-page tree, the
// record count and the in-page height, found from the root.
std::map<PageNumber, std::string> PageShapes(PhysicalFile* file) {
  std::map<PageNumber, std::string> shapes;
  std::vector<PageNumber> todo = {static_cast<PageNumber>(file->header().rootPage)};
  while (!todo.empty()) {
    CachedPage* page = file->FetchPage(todo.back());
    todo.pop_back();
    const InPageTree& records = page->records();
    // The root key and the height depend on how the in-page tree is balanced, so two pages with
    // the same records but another balance give different strings.
    shapes[page->number()] = KeyString(records.root()) + " n=" + std::to_string(records.size()) +
                             " h=" + std::to_string(records.Height()) +
                             " e=" + std::to_string(page->size_estimate());
    // Children are queued as page numbers, not as records, because a later FetchPage may end the
    // life of this page's records.
    if (!page->is_leaf()) records.ForEach([&](TreeRecord* r) { todo.push_back(r->child()); });
  }
  return shapes;
}

// A commit keeps the pages it wrote, each exactly as reading its image back
// makes it (a perfectly balanced in-page tree, the same estimate), so that
// later splits, and so the bytes of every later commit, never depend on
// whether a page stayed cached in between.
TEST_F(RecordTreeTest, PagesKeptAfterACommitAreShapedAsTheyReadBack) {
  // The budget belongs to the process, so the old limit is saved here and put back at the end;
  // otherwise it would carry over into later tests.
  CacheBudget& budget = CacheBudget::Process();
  const size_t saved = budget.limit();
  budget.set_limit(size_t{1} << 30);
  std::mt19937 random(7);
  std::vector<int> order(3000);
  for (int i = 0; i < 3000; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  for (int i : order) tree_.Insert(Rec(KeyAt(i), std::string(20 + i % 50, 'v')));
  ASSERT_EQ(file_->Commit(), 0);
  ASSERT_EQ(file_->cache().dirty_count(), 0u);
  const size_t kept = file_->cache().clean_count();
  EXPECT_GT(kept, 20u);
  const std::map<PageNumber, std::string> after_commit = PageShapes(file_.get());
  // PageShapes visits every page of the tree. An unchanged clean count means it had to read none
  // of them from disk, so after_commit describes the kept pages and not pages read back.
  EXPECT_EQ(file_->cache().clean_count(), kept) << "every page was still cached";
  budget.set_limit(CacheBudget::kMinimumBytes);  // pages now go and are read again
  EXPECT_EQ(PageShapes(file_.get()), after_commit);
  EXPECT_LT(file_->cache().clean_count() - file_->cache().compact_clean_count(), kept);
  // With the cache empty, each shape now comes from a page rebuilt from its image, the strictest
  // form of the comparison.
  file_->cache().DropAll();
  EXPECT_EQ(PageShapes(file_.get()), after_commit);
  budget.set_limit(saved);
}

TEST_F(RecordTreeTest, CursorInsertAppendsThroughTheLastLeafOnly) {
  RecordCursor c(file_.get());
  // With insert_first set, CursorSet puts the record into the tree itself; the other calls in
  // these tests pass false for a record already found there.
  tree_.CursorSet(&c, Rec(KeyAt(0), "first"), true);
  for (int i = 1; i < 5000; ++i) {
    tree_.CursorInsert(&c, Rec(KeyAt(i), std::string(30, 'c')));
    ASSERT_EQ(KeyString(tree_.CursorCurrent(&c)), KeyAt(i));
  }
  ExpectConsistent("after appending");
  EXPECT_EQ(Contents(*file_).size(), 5000u);
  // One more append dirties exactly the last leaf.
  tree_.CursorCurrent(&c);
  tree_.CursorInsert(&c, Rec(KeyAt(5000), "x"));
  // The commit inside ExpectConsistent brought the dirty count to zero, so the 1 comes from this
  // append alone. A changed separator or a split would dirty further pages.
  EXPECT_EQ(file_->cache().dirty_count(), 1u);
  ExpectConsistent("after one more append");
}

TEST_F(RecordTreeTest, CursorDeleteAndBackEmptiesFromTheEnd) {
  Fill(0, 700);
  RecordCursor c(file_.get());
  tree_.CursorSet(&c, tree_.FindExact(Key(KeyAt(699))), false);
  // Keys 699 down to 200 make 500 deletions, which empty many leaves on the way, and the cursor
  // has to step back across each leaf boundary. Keys 0 to 199 remain.
  for (int i = 699; i >= 200; --i) {
    ASSERT_EQ(KeyString(tree_.CursorCurrent(&c)), KeyAt(i));
    tree_.CursorDeleteAndBack(&c);
  }
  EXPECT_EQ(KeyString(tree_.CursorCurrent(&c)), KeyAt(199));
  ExpectConsistent("after deleting backwards");
  EXPECT_EQ(Contents(*file_).size(), 200u);
  tree_.CursorSet(&c, tree_.FindExact(Key(KeyAt(0))), false);
  tree_.CursorDeleteAndBack(&c);
  EXPECT_EQ(tree_.CursorCurrent(&c), nullptr) << "before the first record lies only the sentinel";
}

TEST_F(RecordTreeTest, CursorFaultsInReadMode) {
  Fill(0, 3);
  RecordCursor c(file_.get());
  tree_.CursorSet(&c, tree_.FindExact(Key(KeyAt(1))), false);
  // Read mode is switched on only after the filling, since Insert raises a fault in it. The last
  // check shows that the two refused calls left the cursor where it was.
  file_->set_read_mode(true);
  EXPECT_EQ(FaultNumber([&] { tree_.CursorInsert(&c, Rec("z")); }), kFaultCursorInsertReadMode);
  EXPECT_EQ(FaultNumber([&] { tree_.CursorDeleteAndBack(&c); }), kFaultCursorDeleteReadMode);
  EXPECT_EQ(KeyString(tree_.CursorCurrent(&c)), KeyAt(1));
}


// Reading forward by asking for the record above the last one found: each
// answer must be the model's next key, whatever happened in between.
class ForwardReadTest : public RecordTreeTest {
 protected:
  // The key after `key` in the tree, checked against the model.
  std::string StepAndCheck(const std::map<std::string, std::string>& model,
                           const std::string& key) {
    // upper_bound finds the first key strictly above the given one, just as FindFirstAbove does,
    // and like it accepts a key that is not present.
    const auto expected = model.upper_bound(key);
    const std::string want = expected == model.end() ? "<none>" : expected->first;
    const std::string got = KeyString(tree_.FindFirstAbove(Key(key)));
    EXPECT_EQ(got, want) << "after " << key;
    return got;
  }
};

TEST_F(ForwardReadTest, ReadsEveryRecordInOrderAcrossLeavesAndEvictions) {
  std::map<std::string, std::string> model;
  for (int i = 0; i < 6000; ++i) model[KeyAt(i * 2)] = std::string(92, 'v');
  for (const auto& [k, v] : model) tree_.Insert(Rec(k, v));
  ASSERT_EQ(file_->Commit(), 0);  // written pages leave the cache: they come back from disk
  std::mt19937 rng(7);
  std::string key;  // the empty key sorts before every record
  size_t read = 0;
  for (;;) {
    const std::string next = StepAndCheck(model, key);
    // A failed step ends the loop too, because a wrong answer could lead back to an earlier key
    // and the reading would never finish.
    if (next == "<none>" || ::testing::Test::HasFailure()) break;
    ++read;
    key = next;
    // Random reads in between fetch other leaves and evict old ones.
    if (read % 7 == 0) {
      // The keys in the tree are even numbers, so the random index is doubled to hit an existing
      // record.
      ASSERT_NE(tree_.FindExact(Key(KeyAt(static_cast<int>(rng() % 6000) * 2))), nullptr);
    }
  }
  EXPECT_EQ(read, model.size());
}

TEST_F(ForwardReadTest, ChangesBetweenStepsAreSeen) {
  // Each case changes the tree after the step that found `at`; the next
  // step must see the change.
  struct Case {
    const char* name;
    std::function<void(PhysicalFile&, RecordTree&, std::map<std::string, std::string>&,
                       const std::string& at)>
        change;
  };
  const std::vector<Case> cases = {
      {"a record inserted right after it",
       [](PhysicalFile&, RecordTree& tree, auto& model, const std::string& at) {
         // The longer key sorts directly after `at` and before the next key, so a remembered
         // successor would now be one record too far.
         const std::string k = at + "a";
         model[k] = "x";
         tree.Insert(Rec(k, "x"));
       }},
      {"its successor deleted",
       [](PhysicalFile&, RecordTree& tree, auto& model, const std::string& at) {
         auto next = model.upper_bound(at);
         // After the last key there is no successor to delete, and the change is skipped.
         if (next == model.end()) return;
         tree.Delete(tree.FindExact(Key(next->first)));
         model.erase(next);
       }},
      {"the record itself deleted",
       [](PhysicalFile&, RecordTree& tree, auto& model, const std::string& at) {
         // The reader goes on from a key that no longer exists, so the record remembered for it
         // must not be used.
         tree.Delete(tree.FindExact(Key(at)));
         model.erase(at);
       }},
      {"enough inserted after it to split its leaf",
       [](PhysicalFile&, RecordTree& tree, auto& model, const std::string& at) {
         // 60 records with 92 bytes of data come to at least 5520 bytes, past the 4096 threshold,
         // so the leaf has to split while the reader stands in it.
         for (int i = 0; i < 60; ++i) {
           const std::string k = at + "+" + KeyAt(i);
           model[k] = std::string(92, 'w');
           tree.Insert(Rec(k, std::string(92, 'w')));
         }
       }},
      {"a commit",
       [](PhysicalFile& file, RecordTree&, auto&, const std::string&) {
         ASSERT_EQ(file.Commit(), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    disk_ = SimulatedDisk::Create();
    file_ = OpenOn(disk_);
    // The fixture's tree_ still points at the file just replaced, so each case works on a tree of
    // its own.
    RecordTree tree(file_.get());
    std::map<std::string, std::string> model;
    for (int i = 0; i < 400; ++i) {
      model[KeyAt(i * 3)] = std::string(92, 'v');
      tree.Insert(Rec(KeyAt(i * 3), std::string(92, 'v')));
    }
    std::string key;
    int steps = 0;
    while (!::testing::Test::HasFailure()) {
      const auto expected = model.upper_bound(key);
      const std::string want = expected == model.end() ? "<none>" : expected->first;
      const std::string got = KeyString(tree.FindFirstAbove(Key(key)));
      ASSERT_EQ(got, want) << "after " << key << ", step " << steps;
      if (got == "<none>") break;
      key = got;
      // Changes come at steps 37, 74 and so on up to 370, ten in all. The limit is needed for the
      // loop to end: the splitting case adds 60 records ahead of the reader every 37 steps, faster
      // than it reads them.
      if (++steps % 37 == 0 && steps < 400) c.change(*file_, tree, model, key);
    }
    EXPECT_GT(steps, 300);
  }
}

TEST_F(ForwardReadTest, AnotherProcessesCommitIsSeenByTheNextStep) {
  Fill(0, 300);
  ASSERT_EQ(file_->Commit(), 0);
  // The fixture's handle is closed before the two shared ones are opened, and tree_ must not be
  // used from here on.
  file_.reset();
  auto writer = OpenOn(disk_, testing::kSharedReadWrite);
  ASSERT_NE(writer, nullptr);
  writer->ReleaseOperationLock();
  auto reader = OpenOn(disk_, testing::kSharedReadOnly);
  ASSERT_NE(reader, nullptr);
  reader->ReleaseOperationLock();
  RecordTree read_tree(reader.get()), write_tree(writer.get());
  const std::string at = KeyString(read_tree.FindFirstAbove(Key(KeyAt(100))));
  ASSERT_EQ(at, KeyAt(101));
  // Each handle gives up its operation lock before the other one works. Here the reader lets go
  // after its tree has remembered key 101, so the writer can change that very leaf.
  reader->ReleaseOperationLock();
  // The other handle puts a record right after it and commits.
  write_tree.Insert(Rec(KeyAt(101) + "x", "new"));
  ASSERT_EQ(writer->Commit(), 0);
  writer->ReleaseOperationLock();
  EXPECT_EQ(KeyString(read_tree.FindFirstAbove(Key(at))), KeyAt(101) + "x");
  reader->ReleaseOperationLock();
}

// A remembered lookup must answer as FindExact does, whatever happened to
// the record it remembered.
TEST_F(RecordTreeTest, RememberedLookupsSeeEveryChangeOfTheirRecord) {
  Fill(0, 400);
  const std::string k = KeyAt(200);
  auto data_of = [&] {
    const TreeRecord* r = tree_.FindExactRemembered(Key(k), 3);
    // Both searches must return the same record object, not merely equal bytes, so an answer from
    // a stale copy of the page fails here.
    EXPECT_EQ(r, tree_.FindExact(Key(k)));
    return r == nullptr ? std::string("<none>")
                        : std::string(r->data().begin(), r->data().end());
  };
  EXPECT_EQ(data_of(), std::string(92, 'v'));
  struct Step {
    const char* name;
    std::function<void()> change;
    std::string expected;
  };
  // The steps build on one another: each expected value holds after all the changes before it, so
  // their order must be kept. The data "c" set by the third step has to last through the split,
  // the commit and the reads.
  const std::vector<Step> steps = {
      {"replaced", [&] { tree_.Delete(tree_.FindExact(Key(k))); tree_.Insert(Rec(k, "b")); }, "b"},
      {"deleted", [&] { tree_.Delete(tree_.FindExact(Key(k))); }, "<none>"},
      {"inserted again", [&] { tree_.Insert(Rec(k, "c")); }, "c"},
      {"its leaf split", [&] { for (int i = 0; i < 80; ++i) tree_.Insert(Rec(k + KeyAt(i), std::string(92, 'w'))); }, "c"},
      {"committed, so its page left the cache", [&] { ASSERT_EQ(file_->Commit(), 0); }, "c"},
      {"evicted by reads of other leaves", [&] { for (int i = 0; i < 400; i += 3) tree_.FindExact(Key(KeyAt(i))); }, "c"},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(data_of(), step.expected) << step.name;
  }
}

TEST_F(ForwardReadTest, AnotherProcessesCommitIsSeenByARememberedLookup) {
  Fill(0, 300);
  ASSERT_EQ(file_->Commit(), 0);
  file_.reset();
  auto writer = OpenOn(disk_, testing::kSharedReadWrite);
  ASSERT_NE(writer, nullptr);
  writer->ReleaseOperationLock();
  auto reader = OpenOn(disk_, testing::kSharedReadOnly);
  ASSERT_NE(reader, nullptr);
  reader->ReleaseOperationLock();
  RecordTree read_tree(reader.get()), write_tree(writer.get());
  const std::string k = KeyAt(100);
  ASSERT_NE(read_tree.FindExactRemembered(Key(k), 0), nullptr);
  reader->ReleaseOperationLock();
  // The record is replaced under the same key, so a search for the key succeeds before and after.
  // Only the data shows whether the reader noticed the commit or answered from what it remembered.
  write_tree.Delete(write_tree.FindExact(Key(k)));
  write_tree.Insert(Rec(k, "new"));
  ASSERT_EQ(writer->Commit(), 0);
  writer->ReleaseOperationLock();
  const TreeRecord* r = read_tree.FindExactRemembered(Key(k), 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->data().begin(), r->data().end()), "new");
  reader->ReleaseOperationLock();
}

}  // namespace
}  // namespace kv::engine
