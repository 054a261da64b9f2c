// DataLeafDirectory: the cached leaves in which a table's data records were
// found lately, by record number, so that a read by number can search its
// leaf straight away instead of descending from the root.
//
// A reading in key order reads the data records in an order of its own, a
// descent each, and every descent searches the same few index pages before
// it reaches a leaf. The directory keeps, for each run of 16 record numbers,
// up to two leaves with the range of data records each held when it was
// seen (a leaf is entered in every run its records reach); it grows with
// what it learns, up to a bound, and past the bound runs share their place. A leaf is held weakly, as a page attachment: as soon as
// its page is about to lose its records (eviction, compaction, a split, a
// deletion in it, the header check after a change by another process) the
// entry is empty.
//
// Guarantee: Find answers a record only when a cached leaf holds a record
// with exactly the key asked for, which is then the tree's one record of that
// key (records are in strict key order across the tree); otherwise it answers
// null and the caller descends. It never decides that a record is missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/store/cached_page.h"
#include "engine/store/physical_file.h"
#include "engine/store/tree_record.h"

namespace kv::engine {

class DataLeafDirectory {
 public:
  DataLeafDirectory() = default;
  DataLeafDirectory(const DataLeafDirectory&) = delete;
  DataLeafDirectory& operator=(const DataLeafDirectory&) = delete;

  // The record with `key`, the key of data record r, from a remembered leaf
  // after fetching that leaf as a descent would; null when no remembered
  // leaf holds it. The caller has run the header check (fetched the root).
  TreeRecord* Find(PhysicalFile& file, uint32_t r, KeyView key);
  // Starts loading the entry Find would look at for r into the cache; a
  // hint to the processor, nothing else.
  void Prefetch(uint32_t r) const {
    if (runs_ == 0) return;
    const Slot* run = Run(r);
    __builtin_prefetch(run);
    __builtin_prefetch(&run[1]);
  }
  // Remembers the leaf of `found`, data record r of table `table`.
  void Learn(uint32_t table, uint32_t r, const TreeRecord* found);

  // Runs of record numbers that share an entry (a leaf splits only above
  // 20 records, so a run meets at most two leaves but after deletions), and
  // the bound of entries.
  static constexpr unsigned kRunShift = 4;
  static constexpr size_t kMaxRuns = size_t{1} << 15;
  // The most runs one leaf is entered in when it is learnt.
  static constexpr uint32_t kMaxRunsPerLeaf = 8;

 private:
  // One remembered leaf: the data records first..last it held when seen
  // (0 and 0xFFFFFFFF where its records go on beyond the table's), and
  // a record number of the run it is entered in.
  class Slot final : private PageAttachment {
   public:
    Slot() = default;
    ~Slot() { Clear(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    CachedPage* page() const { return page_; }
    uint32_t first() const { return first_; }
    uint32_t last() const { return last_; }
    uint32_t seen() const { return seen_; }
    bool Covers(uint32_t r) const { return page_ != nullptr && first_ <= r && r <= last_; }
    void Set(CachedPage* page, uint32_t first, uint32_t last, uint32_t seen);
    void Clear();

   private:
    void DetachFromPage() override { Clear(); }
    // Positioned on no record: a deletion elsewhere in the page leaves it.
    const TreeRecord* AttachedRecord() const override { return nullptr; }

    CachedPage* page_ = nullptr;
    uint32_t first_ = 0;
    uint32_t last_ = 0;
    uint32_t seen_ = 0;
  };

  Slot* Run(uint32_t r) const { return &slots_[2 * ((r >> kRunShift) & (runs_ - 1))]; }
  void Place(CachedPage* leaf, uint32_t first, uint32_t last, uint32_t seen);
  void Grow();

  std::unique_ptr<Slot[]> slots_;  // two per run
  size_t runs_ = 0;                // a power of two
  size_t learnt_ = 0;              // since the last growth
};

}  // namespace kv::engine
