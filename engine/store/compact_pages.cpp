// Compact pages of a PhysicalFile: every leaf a commit writes home stays
// cached as its image, clean leaves past the cache budget are held as their
// images rather than dropped (PageCache::Evict), and when a long
// transaction's dirty pages take the process past its cache budget, the
// dirty leaves it used least recently are held as their images too; each
// expands again at its next fetch. Inside a transaction a leaf that appends
// in key order have moved on from (RecordTree::InsertAppending) is held as
// its image after the operation, whatever the budget.
//
// A compact page's image is exactly the image the commit would build from
// its records (a leaf's image depends on its records, level and estimate
// only), and a compact dirty page expands into exactly the in-page tree it
// had, so where pages split, what a commit writes and every result stay as
// they would have been with the page expanded all along.
#include <algorithm>

#include "engine/store/cache_budget.h"
#include "engine/store/physical_file.h"

namespace kv::engine {

namespace {

// Past the budget, idle dirty leaves are made compact until the process is
// this share of the budget below it; the next scan waits until the dirty
// pages have grown by the same share.
constexpr size_t kCompactionShare = 4;

}  // namespace

void PhysicalFile::ExpandIfCompact(CachedPage* page) {
  if (!page->compact() || placing_) return;
  // Between the two commit phases a dirty page's image is still to be
  // written home; near the budget a clean page keeps its image until it is
  // changed, so that past the budget it is compact again without an encoding.
  const bool keep = page->dirty() ? phase1_done_ : PageCache::KeepsCleanImages();
  page->Expand(&decoded_, &loaded_, keep, modified_);
}

// Run after each operation of a transaction, when no tree operation holds a
// page. Compacting costs a page's encoding (which its commit then reuses)
// and, if the page is used again, its decoding: below the budget nothing is
// compacted, so a transaction whose pages fit pays nothing.
void PhysicalFile::CompactIdlePages() {
  CompactPassedLeaves();
  const CacheBudget& budget = CacheBudget::Process();
  const size_t limit = budget.limit();
  const size_t used = budget.used();
  const size_t dirty = cache_.dirty_bytes();
  if (dirty < compacted_at_) compacted_at_ = 0;  // committed or discarded since
  if (used <= limit || dirty <= compacted_at_ + limit / kCompactionShare) return;
  const std::vector<CachedPage*> idle = cache_.IdleDirtyLeaves();
  size_t excess = used - limit + limit / kCompactionShare;
  for (CachedPage* page : idle) {
    const size_t before = page->Footprint();
    CompactDirtyLeaf(page);
    const size_t saved = before > page->Footprint() ? before - page->Footprint() : 0;
    if (saved >= excess) break;
    excess -= saved;
  }
  compacted_at_ = cache_.dirty_bytes();
}

void PhysicalFile::NotePassedLeaf(PageNumber n) {
  if (in_transaction_) passed_leaves_.push_back(n);
}

// A leaf an append left behind is done with for the transaction: made
// compact at once, it costs its image alone, and the encoding is the one its
// commit would do (which then reuses it). Should the transaction change it
// after all, it expands into the same tree. A number that names another page
// by now (pages move when slots are released) only compacts that page early.
void PhysicalFile::CompactPassedLeaves() {
  for (const PageNumber n : passed_leaves_) {
    CachedPage* page = cache_.Find(n);
    if (page != nullptr && page->dirty() && page->CanCompact()) CompactDirtyLeaf(page);
  }
  passed_leaves_.clear();
}

void PhysicalFile::CompactDirtyLeaf(CachedPage* page) {
  EncodeRecords(page);
  page->Compact(loaded_, true);
}

}  // namespace kv::engine
