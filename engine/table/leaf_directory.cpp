#include "engine/table/leaf_directory.h"

#include <cstdint>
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

LeafDirectory::Place LeafDirectory::Place::Of(uint32_t r, const TreeRecord* found) {
  const InPageTree& records = found->page()->records();
  if (!records.flat()) return {};
  TreeRecord* const base = records.First();
  const auto at = static_cast<uint32_t>(found - base);
  const uint16_t stride = found->length();
  const intptr_t bytes = reinterpret_cast<intptr_t>(found->bytes().data()) -
                         reinterpret_cast<intptr_t>(base) - intptr_t{at} * stride;
  Place place;
  place.offset = at - r;
  place.base = base;
  if (bytes >= INT32_MIN && bytes <= INT32_MAX) {
    place.bytes = static_cast<int32_t>(bytes);
    place.stride = stride;
  }
  return place;
}

void LeafDirectory::Slot::Set(CachedPage* page, uint32_t first, uint32_t last, uint32_t seen,
                              const Place& place) {
  if (page != page_) {
    Clear();
    page->Attach(this);
    page_ = page;
  }
  first_ = first;
  last_ = last;
  seen_ = seen;
  Remember(place);
}

void LeafDirectory::Slot::Clear() {
  if (page_ != nullptr) page_->Unlink(this);
  page_ = nullptr;
  base_ = nullptr;
}

TreeRecord* LeafDirectory::Slot::AtPlace(uint32_t r) const {
  if (base_ == nullptr) return nullptr;
  // A flat page's records lie side by side from its first on: while the
  // page is flat and starts at the same record, base[i] is its record i.
  const InPageTree& records = page_->records();
  const uint32_t i = r + offset_;
  if (!records.flat() || records.First() != base_ || i >= records.size()) return nullptr;
  return base_ + i;
}

void LeafDirectory::Slot::Remember(const Place& place) {
  offset_ = place.offset;
  bytes_ = place.bytes;
  stride_ = place.stride;
  base_ = place.base;
}

TreeRecord* LeafDirectory::Find(PhysicalFile& file, uint32_t r, KeyView key) {
  if (resting_ > 0) {
    --resting_;
    return nullptr;
  }
  TreeRecord* found = Search(file, r, key);
  Judge(found != nullptr);
  return found;
}

void LeafDirectory::Judge(bool answered) {
  answered_ += answered ? 1 : 0;
  if (++finds_ < kJudgedFinds) return;
  if (answered_ * kWorthShare < finds_) resting_ = kRestingFinds;
  finds_ = answered_ = 0;
}

TreeRecord* LeafDirectory::Search(PhysicalFile& file, uint32_t r, KeyView key) {
  if (runs_ == 0) return nullptr;
  Slot* slot = Covering(r);
  if (slot == nullptr) return nullptr;
  CachedPage* leaf = slot->page();
  // The record at its place is asked for while the fetch looks the leaf up.
  slot->PrefetchRecord(r);
  // Fetched as a descent would, so the cache sees it used; should the fetch
  // evict or compact it, the slot is empty by then and a descent answers.
  CachedPage* fetched = file.FetchPage(leaf->number());
  if (fetched != leaf || slot->page() != leaf || !leaf->is_leaf()) return nullptr;
  TreeRecord* found = slot->AtPlace(r);
  if (found != nullptr && !found->is_sentinel() && CompareKeys(found->key(), key) == 0) {
    return found;
  }
  found = leaf->records().LastAtMost(key);
  if (found == nullptr || found->is_sentinel() || CompareKeys(found->key(), key) != 0) {
    return nullptr;
  }
  slot->Remember(Place::Of(r, found));
  return found;
}

void LeafDirectory::Prefetch(std::span<const uint32_t> ahead) const {
  if (runs_ == 0 || ahead.empty()) return;
  // The next record's entry was asked for by the call before, so reading it
  // here costs no wait; it gives the addresses of the leaf and the record.
  if (const Slot* slot = Covering(ahead[0])) slot->PrefetchRecord(ahead[0]);
  if (ahead.size() > 1) {
    const Slot* run = Run(ahead[1]);
    __builtin_prefetch(run);
    __builtin_prefetch(&run[1]);
  }
}

void LeafDirectory::Learn(uint32_t table, uint32_t r, const TreeRecord* found) {
  CachedPage* leaf = found->page();
  if (leaf == nullptr || !leaf->is_leaf()) return;
  LearnNumbered(DataNumberOr(leaf->records().First(), table, 0),
                DataNumberOr(leaf->records().Last(), table, 0xFFFFFFFF), r, found);
}

void LeafDirectory::LearnNumbered(uint32_t first, uint32_t last, uint32_t r,
                                  const TreeRecord* found) {
  CachedPage* leaf = found->page();
  if (leaf == nullptr || !leaf->is_leaf() || resting_ > 0) return;
  // It grows when runs share places and it has filled a quarter of its
  // places since it last grew: the table's records reach that far and are
  // read there.
  if (runs_ == 0 || ((r >> kRunShift) >= runs_ && learnt_ > runs_ / 4 && runs_ < kMaxRuns)) Grow();
  // Every run the leaf's records reach gets it, so that the leaf is learnt
  // once rather than once per run; where it goes on beyond the table's
  // records, only r's run.
  const Place place = Place::Of(r, found);
  const uint32_t from = first == 0 ? r >> kRunShift : first >> kRunShift;
  const uint32_t to = last == 0xFFFFFFFF ? r >> kRunShift : last >> kRunShift;
  for (uint64_t run = from; run <= to && run < uint64_t{from} + kMaxRunsPerLeaf; ++run) {
    ++learnt_;
    Enter(leaf, first, last, static_cast<uint32_t>(run << kRunShift), place);
  }
}

void LeafDirectory::Enter(CachedPage* leaf, uint32_t first, uint32_t last, uint32_t seen,
                          const Place& place) {
  Slot* run = Run(seen);
  Slot* slot = nullptr;
  if (run[0].page() == leaf || run[0].page() == nullptr) {
    slot = &run[0];
  } else if (run[1].page() == leaf || run[1].page() == nullptr) {
    slot = &run[1];
  } else {
    // Both taken by other leaves: the older goes.
    run[1].Set(run[0].page(), run[0].first(), run[0].last(), run[0].seen(), run[0].place());
    slot = &run[0];
  }
  slot->Set(leaf, first, last, seen, place);
}

void LeafDirectory::Grow() {
  std::unique_ptr<Slot[]> old = std::move(slots_);
  const size_t old_runs = runs_;
  runs_ = old_runs == 0 ? kFirstRuns : old_runs * 2;
  slots_ = std::make_unique<Slot[]>(2 * runs_);
  learnt_ = 0;
  for (size_t i = 0; i < 2 * old_runs; ++i) {
    const Slot& s = old[i];
    if (s.page() != nullptr) Enter(s.page(), s.first(), s.last(), s.seen(), s.place());
  }
}

}  // namespace kv::engine
