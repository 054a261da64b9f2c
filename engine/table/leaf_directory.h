// LeafDirectory: the cached leaves in which a reader found records lately,
// by a 32-bit number of the records, so that the next read of a record near
// them can search its leaf straight away instead of descending from the root.
//
// A table keeps one for its data records, numbered by record number; a key
// set keeps one for each unique key whose entries it reads by value,
// numbered by the four key bytes after the table and key number (a number
// key's value). Reads at random descend through the same few index pages
// before they reach a leaf, and a reading in key order reads the data
// records in an order of its own. The directory keeps, for each run of 16
// numbers, up to two leaves with the range of numbers each held when it was
// seen (a leaf is entered in every run its records reach); it grows with
// what it learns, up to a bound, and past the bound runs share their place.
// A leaf is held weakly, as a page attachment: as soon as its page is about
// to lose its records (eviction, compaction, a split, a deletion in it, the
// header check after a change by another process) the entry is empty. The
// numbers need not be unique or follow the key order: a number that
// misleads costs a search of a leaf, never a result.
//
// An entry also remembers where in its leaf the record it was learnt from
// lay, as an offset from record numbers to places in the leaf's flat record
// array: the records of a leaf are mostly numbered without gaps, so the
// record looked for is usually the one at that place and its key is compared
// before any search. The entry also knows where the records' bytes lie (a
// leaf of one table's data records holds records of one length), so that a
// reading that knows which records come next asks for the leaf, the record
// and its bytes from the entry alone, a step ahead (Prefetch).
//
// Guarantee: Find answers a record only when a cached leaf holds a record
// with exactly the key asked for, which is then the tree's one record of that
// key (records are in strict key order across the tree); otherwise it answers
// null and the caller descends. It never decides that a record is missing. A
// remembered place is used only while the leaf is still flat over the same
// records and the place lies inside it; a record found there answers only
// when its key is the one asked for, else the leaf is searched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/store/cached_page.h"
#include "engine/store/physical_file.h"
#include "engine/store/tree_record.h"

namespace kv::engine {

class LeafDirectory {
 public:
  LeafDirectory() = default;
  LeafDirectory(const LeafDirectory&) = delete;
  LeafDirectory& operator=(const LeafDirectory&) = delete;

  // The record with `key`, numbered r, from a remembered leaf after fetching
  // that leaf as a descent would; null when no remembered leaf holds it. The
  // caller has run the header check (fetched the root).
  TreeRecord* Find(PhysicalFile& file, uint32_t r, KeyView key);
  // Starts loading what Find will touch for the records a reading reads
  // next, `ahead[0]` first, one stage a call: for ahead[1] its entry; for
  // ahead[0] its leaf, its record and the record's bytes, whose addresses
  // the entry (loaded by the call before) gives. Hints to the processor,
  // nothing else.
  void Prefetch(std::span<const uint32_t> ahead) const;
  // Remembers the leaf of `found`, data record r of table `table`.
  void Learn(uint32_t table, uint32_t r, const TreeRecord* found);
  // Remembers the leaf of `found`, numbered r, whose first and last records
  // are numbered first and last (0 and 0xFFFFFFFF where the leaf's records
  // go on beyond those the directory numbers).
  void LearnNumbered(uint32_t first, uint32_t last, uint32_t r, const TreeRecord* found);

  // Runs of record numbers that share an entry (a leaf splits only above
  // 20 records, so a run meets at most two leaves but after deletions), and
  // the bound of entries.
  static constexpr unsigned kRunShift = 4;
  static constexpr size_t kMaxRuns = size_t{1} << 15;
  // The most runs one leaf is entered in when it is learnt.
  static constexpr uint32_t kMaxRunsPerLeaf = 8;
  // Every kJudgedFinds finds the directory judges itself: when fewer than one
  // in kWorthShare answered (the leaves it learns are evicted before they are
  // read again, as in a file many times the cache), it rests for
  // kRestingFinds finds, answering none and learning nothing, and tries
  // again.
  static constexpr uint32_t kJudgedFinds = 1024;
  static constexpr uint32_t kWorthShare = 64;
  static constexpr uint32_t kRestingFinds = 15 * kJudgedFinds;
  // Whether the directory is resting (for tests).
  bool resting() const { return resting_ > 0; }

 private:
  // Where a flat leaf's records lay when seen: record r at base[r + offset]
  // (modulo 2^32), base null when the leaf was linked; and, should every
  // record of the leaf be as long as the one seen (stride), the bytes of the
  // record at base[i] at base + bytes + i * stride. The bytes' place is only
  // ever prefetched, never read.
  struct Place {
    uint32_t offset = 0;
    int32_t bytes = 0;
    uint16_t stride = 0;
    TreeRecord* base = nullptr;
    static Place Of(uint32_t r, const TreeRecord* found);
  };

  // One remembered leaf: the numbers first..last of the records it held when
  // seen (0 and 0xFFFFFFFF where its records go on beyond those numbered), a
  // number of the run it is entered in, and the place of its records.
  class alignas(64) Slot final : private PageAttachment {
   public:
    Slot() = default;
    ~Slot() { Clear(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    CachedPage* page() const { return page_; }
    uint32_t first() const { return first_; }
    uint32_t last() const { return last_; }
    uint32_t seen() const { return seen_; }
    Place place() const { return {offset_, bytes_, stride_, base_}; }
    bool Covers(uint32_t r) const { return page_ != nullptr && first_ <= r && r <= last_; }
    void Set(CachedPage* page, uint32_t first, uint32_t last, uint32_t seen, const Place& place);
    void Clear();
    // Starts loading the leaf, and the record r and its bytes where the
    // remembered place says they lie (the addresses may be stale: a prefetch
    // never faults).
    void PrefetchRecord(uint32_t r) const {
      __builtin_prefetch(page_);
      if (base_ == nullptr) return;
      const auto base = reinterpret_cast<uintptr_t>(base_);
      const uint32_t i = r + offset_;
      __builtin_prefetch(reinterpret_cast<const void*>(base + uintptr_t{i} * sizeof(TreeRecord)));
      // With no stride known this asks for the leaf's records once more.
      const uintptr_t bytes =
          base + static_cast<uintptr_t>(static_cast<intptr_t>(bytes_)) + uintptr_t{i} * stride_;
      __builtin_prefetch(reinterpret_cast<const void*>(bytes));
      __builtin_prefetch(reinterpret_cast<const void*>(bytes + stride_ - 1));
    }
    // The record at r's remembered place while the leaf is still flat over
    // the same records, or null. The caller has fetched the leaf.
    TreeRecord* AtPlace(uint32_t r) const;
    // Takes `place` as where the leaf's records lie.
    void Remember(const Place& place);

   private:
    void DetachFromPage() override { Clear(); }
    // Positioned on no record: a deletion elsewhere in the page leaves it.
    const TreeRecord* AttachedRecord() const override { return nullptr; }

    CachedPage* page_ = nullptr;
    uint32_t first_ = 0;
    uint32_t last_ = 0;
    uint32_t seen_ = 0;
    // The remembered place, field by field so that a slot fills one cache
    // line.
    uint32_t offset_ = 0;
    int32_t bytes_ = 0;
    uint16_t stride_ = 0;
    TreeRecord* base_ = nullptr;
  };
  static_assert(sizeof(Slot) == 64);

  Slot* Run(uint32_t r) const { return &slots_[2 * ((r >> kRunShift) & (runs_ - 1))]; }
  // The slot of r's run that covers r, or null.
  Slot* Covering(uint32_t r) const {
    Slot* run = Run(r);
    return run[0].Covers(r) ? &run[0] : run[1].Covers(r) ? &run[1] : nullptr;
  }
  void Enter(CachedPage* leaf, uint32_t first, uint32_t last, uint32_t seen, const Place& place);
  // Find's search of the remembered leaf.
  TreeRecord* Search(PhysicalFile& file, uint32_t r, KeyView key);
  // Counts a find and, every kJudgedFinds of them, decides whether to rest.
  void Judge(bool answered);
  void Grow();

  std::unique_ptr<Slot[]> slots_;  // two per run
  size_t runs_ = 0;                // a power of two
  size_t learnt_ = 0;              // since the last growth
  uint32_t finds_ = 0;             // since the last judgement
  uint32_t answered_ = 0;          // of those
  uint32_t resting_ = 0;           // finds left to rest
};

}  // namespace kv::engine
