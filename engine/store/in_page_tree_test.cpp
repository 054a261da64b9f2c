#include "engine/store/in_page_tree.h"
#include "engine/store/faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/store/engine_fault.h"
#include "engine/testing/fault_number.h"

namespace kv::engine {
namespace {

using test_support::FaultNumber;

KeyView K(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string KeyOf(const TreeRecord* r) {
  return r == nullptr ? "<none>" : std::string(r->key().begin(), r->key().end());
}

// Owns the records of a test tree.
class TreeFixture {
 public:
  ~TreeFixture() {
    std::vector<TreeRecord*> all;
    tree.ReleaseAll(&all);
    for (TreeRecord* r : all) TreeRecord::Free(r);
  }
  TreeRecord* Insert(const std::string& key) {
    RecordPtr r(TreeRecord::Make(K(key), key.size()));
    tree.Insert(r.get(), nullptr);
    return r.release();
  }
  void Remove(TreeRecord* r) {
    tree.Remove(r);
    TreeRecord::Free(r);
  }
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    tree.ForEach([&](TreeRecord* r) { keys.push_back(KeyOf(r)); });
    return keys;
  }
  InPageTree tree;
};


TEST(CompareKeysTest, OrdersBytesUnsignedThenShorterFirst) {
  struct Case {
    std::string a, b;
    int expected;
  };
  const Case cases[] = {
      {"", "", 0},         {"", "a", -1},          {"a", "", 1},
      {"ab", "abc", -1},   {"abc", "abd", -1},     {"b", "abc", 1},
      {"\x80", "\x7f", 1}, {std::string("\xff\x00", 2), "\xff", 1}, {"same", "same", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareKeys(K(c.a), K(c.b)), c.expected) << c.a << " vs " << c.b;
  }
  // Long keys, compared several bytes at a time: every position of the
  // first difference, in both byte orders, and prefixes of every length.
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    std::string a(rng() % 40, '\0');
    for (char& ch : a) ch = static_cast<char>(rng() % 3 == 0 ? 0x7f + rng() % 3 : rng() % 256);
    std::string b = a.substr(0, rng() % (a.size() + 1));
    if (rng() % 2 == 0 && !b.empty()) b[rng() % b.size()] ^= static_cast<char>(1 + rng() % 255);
    const int reference = a.compare(b);
    const int expected = reference < 0 ? -1 : (reference > 0 ? 1 : 0);
    ASSERT_EQ(CompareKeys(K(a), K(b)), expected) << round;
    ASSERT_EQ(CompareKeys(K(b), K(a)), -expected) << round;
  }
}

TEST(InPageTreeTest, EqualKeyIsTheDuplicateKeyFaultAndLeavesTheTreeUnchanged) {
  TreeFixture t;
  t.Insert("b");
  t.Insert("a");
  EXPECT_EQ(FaultNumber([&] {
              RecordPtr dup(TreeRecord::Make(K("a"), 1));
              t.tree.Insert(dup.get(), nullptr);
            }),
            kFaultDuplicateKey);
  EXPECT_EQ(t.Keys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(t.tree.Valid());
}

TEST(InPageTreeTest, RemovingARecordOfAnotherTreeIsTheNotInPageFault) {
  TreeFixture t;
  t.Insert("a");
  TreeFixture other;
  TreeRecord* foreign = other.Insert("a");  // equal key, other tree
  try {
    t.tree.Remove(foreign);
    FAIL() << "no fault";
  } catch (const EngineFault& e) {
    EXPECT_EQ(e.number(), kFaultNotInPage);
  }
  EXPECT_EQ(t.tree.size(), 1u);
}

TEST(InPageTreeTest, DecodedPagesGetAPerfectlyBalancedTree) {
  for (size_t n : {1u, 2u, 6u, 7u, 100u, 1023u}) {
    std::vector<TreeRecord*> records;
    for (size_t i = 0; i < n; ++i) {
      char key[24];
      snprintf(key, sizeof key, "%05zu", i);
      records.push_back(TreeRecord::Make(K(key), 5));
    }
    TreeFixture t;
    t.tree.BuildBalanced(records, nullptr);
    EXPECT_TRUE(t.tree.Valid());
    EXPECT_EQ(t.tree.size(), n);
    EXPECT_EQ(t.tree.root(), records[n / 2]) << n;  // first n/2 go left
    EXPECT_EQ(t.tree.Height(), static_cast<size_t>(std::floor(std::log2(n))) + 1) << n;
  }
}

TEST(InPageTreeTest, RemovalTakesTheNeighbourFromTheLargerSide) {
  // Six records: root "3" with {0,1,2} left and {4,5} right.
  std::vector<TreeRecord*> records;
  for (char c = '0'; c < '6'; ++c) records.push_back(TreeRecord::Make(K(std::string(1, c)), 1));
  TreeFixture t;
  t.tree.BuildBalanced(records, nullptr);
  ASSERT_EQ(KeyOf(t.tree.root()), "3");
  t.Remove(t.tree.root());
  EXPECT_EQ(KeyOf(t.tree.root()), "2");  // predecessor: the left side was larger
  t.Remove(t.tree.root());               // now {0,1} and {4,5}: equal, successor
  EXPECT_EQ(KeyOf(t.tree.root()), "4");
  EXPECT_TRUE(t.tree.Valid());
  EXPECT_EQ(t.Keys(), (std::vector<std::string>{"0", "1", "4", "5"}));
}

// Insertion order must not matter for the height: appends in key order (the
// common case), reverse order, alternating ends and random order.
TEST(InPageTreeTest, InsertionKeepsTheHeightLogarithmic) {
  const size_t n = 3000;
  std::vector<std::vector<size_t>> orders(4);
  for (size_t i = 0; i < n; ++i) orders[0].push_back(i);
  orders[1].assign(orders[0].rbegin(), orders[0].rend());
  for (size_t i = 0; i < n / 2; ++i) {
    orders[2].push_back(i);
    orders[2].push_back(n - 1 - i);
  }
  orders[3] = orders[0];
  std::shuffle(orders[3].begin(), orders[3].end(), std::mt19937(7));
  const size_t bound = 2 * static_cast<size_t>(std::ceil(std::log2(n + 1)));
  for (size_t o = 0; o < orders.size(); ++o) {
    TreeFixture t;
    for (size_t i : orders[o]) {
      char key[24];
      snprintf(key, sizeof key, "%05zu", i);
      t.Insert(key);
    }
    EXPECT_TRUE(t.tree.Valid()) << o;
    EXPECT_EQ(t.tree.size(), n);
    EXPECT_LE(t.tree.Height(), bound) << "order " << o;
  }
}

// Searches, insertions and removals against a std::set, with the tree's links
// and sizes checked after every change.
TEST(InPageTreeTest, RandomChangesMatchAnOrderedSet) {
  std::mt19937 rng(99);
  TreeFixture t;
  std::set<std::string> model;
  auto random_key = [&] {
    std::string k(rng() % 4, 'a');
    for (char& c : k) c = static_cast<char>('a' + rng() % 3);
    return k;
  };
  for (int step = 0; step < 3000; ++step) {
    const std::string k = random_key();
    if (rng() % 3 != 0) {
      if (model.insert(k).second) {
        t.Insert(k);
      }
    } else if (TreeRecord* r = t.tree.LastAtMost(K(k)); r != nullptr && KeyOf(r) == k) {
      model.erase(k);
      t.Remove(r);
    }
    ASSERT_TRUE(t.tree.Valid());
    ASSERT_EQ(t.tree.size(), model.size());
    const std::string probe = random_key();
    auto above = model.upper_bound(probe);
    auto at_most = above == model.begin() ? model.end() : std::prev(above);
    auto lower = model.lower_bound(probe);
    auto below = lower == model.begin() ? model.end() : std::prev(lower);
    EXPECT_EQ(KeyOf(t.tree.FirstAbove(K(probe))), above == model.end() ? "<none>" : *above);
    EXPECT_EQ(KeyOf(t.tree.LastAtMost(K(probe))), at_most == model.end() ? "<none>" : *at_most);
    EXPECT_EQ(KeyOf(t.tree.LastBelow(K(probe))), below == model.end() ? "<none>" : *below);
  }
  std::vector<std::string> walked_back;
  for (TreeRecord* r = t.tree.Last(); r != nullptr; r = InPageTree::Prev(r)) walked_back.push_back(KeyOf(r));
  EXPECT_EQ(walked_back, std::vector<std::string>(model.rbegin(), model.rend()));
}

TEST(InPageTreeTest, SplitAtRootSeparatesTheHalves) {
  TreeFixture t;
  for (char c = 'a'; c <= 'k'; ++c) t.Insert(std::string(1, c));
  const std::string root_key = KeyOf(t.tree.root());
  TreeFixture right;
  RecordPtr split(t.tree.SplitAtRoot(&right.tree, nullptr));
  EXPECT_EQ(KeyOf(split.get()), root_key);
  EXPECT_TRUE(t.tree.Valid());
  EXPECT_TRUE(right.tree.Valid());
  EXPECT_EQ(t.tree.size() + right.tree.size(), 10u);
  EXPECT_LT(KeyOf(t.tree.Last()), root_key);
  EXPECT_GT(KeyOf(right.tree.First()), root_key);
}


// The sum SetPage reports, by a walk of the tree's own records.
size_t WalkedSum(const InPageTree& tree, size_t extra) {
  size_t sum = 0;
  tree.ForEach([&](TreeRecord* r) { sum += r->length() + extra; });
  return sum;
}

TEST(InPageTreeTest, SetPageSumsFollowInsertionsRemovalsSplitsAndMoves) {
  // Page identities only; the tree never dereferences them.
  auto* page_a = reinterpret_cast<CachedPage*>(uintptr_t{0x1000});
  auto* page_b = reinterpret_cast<CachedPage*>(uintptr_t{0x2000});
  std::mt19937 rng(11);
  TreeFixture left, right, moved;
  std::vector<TreeRecord*> live;
  for (int i = 0; i < 300; ++i) {
    const std::string key = "k" + std::to_string(rng() % 100000) + std::string(rng() % 40, 'x');
    TreeRecord* same = left.tree.LastAtMost(K(key));
    if (same != nullptr && KeyOf(same) == key) continue;
    RecordPtr r(TreeRecord::Make(K(key), key.size()));
    left.tree.Insert(r.get(), page_a);
    live.push_back(r.release());
    if (i % 5 == 0) {
      const size_t at = rng() % live.size();
      left.Remove(live[at]);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ASSERT_EQ(left.tree.SetPage(page_a, 5), WalkedSum(left.tree, 5)) << i;
  }
  // The split walks only the right part; the sums of both parts stay known.
  TreeRecord* split = left.tree.SplitAtRoot(&right.tree, page_b);
  ASSERT_NE(split, nullptr);
  right.tree.ForEach([&](TreeRecord* r) { EXPECT_EQ(r->page(), page_b); });
  left.tree.ForEach([&](TreeRecord* r) { EXPECT_EQ(r->page(), page_a); });
  right.tree.Insert(split, page_b);
  EXPECT_EQ(left.tree.SetPage(page_a, 9), WalkedSum(left.tree, 9));
  EXPECT_EQ(right.tree.SetPage(page_b, 9), WalkedSum(right.tree, 9));
  moved.tree.TakeAll(&left.tree);
  EXPECT_EQ(left.tree.SetPage(page_a, 5), 0u);
  EXPECT_EQ(moved.tree.SetPage(page_b, 5), WalkedSum(moved.tree, 5));
  moved.tree.ForEach([&](TreeRecord* r) { EXPECT_EQ(r->page(), page_b); });
}

struct ArenaOptions {
  bool linked = false;      // built with their links behind them
  uint16_t key_length = 4;  // 4: "r000"; 24: the whole record is the key
  uint8_t level = 0;        // 1: an index page, record i naming child 1000 + i
};

// Records of a decoded page: `n` records "r000".."r<n-1>" with 20 bytes
// after the number (data, or more key).
std::vector<TreeRecord*> ArenaRecords(size_t n, DecodedPage* decoded, ArenaOptions options = {}) {
  std::vector<std::string> bytes;
  std::vector<RecordView> views;
  for (size_t i = 0; i < n; ++i) {
    char key[24];
    snprintf(key, sizeof key, "r%03zu", i);
    bytes.push_back(std::string(key) + std::string(20, static_cast<char>('a' + i % 26)));
  }
  for (size_t i = 0; i < n; ++i) {
    const uint16_t length =
        options.level > 0 ? options.key_length : static_cast<uint16_t>(bytes[i].size());
    views.push_back({reinterpret_cast<const uint8_t*>(bytes[i].data()), length, options.key_length,
                     options.level > 0 ? static_cast<uint32_t>(1000 + i) : 0});
  }
  std::vector<uint8_t> image;
  EncodePage(views, options.level, 60000, &image);
  DecodePage(image.data(), image.size(), static_cast<int>(image.size() / 256), decoded);
  std::vector<TreeRecord*> records;
  RecordArena::Build(decoded, &records, options.linked);
  return records;
}

TEST(InPageTreeTest, ArenaRecordsOwnTheirBytesAndOutliveTheirFirstTree) {
  DecodedPage decoded;
  std::vector<TreeRecord*> records = ArenaRecords(50, &decoded);
  ASSERT_EQ(records.size(), 50u);
  auto* page_a = reinterpret_cast<CachedPage*>(uintptr_t{0x1000});
  auto* page_b = reinterpret_cast<CachedPage*>(uintptr_t{0x2000});
  InPageTree first;
  first.BuildBalanced(records, page_a);
  // The decoder's buffers are reused: the records keep their own copy.
  for (TreeRecord* r : ArenaRecords(3, &decoded)) TreeRecord::Free(r);
  EXPECT_EQ(KeyOf(first.First()), "r000");
  EXPECT_EQ(KeyOf(first.Last()), "r049");
  TreeRecord* kept = records[17];
  first.Remove(kept);
  TreeFixture second;
  second.tree.Insert(kept, page_b);
  first.FreeAll();
  EXPECT_TRUE(first.empty());
  // The moved record's arena stays alive while the record does.
  EXPECT_EQ(std::string(kept->bytes().begin(), kept->bytes().end()),
            "r017" + std::string(20, 'r'));
}

TEST(InPageTreeTest, FreeAllReleasesMixedAndWholeArenaTrees) {
  // Run under the address sanitizer, a double free or leak here fails.
  for (bool mixed : {false, true}) {
    DecodedPage decoded;
    std::vector<TreeRecord*> records = ArenaRecords(40, &decoded);
    InPageTree tree;
    tree.BuildBalanced(records, nullptr);
    if (mixed) {
      tree.Insert(TreeRecord::Make(K("s-made"), 6), nullptr);
      TreeRecord* gone = records[3];
      tree.Remove(gone);
      TreeRecord::Free(gone);
    }
    EXPECT_EQ(tree.size(), 40u);
    tree.FreeAll();
    EXPECT_TRUE(tree.empty());
    EXPECT_EQ(tree.SetPage(nullptr, 5), 0u);
  }
}

// A flat page (a decoded page before its first change) answers every search
// and step as the perfectly balanced tree of the same records (here decoded
// with their links behind them) does, and its first change links it into
// exactly that tree: the two stay alike through the same insertion, removal
// and split.
TEST(InPageTreeTest, FlatPagesSearchAndChangeAsTheirBalancedTree) {
  auto shape = [](const InPageTree& t) {
    std::vector<uint16_t> s;
    t.Shape(&s);
    return s;
  };
  auto keys = [](const InPageTree& t) {
    std::vector<std::string> k;
    t.ForEach([&](TreeRecord* r) { k.push_back(KeyOf(r)); });
    return k;
  };
  enum class Change { kInsert, kRemove, kSplit };
  // Short keys are ordered by their digits alone; long ones need their bytes
  // where digits tie.
  for (uint16_t key_length : {4, 24})
  for (size_t n : {1u, 2u, 7u, 56u, 300u}) {
    for (Change change : {Change::kInsert, Change::kRemove, Change::kSplit}) {
      SCOPED_TRACE(testing::Message() << n << " records, keys of " << key_length << " bytes, change "
                                      << static_cast<int>(change));
      DecodedPage decoded_flat;
      DecodedPage decoded_tree;
      std::vector<TreeRecord*> flat_records =
          ArenaRecords(n, &decoded_flat, {.key_length = key_length});
      std::vector<TreeRecord*> tree_records =
          ArenaRecords(n, &decoded_tree, {.linked = true, .key_length = key_length});
      InPageTree flat;
      InPageTree tree;
      flat.BuildFlat(flat_records, nullptr);
      tree.BuildBalanced(tree_records, nullptr);
      ASSERT_TRUE(flat.flat());
      ASSERT_FALSE(tree.flat());
      EXPECT_TRUE(flat.Valid());
      EXPECT_EQ(flat.size(), n);
      EXPECT_EQ(flat.Height(), tree.Height());
      EXPECT_EQ(KeyOf(flat.root()), KeyOf(tree.root()));
      EXPECT_EQ(shape(flat), shape(tree));
      EXPECT_EQ(flat.RecordFootprint(), sizeof(TreeRecord) + sizeof(uint64_t));

      // Below, inside and above the prefix all keys of the page share; every
      // key, and keys just beside it: longer by a byte, by zero bytes, by
      // more than a digit holds.
      std::vector<std::string> probes = {"", "q", "r", "r0", "r05", "r1", "r\xff", "z"};
      for (TreeRecord* r : tree_records) {
        const std::string key = KeyOf(r);
        for (const std::string& tail :
             {std::string(), std::string("5"), std::string(1, '\0'), std::string(9, '\0'),
              std::string("a"), std::string(12, 'z')}) {
          probes.push_back(key + tail);
        }
        probes.push_back(key.substr(0, key.size() - 1));
      }
      for (const std::string& p : probes) {
        EXPECT_EQ(KeyOf(flat.LastAtMost(K(p))), KeyOf(tree.LastAtMost(K(p)))) << p;
        EXPECT_EQ(KeyOf(flat.LastBelow(K(p))), KeyOf(tree.LastBelow(K(p)))) << p;
        EXPECT_EQ(KeyOf(flat.FirstAbove(K(p))), KeyOf(tree.FirstAbove(K(p)))) << p;
      }
      EXPECT_EQ(keys(flat), keys(tree));
      std::vector<std::string> backwards;
      for (TreeRecord* r = flat.Last(); r != nullptr; r = InPageTree::Prev(r)) {
        backwards.push_back(KeyOf(r));
      }
      std::reverse(backwards.begin(), backwards.end());
      EXPECT_EQ(backwards, keys(tree));

      InPageTree flat_right;
      InPageTree tree_right;
      switch (change) {
        case Change::kInsert:
          flat.Insert(TreeRecord::Make(K("r0105"), 5), nullptr);
          tree.Insert(TreeRecord::Make(K("r0105"), 5), nullptr);
          break;
        case Change::kRemove: {
          TreeRecord* a = flat.LastAtMost(K("r001"));
          TreeRecord* b = tree.LastAtMost(K("r001"));
          flat.Remove(a);
          tree.Remove(b);
          TreeRecord::Free(a);
          TreeRecord::Free(b);
          break;
        }
        case Change::kSplit:
          TreeRecord::Free(flat.SplitAtRoot(&flat_right, nullptr));
          TreeRecord::Free(tree.SplitAtRoot(&tree_right, nullptr));
          EXPECT_EQ(keys(flat_right), keys(tree_right));
          EXPECT_EQ(shape(flat_right), shape(tree_right));
          break;
      }
      EXPECT_FALSE(flat.flat());
      EXPECT_TRUE(flat.Valid());
      EXPECT_EQ(keys(flat), keys(tree));
      EXPECT_EQ(shape(flat), shape(tree));
      EXPECT_EQ(flat.RecordFootprint(), sizeof(TreeRecord) + sizeof(TreeLinks));
      flat_right.FreeAll();
      tree_right.FreeAll();
      flat.FreeAll();
      tree.FreeAll();
    }
  }
}

// Records handed out of a flat page are free records like any other: they
// can be linked into trees one by one, and their arena lives while any of
// them does.
TEST(InPageTreeTest, RecordsReleasedFromAFlatPageLinkIntoOtherTrees) {
  DecodedPage decoded;
  std::vector<TreeRecord*> records = ArenaRecords(12, &decoded);
  InPageTree flat;
  flat.BuildFlat(records, nullptr);
  std::vector<TreeRecord*> released;
  flat.ReleaseAll(&released);
  EXPECT_TRUE(flat.empty());
  ASSERT_EQ(released, records);
  TreeFixture odd;
  for (size_t i = 1; i < released.size(); i += 2) odd.tree.Insert(released[i], nullptr);
  for (size_t i = 0; i < released.size(); i += 2) TreeRecord::Free(released[i]);
  EXPECT_TRUE(odd.tree.Valid());
  EXPECT_EQ(odd.Keys(), (std::vector<std::string>{"r001", "r003", "r005", "r007", "r009", "r011"}));
}

// Only a whole arena, not linked yet, can be a flat page.
TEST(InPageTreeTest, AFlatPageIsAWholeUnlinkedArena) {
  DecodedPage decoded;
  std::vector<TreeRecord*> records = ArenaRecords(5, &decoded);
  std::vector<TreeRecord*> part(records.begin() + 1, records.end());
  InPageTree tree;
  EXPECT_EQ(FaultNumber([&] { tree.BuildFlat(part, nullptr); }), kFaultNotInPage);
  std::vector<TreeRecord*> made = {TreeRecord::Make(K("a"), 1)};
  EXPECT_EQ(FaultNumber([&] { tree.BuildFlat(made, nullptr); }), kFaultNotInPage);
  TreeRecord::Free(made.front());
  tree.BuildBalanced(records, nullptr);  // links the arena
  InPageTree other;
  std::vector<TreeRecord*> again;
  tree.ReleaseAll(&again);
  EXPECT_EQ(FaultNumber([&] { other.BuildFlat(again, nullptr); }), kFaultNotInPage);
  for (TreeRecord* r : again) TreeRecord::Free(r);
}

// A flat index page names the child of a key from its child array, as the
// separator a search of its tree finds names it, and a child number changed
// on a separator is what the array gives from then on.
TEST(InPageTreeTest, FlatIndexPagesNameTheChildTheirSeparatorNames) {
  for (uint16_t key_length : {4, 24}) {
    SCOPED_TRACE(key_length);
    DecodedPage decoded_flat;
    DecodedPage decoded_tree;
    std::vector<TreeRecord*> flat_records =
        ArenaRecords(40, &decoded_flat, {.key_length = key_length, .level = 1});
    std::vector<TreeRecord*> tree_records =
        ArenaRecords(40, &decoded_tree, {.linked = true, .key_length = key_length, .level = 1});
    InPageTree flat;
    InPageTree tree;
    flat.BuildFlat(flat_records, nullptr);
    tree.BuildBalanced(tree_records, nullptr);
    flat_records[7]->set_child(77);
    tree_records[7]->set_child(77);
    EXPECT_EQ(flat.FirstChild(), 1000);
    EXPECT_EQ(tree.FirstChild(), 1000);
    for (const std::string& p : {std::string(""), std::string("r"), std::string("r007"),
                                 std::string("r007z"), std::string("r0075"), std::string("r039"),
                                 std::string("r04"), std::string("s")}) {
      PageNumber from_flat = -1;
      PageNumber from_tree = -1;
      const bool found_flat = flat.ChildAtMost(K(p), &from_flat);
      const bool found_tree = tree.ChildAtMost(K(p), &from_tree);
      EXPECT_EQ(found_flat, found_tree) << p;
      EXPECT_EQ(from_flat, from_tree) << p;
      const TreeRecord* at_most = tree.LastAtMost(K(p));
      EXPECT_EQ(found_tree, at_most != nullptr) << p;
      if (at_most != nullptr) {
        EXPECT_EQ(from_tree, at_most->child()) << p;
      }
    }
    PageNumber child = 0;
    ASSERT_TRUE(flat.ChildAtMost(K(KeyOf(flat_records[7])), &child));
    EXPECT_EQ(child, 77);
    flat.FreeAll();
    tree.FreeAll();
  }
}

}  // namespace
}  // namespace kv::engine
