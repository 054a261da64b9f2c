// Compact pages of a PhysicalFile: dirty leaves that a long transaction no
// longer uses are held as their images, and every page a commit writes home
// stays cached as its image; either expands again at its next fetch.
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

// Expanded dirty leaves may take this share of the process's cache budget
// before the least recently used of them are made compact, down to half of
// it.
constexpr size_t kExpandedDirtyShare = 4;

}  // namespace

void PhysicalFile::ExpandIfCompact(CachedPage* page) {
  if (!page->compact() || placing_) return;
  // Between the two commit phases a dirty page's image is still to be
  // written home.
  page->Expand(&decoded_, &loaded_, phase1_done_ && page->dirty());
}

// Run after each operation of a transaction. The scan is amortised: it runs
// when the dirty bytes have grown by half the allowance since the last one.
void PhysicalFile::CompactIdlePages() {
  const size_t allowance = CacheBudget::Process().limit() / kExpandedDirtyShare;
  const size_t dirty = cache_.dirty_bytes();
  if (dirty < compacted_at_) compacted_at_ = 0;  // committed or discarded since
  if (dirty <= std::max(allowance, compacted_at_ + allowance / 2)) return;
  size_t expanded = 0;
  const std::vector<CachedPage*> idle = cache_.IdleDirtyLeaves(&expanded);
  for (CachedPage* page : idle) {
    if (expanded <= allowance / 2) break;
    expanded -= std::min(expanded, page->Footprint());
    EncodeRecords(page);
    page->Compact(loaded_, true);
  }
  compacted_at_ = cache_.dirty_bytes();
}

}  // namespace kv::engine
