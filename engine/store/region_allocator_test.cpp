#include "engine/store/region_allocator.h"
#include "engine/store/faults.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "engine/store/engine_fault.h"

namespace kv::engine {
namespace {

// A model of the pages in the file: which page (by identity) sits at which
// number. Every move must go into a slot no other page overlaps.
class ModelMover : public PageMover {
 public:

  void MovePage(PageNumber from, PageNumber to) override {
    ++moves;
    auto it = slots.find(from);
    ASSERT_NE(it, slots.end()) << "moved a page that does not exist: " << from;
    const int id = it->second.id;
    const int k = it->second.size_class;
    slots.erase(it);
    for (const auto& [n, p] : slots) {
      const bool disjoint = n + p.size_class <= to || to + k <= n;
      EXPECT_TRUE(disjoint) << "page " << id << " moved onto page " << p.id;
    }
    slots[to] = {id, k};
  }

  struct Page {
    int id;
    int size_class;
  };
  std::map<PageNumber, Page> slots;
  int moves = 0;
};

class RegionAllocatorTest : public ::testing::Test {
 protected:
  RegionAllocatorTest() : header_(NewFileHeader()), alloc_(&header_, &mover_) {}

  int Add(int k) {
    const PageNumber n = alloc_.Grow(k);
    const int id = next_id_++;
    EXPECT_EQ(mover_.slots.count(n), 0u);
    mover_.slots[n] = {id, k};
    return id;
  }

  void Remove(PageNumber n) {
    mover_.slots.erase(n);
    alloc_.Free(n);
  }

  // Every modelled page lies in the region of its class and every region slot
  // holds a page.
  void CheckConsistent() {
    ASSERT_TRUE(RegionsWellFormed(header_));
    EXPECT_EQ(header_.regionStart[1], 0u);
    size_t slots = 0;
    for (int c = 1; c <= kSizeClasses; ++c) slots += alloc_.PageCount(c);
    EXPECT_EQ(slots, mover_.slots.size());
    for (const auto& [n, p] : mover_.slots) {
      EXPECT_EQ(alloc_.SizeClassOf(n), p.size_class) << "page " << p.id << " at " << n;
    }
  }

  FileHeader header_;
  ModelMover mover_;
  RegionAllocator alloc_;
  int next_id_ = 0;
};

TEST_F(RegionAllocatorTest, FirstPageOfNewFileShiftsHigherRegionsUp) {
  Add(4);
  EXPECT_EQ(mover_.slots.begin()->first, 0);
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(header_.regionStart[c], 0u) << c;
  EXPECT_EQ(header_.regionEnd[4], 4u);
  for (int c = 5; c <= kSizeClasses; ++c) {
    EXPECT_EQ(header_.regionStart[c], 4u) << c;
    EXPECT_EQ(header_.regionEnd[c], 4u) << c;
  }
  EXPECT_EQ(EndOfData(header_), 4u * 256 + 512);
  CheckConsistent();
}

TEST_F(RegionAllocatorTest, GrowingALowRegionMovesOnePageOfTheRegionAbove) {
  Add(1);
  Add(3);
  Add(3);
  Add(3);
  const int moves_before = mover_.moves;
  Add(1);  // region 3 moves its first page to its end: one move
  EXPECT_EQ(mover_.moves - moves_before, 1);
  EXPECT_EQ(header_.regionEnd[1], 2u);
  EXPECT_EQ(header_.regionStart[3], 4u);
  CheckConsistent();
}

TEST_F(RegionAllocatorTest, GrowUsesTheGapBelowARegion) {
  Add(1);
  Add(1);
  Add(1);
  Add(2);
  Remove(0);
  Remove(0);  // region 1 now [0,1), gap of two units below region 2
  const int moves_before = mover_.moves;
  Add(2);
  EXPECT_EQ(mover_.moves, moves_before);  // the gap takes the page as it is
  EXPECT_EQ(header_.regionStart[2], 1u);
  CheckConsistent();
}

TEST_F(RegionAllocatorTest, TakeFromBelowMovesLowerRegionsDown) {
  // Region 1 holds pages 0..1, then a gap of 4, region 2 two pages, region 5 one.
  Add(1);
  Add(1);
  Add(1);
  Add(1);
  Add(1);
  Add(1);
  Add(2);
  Add(2);
  Add(5);
  for (int i = 0; i < 4; ++i) Remove(2);
  ASSERT_EQ(header_.regionEnd[1], 2u);
  ASSERT_EQ(header_.regionStart[2], 6u);
  // A gap of 3 between regions 2 and 3 needs two pages of region 2 moved down.
  EXPECT_TRUE(alloc_.TakeFromBelow(2, 3));
  EXPECT_EQ(header_.regionStart[2], 2u);
  EXPECT_GE(header_.regionStart[3] - header_.regionEnd[2], 3u);
  CheckConsistent();
  EXPECT_FALSE(alloc_.TakeFromBelow(2, 100));
  EXPECT_FALSE(alloc_.TakeFromBelow(0, 1));
}

TEST_F(RegionAllocatorTest, FreeMovesTheLastPageIntoTheSlot) {
  const int a = Add(2);
  Add(2);
  const int c = Add(2);
  Remove(0);  // page a leaves; page c (the last) takes slot 0
  EXPECT_EQ(mover_.slots.at(0).id, c);
  EXPECT_EQ(header_.regionEnd[2], 4u);
  EXPECT_NE(mover_.slots.at(0).id, a);
  CheckConsistent();
  EXPECT_THROW(alloc_.Free(1), EngineFault);  // not a page start
}

TEST_F(RegionAllocatorTest, MakeRoomAboveRefusesANeedLargerThanTheClass) {
  try {
    alloc_.MakeRoomAbove(2, 3);
    FAIL() << "no fault";
  } catch (const EngineFault& f) {
    EXPECT_EQ(f.number(), kFaultRegions);
  }
}

TEST_F(RegionAllocatorTest, CompactClosesGapsAndShrinksTheEndOfData) {
  for (int i = 0; i < 4; ++i) Add(1);
  for (int i = 0; i < 3; ++i) Add(3);
  Add(7);
  const uint64_t end_before = EndOfData(header_);
  Remove(0);
  Remove(0);
  Remove(0);  // region 1 holds one page: a gap of 3 below region 3
  alloc_.Compact();
  CheckConsistent();
  EXPECT_EQ(header_.regionStart[3], 1u);
  EXPECT_EQ(header_.regionStart[7], header_.regionEnd[6]);
  EXPECT_EQ(EndOfData(header_), end_before - 3 * 256);
}

// Random workloads against the model: the regions stay well formed, every
// page stays in its class's region, and no page is lost or duplicated.
TEST_F(RegionAllocatorTest, RandomWorkloadsKeepEveryPageInItsRegion) {
  std::mt19937 rng(12345);
  for (int step = 0; step < 4000; ++step) {
    const int op = static_cast<int>(rng() % 10);
    if (op < 6 || mover_.slots.empty()) {
      Add(1 + static_cast<int>(rng() % (rng() % 4 == 0 ? 59 : 6)));
    } else if (op < 9) {
      auto it = mover_.slots.begin();
      std::advance(it, rng() % mover_.slots.size());
      Remove(it->first);
    } else {
      alloc_.Compact();
    }
    if (HasFatalFailure()) return;
    if (step % 50 == 0) CheckConsistent();
  }
  CheckConsistent();
}

TEST(RegionsWellFormedTest, RejectsOverlapsPartialPagesAndEntryZero) {
  struct Case {
    const char* name;
    void (*change)(FileHeader*);
  };
  const Case cases[] = {
      {"entry 0 used", [](FileHeader* h) { h->regionEnd[0] = 1; }},
      {"partial page", [](FileHeader* h) { h->regionEnd[4] = 3; }},
      {"end before start", [](FileHeader* h) { h->regionStart[4] = 4; h->regionEnd[4] = 0; }},
      {"overlap", [](FileHeader* h) { h->regionStart[5] = 2; }},
      {"beyond 32-bit offsets", [](FileHeader* h) {
         for (int c = 5; c <= kSizeClasses; ++c) h->regionStart[c] = h->regionEnd[c] = 0x01000000;
         h->regionEnd[59] = 0x01000000 + 59 * 2000;
       }},
  };
  FileHeader good = NewFileHeader();
  for (int c = 1; c <= kSizeClasses; ++c) good.regionStart[c] = good.regionEnd[c] = c >= 5 ? 4 : 0;
  good.regionEnd[4] = 4;
  ASSERT_TRUE(RegionsWellFormed(good));
  for (const Case& c : cases) {
    FileHeader h = good;
    c.change(&h);
    EXPECT_FALSE(RegionsWellFormed(h)) << c.name;
  }
}

}  // namespace
}  // namespace kv::engine
