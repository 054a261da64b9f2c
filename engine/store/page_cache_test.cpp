#include "engine/store/page_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/store/cache_budget.h"
#include "engine/store/page_image.h"

namespace kv::engine {
namespace {

// Every page of these tests holds one record of 10 000 bytes, so a page is
// about 10 KiB and the process budget (at least 256 KiB) holds a few dozen.
constexpr size_t kRecordBytes = 10000;

std::unique_ptr<CachedPage> BigPage(PageNumber n) {
  auto page = std::make_unique<CachedPage>(n, 0);
  const std::vector<uint8_t> bytes(kRecordBytes, 'x');
  page->InsertRecord(TreeRecord::Make(bytes, 4));
  return page;
}

std::vector<CachedPage*> AddPages(PageCache* cache, int count, bool dirty, int first = 0) {
  std::vector<CachedPage*> pages;
  for (int i = 0; i < count; ++i) {
    CachedPage* p = cache->Add(BigPage(first + i), dirty);
    cache->Touch(p);
    pages.push_back(p);
  }
  return pages;
}

// The process budget is shared: each test sets it relative to what the
// process holds already and puts it back at the end.
class PageCacheTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = budget().limit(); }
  void TearDown() override { budget().set_limit(saved_); }
  static CacheBudget& budget() { return CacheBudget::Process(); }
  static size_t PageBytes() { return BigPage(0)->Footprint(); }
  // A budget with room for `pages` more pages beside what is used now.
  static void AllowPages(double pages) {
    budget().set_limit(budget().used() + static_cast<size_t>(pages * static_cast<double>(PageBytes())));
  }

 private:
  size_t saved_ = 0;
};

TEST_F(PageCacheTest, FindsPagesThroughTheirChainIncludingTemporaryNumbers) {
  PageCache cache;
  budget().set_limit(size_t{1} << 30);
  AddPages(&cache, 250, false);
  CachedPage* temp = cache.Add(BigPage(-7), true);
  EXPECT_EQ(cache.Find(-7), temp);
  EXPECT_EQ(cache.Find(207)->number(), 207);
  EXPECT_EQ(cache.Find(250), nullptr);
  cache.Rehash(temp, 300);
  EXPECT_EQ(cache.Find(-7), nullptr);
  EXPECT_EQ(cache.Find(300), temp);
}

TEST_F(PageCacheTest, EveryPageIsCountedInItsListAndInTheProcessBudget) {
  const size_t before = budget().used();
  {
    PageCache cache;
    auto clean = AddPages(&cache, 3, false);
    auto dirty = AddPages(&cache, 2, true, 100);
    const size_t page = PageBytes();
    EXPECT_EQ(cache.clean_bytes(), 3 * page);
    EXPECT_EQ(cache.dirty_bytes(), 2 * page);
    EXPECT_EQ(budget().used(), before + 5 * page);
    cache.MarkDirty(clean[0]);
    cache.MarkClean(dirty[0]);
    EXPECT_EQ(cache.clean_bytes(), 3 * page);
    EXPECT_EQ(cache.dirty_bytes(), 2 * page);
    // A record more on a dirty page is counted where the page is.
    dirty[1]->InsertRecord(TreeRecord::Make(std::vector<uint8_t>(500, 'y'), 4));
    EXPECT_EQ(cache.dirty_bytes(), 2 * page + dirty[1]->Footprint() - page);
    cache.Drop(clean[1]);
    EXPECT_EQ(cache.clean_bytes(), 2 * page);
  }
  EXPECT_EQ(budget().used(), before);
}

TEST_F(PageCacheTest, WithinTheBudgetNothingIsEvicted) {
  PageCache cache;
  AllowPages(40.5);
  AddPages(&cache, 40, false);
  cache.Evict();
  EXPECT_EQ(cache.clean_count(), 40u);
}

// Above the budget the least recently used pages go until the process is
// within it again; a page used again is recent again.
TEST_F(PageCacheTest, AboveTheBudgetTheLeastRecentlyUsedPagesGo) {
  PageCache cache;
  AllowPages(25.5);
  auto pages = AddPages(&cache, 30, false);
  cache.Touch(pages[0]);
  cache.Evict();
  EXPECT_EQ(cache.clean_count(), 25u);
  EXPECT_FALSE(budget().over());
  EXPECT_NE(cache.Find(0), nullptr);
  for (int gone = 1; gone <= 5; ++gone) EXPECT_EQ(cache.Find(gone), nullptr) << gone;
  EXPECT_NE(cache.Find(6), nullptr);
}

// Dirty pages count against the budget but never go; nor do pinned pages;
// and however far above the budget, 19 clean pages stay for the operation
// that just used them.
TEST_F(PageCacheTest, DirtyPagesCountButOnlyCleanUnpinnedPagesGoAndNineteenStay) {
  PageCache cache;
  AllowPages(30.5);
  AddPages(&cache, 25, false, 1000);
  AddPages(&cache, 10, true);
  CachedPage* oldest = cache.Find(1000);
  {
    PagePin pin(oldest);
    cache.Evict();
    EXPECT_EQ(cache.clean_count(), 25u);
  }
  cache.Evict();
  EXPECT_EQ(cache.clean_count(), 20u);
  EXPECT_EQ(cache.dirty_count(), 10u);
  AddPages(&cache, 20, true, 2000);
  cache.Evict();
  EXPECT_EQ(cache.clean_count(), 19u);
  EXPECT_EQ(cache.dirty_count(), 30u);
  EXPECT_TRUE(budget().over());
}

// Makes a leaf compact as a file does: its records encoded into its image.
class EncodingCompactor final : public PageCache::CleanCompactor {
 public:
  void CompactClean(CachedPage* page) override {
    std::vector<TreeRecord*> in_order;
    std::vector<RecordView> views;
    page->records().ForEach([&](TreeRecord* r) {
      in_order.push_back(r);
      views.push_back({r->bytes().data(), r->length(), r->key_length(), 0});
    });
    std::vector<uint8_t> encoded;  // with room to spare: the image keeps only its bytes
    EncodePage(views, 0, page->size_estimate(), &encoded);
    page->image().assign(encoded.begin(), encoded.end());
    page->Compact(in_order, false);
    ++compacted;
  }
  int compacted = 0;
};

// A leaf of 150 records of 40 bytes: decoded, it costs well over twice its
// image.
std::unique_ptr<CachedPage> LeafOfSmallRecords(PageNumber n, uint8_t level = 0) {
  auto page = std::make_unique<CachedPage>(n, level);
  for (int i = 0; i < 150; ++i) {
    std::vector<uint8_t> bytes(40);
    for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<uint8_t>(i * 7 + b * 13 + n);
    bytes[0] = static_cast<uint8_t>(i);
    page->InsertRecord(TreeRecord::Make(bytes, 1));
  }
  return page;
}

// With a compactor, the least recently used leaves are made compact before
// any page goes, and 19 leaves stay expanded; the pages dropped once even
// that is not enough are the compact ones, then the oldest expanded ones.
TEST_F(PageCacheTest, AboveTheBudgetLeavesAreMadeCompactBeforeAnyPageGoes) {
  PageCache cache;
  EncodingCompactor compactor;
  const size_t page_bytes = LeafOfSmallRecords(0)->Footprint();
  budget().set_limit(budget().used() + 28 * page_bytes);
  CachedPage* index = cache.Add(LeafOfSmallRecords(500, 1), false);
  cache.Touch(index);
  for (int i = 0; i < 30; ++i) cache.Touch(cache.Add(LeafOfSmallRecords(i), false));
  cache.Evict(&compactor);
  EXPECT_FALSE(budget().over());
  EXPECT_EQ(cache.clean_count(), 31u) << "no page went";
  EXPECT_GT(compactor.compacted, 2);
  EXPECT_LT(compactor.compacted, 11);
  EXPECT_EQ(cache.compact_clean_count(), static_cast<size_t>(compactor.compacted));
  EXPECT_TRUE(cache.Find(0)->compact());
  EXPECT_FALSE(cache.Find(29)->compact());
  EXPECT_FALSE(index->compact()) << "index pages are never compact";
  // Far below what the pages need: every leaf but 19 is made compact, the
  // compact pages go, then the oldest expanded page (the index page).
  budget().set_limit(budget().used() - 12 * page_bytes);
  cache.Evict(&compactor);
  EXPECT_EQ(compactor.compacted, 11);
  EXPECT_EQ(cache.compact_clean_count(), 0u);
  EXPECT_EQ(cache.Find(500), nullptr) << "the oldest expanded page";
  EXPECT_EQ(cache.clean_count(), 19u);
  EXPECT_NE(cache.Find(29), nullptr);
}

}  // namespace
}  // namespace kv::engine
