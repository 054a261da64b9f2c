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

DataLeafDirectory::Place DataLeafDirectory::Place::Of(uint32_t r, const TreeRecord* found) {
  const InPageTree& records = found->page()->records();
  if (!records.flat()) return {};
  TreeRecord* const base = records.First();
  const auto at = static_cast<uint32_t>(found - base);
  return {base, static_cast<uint32_t>(records.size()), at - r};
}

void DataLeafDirectory::Slot::Set(CachedPage* page, uint32_t first, uint32_t last,
                                  uint32_t seen, const Place& place) {
  if (page != page_) {
    Clear();
    page->Attach(this);
    page_ = page;
  }
  first_ = first;
  last_ = last;
  seen_ = seen;
  place_ = place;
}

void DataLeafDirectory::Slot::Clear() {
  if (page_ != nullptr) page_->Unlink(this);
  page_ = nullptr;
  place_ = {};
}

TreeRecord* DataLeafDirectory::Slot::AtPlace(uint32_t r) const {
  const uint32_t i = r + place_.offset;
  if (place_.base == nullptr || i >= place_.count) return nullptr;
  // A flat page's records lie side by side from its first on; the same
  // first record and as many records mean the same array as when learnt.
  const InPageTree& records = page_->records();
  if (!records.flat() || records.First() != place_.base || records.size() != place_.count) {
    return nullptr;
  }
  return place_.base + i;
}

void DataLeafDirectory::Slot::Relearn(uint32_t r, const TreeRecord* found) {
  place_ = Place::Of(r, found);
}

TreeRecord* DataLeafDirectory::Find(PhysicalFile& file, uint32_t r, KeyView key) {
  if (runs_ == 0) return nullptr;
  Slot* slot = Covering(r);
  if (slot == nullptr) return nullptr;
  CachedPage* leaf = slot->page();
  // The record at its place is asked for while the fetch looks the leaf up.
  if (const TreeRecord* guess = slot->Guess(r)) __builtin_prefetch(guess);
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
  slot->Relearn(r, found);
  return found;
}

void DataLeafDirectory::Prefetch(std::span<const uint32_t> ahead) const {
  if (runs_ == 0 || ahead.empty()) return;
  // The next record: its entry, its leaf and its record were asked for by
  // the calls before, so reading them here costs no wait.
  if (const Slot* slot = Covering(ahead[0])) {
    if (const TreeRecord* next = slot->AtPlace(ahead[0])) {
      const uint8_t* bytes = next->bytes().data();
      __builtin_prefetch(bytes);
      __builtin_prefetch(bytes + 64);
    }
  }
  if (ahead.size() > 1) {
    if (const Slot* slot = Covering(ahead[1])) {
      __builtin_prefetch(slot->page());
      if (const TreeRecord* guess = slot->Guess(ahead[1])) __builtin_prefetch(guess);
    }
  }
  if (ahead.size() > 2) {
    const Slot* run = Run(ahead[2]);
    __builtin_prefetch(run);
    __builtin_prefetch(&run[1]);
  }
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
  const Place place = Place::Of(r, found);
  const uint32_t from = first == 0 ? r >> kRunShift : first >> kRunShift;
  const uint32_t to = last == 0xFFFFFFFF ? r >> kRunShift : last >> kRunShift;
  for (uint64_t run = from; run <= to && run < uint64_t{from} + kMaxRunsPerLeaf; ++run) {
    ++learnt_;
    Enter(leaf, first, last, static_cast<uint32_t>(run << kRunShift), place);
  }
}

void DataLeafDirectory::Enter(CachedPage* leaf, uint32_t first, uint32_t last, uint32_t seen,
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

void DataLeafDirectory::Grow() {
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
