// PageCache: the cached pages of one PhysicalFile.
//
// Pages are found through 100 hash chains keyed by page number (as unsigned)
// modulo 100; each chain is a contiguous array of (number, page) entries, so
// a lookup compares numbers without touching the pages it passes. Clean
// pages are kept in least-recently-used order, in three lists (expanded
// leaves, compact pages, index pages), and may be evicted; dirty pages are
// kept in a list of their own and are never evicted: a commit that wrote
// them makes them clean again (MarkClean), and discarded changes drop them.
// Every page is counted at its footprint, in the cache's clean and dirty
// byte totals and in the process's CacheBudget. While the process is above
// its budget, the eviction step first makes the least recently used
// expanded clean leaves compact (through the file's CleanCompactor: a
// compact page costs about its size on disk, and expanding it again is
// cheaper than reading it back) but keeps kCleanMinimum - 1 of them
// expanded, so the leaves an operation just used stay as they are; then it
// drops the least recently used compact pages; only when there are none
// left, the least recently used expanded pages, never below
// kCleanMinimum - 1 of those. A cache evicts only its own pages (a file is
// used by one thread at a time, and other files may be in use by other
// threads): the pages of a file nobody uses stay until it is used again,
// changed by another process or closed. The cache owns its pages; dropping
// a page detaches its cursors and frees its records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/store/cached_page.h"

namespace kv::engine {

class PageCache {
 public:
  // Makes a clean expanded leaf compact (its records encoded into its image);
  // the page expands again exactly as a fresh read of that image would.
  class CleanCompactor {
   public:
    virtual void CompactClean(CachedPage* page) = 0;

   protected:
    ~CleanCompactor() = default;
  };

  static constexpr int kChains = 100;
  // Eviction makes leaves compact only while at least this many expanded
  // clean leaves are cached, and drops expanded pages only while at least
  // this many clean pages are.
  static constexpr size_t kCleanMinimum = 20;

  PageCache() = default;
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  CachedPage* Find(PageNumber n) const;
  // Adds a page that is not cached yet, charged at its footprint: to the most
  // recent end of the clean list, or to the dirty list.
  CachedPage* Add(std::unique_ptr<CachedPage> page, bool dirty);
  // Stamps the page as just used; moves a clean page to the most recent end.
  void Touch(CachedPage* page);
  // Moves a page from the clean list to the dirty list.
  void MarkDirty(CachedPage* page);
  // Moves a dirty page whose content is now on disk to the most recent end
  // of the clean list.
  void MarkClean(CachedPage* page);
  // Counts the page at its current footprint.
  void Recharge(CachedPage* page);
  // Files the page under a new number (the number must be free).
  void Rehash(CachedPage* page, PageNumber n);
  void Drop(CachedPage* page);
  void DropAll();
  // The eviction step, run before every fetch: while the process is above
  // its budget, makes clean leaves compact and drops clean pages (see above).
  // Without a compactor, pages are only dropped: compact ones first.
  void Evict(CleanCompactor* compactor = nullptr);

  // Whether a clean leaf keeps the image it was read or expanded from: only
  // when the process is near its budget, where it will soon be made compact
  // (keeping the image saves the encoding then); below, the image would
  // only cost memory.
  static bool KeepsCleanImages();

  // Pinned pages are not evicted while a tree operation holds them.
  static void Pin(CachedPage* page) { ++page->pins_; }
  static void Unpin(CachedPage* page) { --page->pins_; }

  size_t clean_count() const {
    return clean_counts_[kLeaves] + clean_counts_[kCompact] + clean_counts_[kIndex];
  }
  // The clean pages held compact.
  size_t compact_clean_count() const { return clean_counts_[kCompact]; }
  size_t dirty_count() const { return dirty_count_; }
  size_t clean_bytes() const { return clean_bytes_; }
  size_t dirty_bytes() const { return dirty_bytes_; }
  std::vector<CachedPage*> DirtyPages() const;
  // The dirty leaves that may be made compact (not compact yet, no
  // attachments, not pinned): least recently used first, pages that were
  // expanded again after being made compact last.
  std::vector<CachedPage*> IdleDirtyLeaves() const;

 private:
  struct List {
    CachedPage* head = nullptr;  // least recently used end
    CachedPage* tail = nullptr;  // most recently used end
  };
  struct ChainEntry {
    PageNumber number;
    CachedPage* page;
  };
  static size_t Chain(PageNumber n) { return static_cast<uint32_t>(n) % kChains; }
  void LinkChain(CachedPage* p);
  void UnlinkChain(CachedPage* p);
  static void Append(List* list, CachedPage* p);
  static void Remove(List* list, CachedPage* p);
  size_t& BytesOf(const CachedPage* p) { return p->dirty_ ? dirty_bytes_ : clean_bytes_; }
  // The clean lists: expanded leaves, compact pages, index pages.
  enum CleanList : uint8_t { kLeaves, kCompact, kIndex };
  static CleanList ListFor(const CachedPage* p) {
    return p->compact_ ? kCompact : p->is_leaf() ? kLeaves : kIndex;
  }
  void LinkClean(CachedPage* p);
  void UnlinkClean(CachedPage* p);
  // The least recently used expanded page (leaf or index page).
  CachedPage* OldestExpanded() const;

  // A direct-mapped memo of recent lookups in front of the chains: the root
  // and upper index pages are looked up at every descent. An entry names a
  // page that is in its chain; a page leaving its chain leaves the memo.
  static constexpr size_t kRecentSlots = 256;
  static size_t RecentSlot(PageNumber n) { return static_cast<uint32_t>(n) % kRecentSlots; }

  std::vector<ChainEntry> chains_[kChains];
  mutable ChainEntry recent_[kRecentSlots] = {};
  List clean_[3];  // by CleanList
  size_t clean_counts_[3] = {};
  List dirty_;
  size_t dirty_count_ = 0;
  size_t clean_bytes_ = 0;
  size_t dirty_bytes_ = 0;
  uint32_t use_stamp_ = 0;  // wraps: it only orders pages for compaction
};

// Keeps a page from being evicted for the lifetime of the pin.
class PagePin {
 public:
  explicit PagePin(CachedPage* page) : page_(page) { PageCache::Pin(page_); }
  ~PagePin() { PageCache::Unpin(page_); }
  PagePin(const PagePin&) = delete;
  PagePin& operator=(const PagePin&) = delete;
  CachedPage* get() const { return page_; }

 private:
  CachedPage* page_;
};

}  // namespace kv::engine
