#include "engine/table/data_leaf_directory.h"

#include <optional>

#include "engine/store/record_catalogue.h"

namespace kv::engine {

namespace {

constexpr size_t kFirstRuns = 64;

// The number of a data record of `table`, or `edge` for any other record.
uint32_t DataNumberOr(const TreeRecord* record, uint32_t table, uint32_t edge) {
  if (record == nullptr) return edge;
  const std::optional<RecordKey> parsed = ParseRecordKey(record->key());
  if (!parsed || parsed->kind != RecordKind::kDataRecord || parsed->table != table) return edge;
  return parsed->record;
}

}  // namespace

void DataLeafDirectory::Slot::Set(CachedPage* page, uint32_t first, uint32_t last,
                                  uint32_t seen) {
  if (page != page_) {
    Clear();
    page->Attach(this);
    page_ = page;
  }
  first_ = first;
  last_ = last;
  seen_ = seen;
}

void DataLeafDirectory::Slot::Clear() {
  if (page_ != nullptr) page_->Unlink(this);
  page_ = nullptr;
}

TreeRecord* DataLeafDirectory::Find(PhysicalFile& file, uint32_t r, KeyView key) {
  if (runs_ == 0) return nullptr;
  Slot* run = Run(r);
  Slot* slot = run[0].Covers(r) ? &run[0] : run[1].Covers(r) ? &run[1] : nullptr;
  if (slot == nullptr) return nullptr;
  CachedPage* leaf = slot->page();
  // Fetched as a descent would, so the cache sees it used; should the fetch
  // evict or compact it, the slot is empty by then and a descent answers.
  CachedPage* fetched = file.FetchPage(leaf->number());
  if (fetched != leaf || slot->page() != leaf || !leaf->is_leaf()) return nullptr;
  TreeRecord* found = leaf->records().LastAtMost(key);
  if (found == nullptr || found->is_sentinel() || CompareKeys(found->key(), key) != 0) {
    return nullptr;
  }
  return found;
}

void DataLeafDirectory::Learn(uint32_t table, uint32_t r, const TreeRecord* found) {
  CachedPage* leaf = found->page();
  if (leaf == nullptr || !leaf->is_leaf()) return;
  // It grows when runs share places and it has filled a quarter of its
  // places since it last grew: the table's records reach that far and are
  // read there.
  if (runs_ == 0 || ((r >> kRunShift) >= runs_ && learnt_ > runs_ / 4 && runs_ < kMaxRuns)) Grow();
  const uint32_t first = DataNumberOr(leaf->records().First(), table, 0);
  const uint32_t last = DataNumberOr(leaf->records().Last(), table, 0xFFFFFFFF);
  // Every run the leaf's records reach gets it, so that the leaf is learnt
  // once rather than once per run; where it goes on beyond the table's
  // records, only r's run.
  const uint32_t from = first == 0 ? r >> kRunShift : first >> kRunShift;
  const uint32_t to = last == 0xFFFFFFFF ? r >> kRunShift : last >> kRunShift;
  for (uint64_t run = from; run <= to && run < uint64_t{from} + kMaxRunsPerLeaf; ++run) {
    ++learnt_;
    Place(leaf, first, last, static_cast<uint32_t>(run << kRunShift));
  }
}

void DataLeafDirectory::Place(CachedPage* leaf, uint32_t first, uint32_t last, uint32_t seen) {
  Slot* run = Run(seen);
  Slot* slot = nullptr;
  if (run[0].page() == leaf || run[0].page() == nullptr) {
    slot = &run[0];
  } else if (run[1].page() == leaf || run[1].page() == nullptr) {
    slot = &run[1];
  } else {
    // Both taken by other leaves: the older goes.
    run[1].Set(run[0].page(), run[0].first(), run[0].last(), run[0].seen());
    slot = &run[0];
  }
  slot->Set(leaf, first, last, seen);
}

void DataLeafDirectory::Grow() {
  std::unique_ptr<Slot[]> old = std::move(slots_);
  const size_t old_runs = runs_;
  runs_ = old_runs == 0 ? kFirstRuns : old_runs * 2;
  slots_ = std::make_unique<Slot[]>(2 * runs_);
  learnt_ = 0;
  for (size_t i = 0; i < 2 * old_runs; ++i) {
    const Slot& s = old[i];
    if (s.page() != nullptr) Place(s.page(), s.first(), s.last(), s.seen());
  }
}

}  // namespace kv::engine
