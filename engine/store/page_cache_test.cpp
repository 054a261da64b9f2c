#include "engine/store/page_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kv::engine {
namespace {

std::vector<CachedPage*> AddPages(PageCache* cache, int count, bool dirty, int first = 0) {
  std::vector<CachedPage*> pages;
  for (int i = 0; i < count; ++i) {
    CachedPage* p = cache->Add(std::make_unique<CachedPage>(first + i, 0), dirty);
    if (!dirty) cache->Touch(p);
    pages.push_back(p);
  }
  return pages;
}

TEST(PageCacheTest, FindsPagesThroughTheirChainIncludingTemporaryNumbers) {
  PageCache cache;
  AddPages(&cache, 250, false);
  CachedPage* temp = cache.Add(std::make_unique<CachedPage>(-7, 0), true);
  EXPECT_EQ(cache.Find(-7), temp);
  EXPECT_EQ(cache.Find(207)->number(), 207);
  EXPECT_EQ(cache.Find(250), nullptr);
  cache.Rehash(temp, 300);
  EXPECT_EQ(cache.Find(-7), nullptr);
  EXPECT_EQ(cache.Find(300), temp);
}

// Pages used once each, in order: the oldest go until fewer than 20 remain.
TEST(PageCacheTest, PagesUsedOnceAreEvictedDownToNineteen) {
  PageCache cache;
  auto pages = AddPages(&cache, 30, false);
  cache.Evict();
  EXPECT_EQ(cache.clean_count(), 19u);
  EXPECT_EQ(cache.Find(10), nullptr);
  EXPECT_NE(cache.Find(11), nullptr);
}

// Pages used in turn for a long time are kept: the least recent one was used
// within four times the average interval.
TEST(PageCacheTest, PagesInSteadyUseAreKept) {
  PageCache cache;
  auto pages = AddPages(&cache, 25, false);
  for (int round = 0; round < 10; ++round) {
    for (CachedPage* p : pages) cache.Touch(p);
  }
  cache.Evict();
  EXPECT_EQ(cache.clean_count(), 25u);
}

TEST(PageCacheTest, AFullCleanListIsCutBelowOneHundredWhateverTheUse) {
  PageCache cache;
  auto pages = AddPages(&cache, 150, false);
  for (int round = 0; round < 100; ++round) {
    for (CachedPage* p : pages) cache.Touch(p);
  }
  cache.Evict();
  EXPECT_EQ(cache.clean_count(), 99u);
}

TEST(PageCacheTest, DirtyAndPinnedPagesAreNeverEvicted) {
  PageCache cache;
  AddPages(&cache, 150, true);
  auto clean = AddPages(&cache, 30, false, 1000);
  {
    PagePin pin(clean[0]);  // the least recently used clean page
    cache.Evict();
    EXPECT_EQ(cache.clean_count(), 30u);
  }
  cache.Evict();
  EXPECT_EQ(cache.clean_count(), 19u);
  EXPECT_EQ(cache.dirty_count(), 150u);
  cache.MarkDirty(cache.Find(1029));
  EXPECT_EQ(cache.clean_count(), 18u);
  EXPECT_EQ(cache.dirty_count(), 151u);
}

}  // namespace
}  // namespace kv::engine
