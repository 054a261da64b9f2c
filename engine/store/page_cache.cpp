/*
 * Keeps cached pages findable by number and ordered for eviction, with byte totals that follow
 * every move. Add files a page in one hash chain and one list, clean or dirty; Touch, MarkDirty
 * and MarkClean relink it, and Drop undoes all of it. The lists run through the page's own links,
 * so a page can be in just one at a time. Evict works from the list heads and rechecks the process
 * budget after each step.
 */
#include "engine/store/page_cache.h"

#include <algorithm>

#include "engine/store/cache_budget.h"

namespace kv::engine {

namespace {

// "Near the budget": within this share of it.
constexpr size_t kNearBudgetShare = 8;

}  // namespace

PageCache::~PageCache() { DropAll(); }

CachedPage* PageCache::Find(PageNumber n) const {
  ChainEntry& memo = recent_[RecentSlot(n)];
  // Empty slots hold number 0, so the null test keeps them from answering for page 0. Pages 7 and
  // 263 share slot 7, and the later chain hit replaces the earlier.
  if (memo.page != nullptr && memo.number == n) return memo.page;
  for (const ChainEntry& e : chains_[Chain(n)]) {
    if (e.number == n) {
      memo = e;
      return e.page;
    }
  }
  return nullptr;
}

void PageCache::LinkChain(CachedPage* p) {
  chains_[Chain(p->number_)].push_back(ChainEntry{p->number_, p});
}

void PageCache::UnlinkChain(CachedPage* p) {
  ChainEntry& memo = recent_[RecentSlot(p->number_)];
  // The memo entry must go with the page, or Find would return a pointer to it after Drop deletes
  // it.
  if (memo.page == p) memo = ChainEntry{};
  std::vector<ChainEntry>& chain = chains_[Chain(p->number_)];
  for (ChainEntry& e : chain) {
    if (e.page == p) {
      e = chain.back();
      chain.pop_back();
      return;
    }
  }
}

void PageCache::Append(List* list, CachedPage* p) {
  p->list_next_ = nullptr;
  p->list_prev_ = list->tail;
  if (list->tail != nullptr) {
    list->tail->list_next_ = p;
  } else {
    list->head = p;
  }
  list->tail = p;
}

void PageCache::Remove(List* list, CachedPage* p) {
  if (p->list_prev_ != nullptr) {
    p->list_prev_->list_next_ = p->list_next_;
  } else {
    list->head = p->list_next_;
  }
  if (p->list_next_ != nullptr) {
    p->list_next_->list_prev_ = p->list_prev_;
  } else {
    list->tail = p->list_prev_;
  }
  p->list_prev_ = p->list_next_ = nullptr;
}

CachedPage* PageCache::Add(std::unique_ptr<CachedPage> page, bool dirty) {
  CachedPage* p = page.release();
  // Set before Recharge, which picks the clean or dirty total by it; with charged_ at 0 the whole
  // footprint is added.
  p->dirty_ = dirty;
  p->cache_ = this;
  p->charged_ = 0;
  Recharge(p);
  LinkChain(p);
  if (dirty) {
    Append(&dirty_, p);
    ++dirty_count_;
  } else {
    LinkClean(p);
  }
  return p;
}

void PageCache::LinkClean(CachedPage* p) {
  p->clean_list_ = ListFor(p);
  Append(&clean_[p->clean_list_], p);
  ++clean_counts_[p->clean_list_];
}

// Goes by the list recorded at linking, not by ListFor: in Evict the page has already turned
// compact while still linked among the leaves.
void PageCache::UnlinkClean(CachedPage* p) {
  Remove(&clean_[p->clean_list_], p);
  --clean_counts_[p->clean_list_];
}

void PageCache::Touch(CachedPage* p) {
  p->last_use_ = ++use_stamp_;
  if (p->dirty_) return;
  // A compact page just expanded moves to the expanded list.
  UnlinkClean(p);
  LinkClean(p);
}

void PageCache::MarkDirty(CachedPage* p) {
  if (p->dirty_) return;
  // The image a clean page was read from no longer stands for its records.
  if (!p->compact_ && p->has_image()) p->ClearImage();
  UnlinkClean(p);
  clean_bytes_ -= p->charged_;
  p->dirty_ = true;
  Append(&dirty_, p);
  ++dirty_count_;
  dirty_bytes_ += p->charged_;
}

void PageCache::MarkClean(CachedPage* p) {
  if (!p->dirty_) return;
  Remove(&dirty_, p);
  --dirty_count_;
  dirty_bytes_ -= p->charged_;
  p->dirty_ = false;
  LinkClean(p);
  clean_bytes_ += p->charged_;
}

void PageCache::Recharge(CachedPage* p) {
  const size_t now = p->Footprint();
  if (now == p->charged_) return;
  const int64_t delta = static_cast<int64_t>(now) - static_cast<int64_t>(p->charged_);
  // A negative delta wraps as size_t and the sum wraps back: a page going from 10000 to 4000 turns
  // a total of 50000 into 44000.
  BytesOf(p) += static_cast<size_t>(delta);
  CacheBudget::Process().Charge(delta);
  p->charged_ = now;
}

void PageCache::Rehash(CachedPage* p, PageNumber n) {
  // Chain and memo slot both come from number_, so unlinking has to happen under the old one.
  UnlinkChain(p);
  p->number_ = n;
  LinkChain(p);
}

void PageCache::Drop(CachedPage* p) {
  UnlinkChain(p);
  BytesOf(p) -= p->charged_;
  CacheBudget::Process().Charge(-static_cast<int64_t>(p->charged_));
  p->cache_ = nullptr;
  if (p->dirty_) {
    Remove(&dirty_, p);
    --dirty_count_;
  } else {
    UnlinkClean(p);
  }
  delete p;
}

void PageCache::DropAll() {
  for (List& list : clean_) {
    while (list.head != nullptr) Drop(list.head);
  }
  while (dirty_.head != nullptr) Drop(dirty_.head);
}

bool PageCache::KeepsCleanImages() {
  const CacheBudget& budget = CacheBudget::Process();
  return budget.used() >= budget.limit() - budget.limit() / kNearBudgetShare;
}

CachedPage* PageCache::OldestExpanded() const {
  CachedPage* leaf = clean_[kLeaves].head;
  CachedPage* index = clean_[kIndex].head;
  if (leaf == nullptr || index == nullptr) return leaf != nullptr ? leaf : index;
  // Stamps wrap: the older is the one further behind.
  return static_cast<int32_t>(index->last_use_ - leaf->last_use_) < 0 ? index : leaf;
}

void PageCache::Evict(CleanCompactor* compactor) {
  const CacheBudget& budget = CacheBudget::Process();
  while (budget.over()) {
    CachedPage* leaf = clean_[kLeaves].head;
    // A count of at least 20 also proves that leaf is not null. Only the head is tried; if it is
    // pinned or empty, the step goes on to dropping.
    if (compactor != nullptr && clean_counts_[kLeaves] >= kCleanMinimum && leaf->pins_ == 0 &&
        !leaf->records_.empty()) {
      leaf->DetachAll();  // as dropping it would: cursors keep a copy of their key
      compactor->CompactClean(leaf);
      UnlinkClean(leaf);
      LinkClean(leaf);
      continue;
    }
    if (clean_[kCompact].head != nullptr) {
      Drop(clean_[kCompact].head);
      continue;
    }
    CachedPage* oldest = OldestExpanded();
    // No compact pages are left here, so clean_count() counts expanded ones: at 20 the oldest goes
    // and 19 stay. A pinned oldest page ends the step.
    if (clean_count() < kCleanMinimum || oldest == nullptr || oldest->pins_ > 0) return;
    Drop(oldest);
  }
}

// Returns a snapshot, so a caller can run MarkClean on each page although that rewrites the list
// links.
std::vector<CachedPage*> PageCache::DirtyPages() const {
  std::vector<CachedPage*> pages;
  pages.reserve(dirty_count_);
  for (CachedPage* p = dirty_.head; p != nullptr; p = p->list_next_) pages.push_back(p);
  return pages;
}

std::vector<CachedPage*> PageCache::IdleDirtyLeaves() const {
  // Sorted as (order, page) pairs: the sort then never reaches into a page.
  struct Candidate {
    uint64_t order;  // re-expanded pages after the others, each part by last use
    CachedPage* page;
  };
  std::vector<Candidate> candidates;
  for (CachedPage* p = dirty_.head; p != nullptr; p = p->list_next_) {
    if (!p->CanCompact()) continue;
    // An expanded-again page with stamp 5 gets order 4294967301 and so sorts after any page
    // without the flag.
    candidates.push_back({(uint64_t{p->reexpanded_} << 32) | p->last_use_, p});
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.order < b.order; });
  std::vector<CachedPage*> pages;
  pages.reserve(candidates.size());
  for (const Candidate& c : candidates) pages.push_back(c.page);
  return pages;
}

}  // namespace kv::engine
