// Sorter: the external merge sort behind key builds.
//
// Items have one fixed size (for a key build: the key's component sizes plus
// the 4-byte record number) and sort as unsigned bytes. Items collect in a
// binary min-heap in memory. When the heap's byte total exceeds
// max_heap_bytes (about a megabyte), or it holds max_items items, the heap is
// written out in order as one run: a 4-byte little-endian byte count, then the
// items. Runs go to spill storage (engine/build/spill_storage.h), created at the
// first spill, whose backing file lives exactly as long as the Sorter.
//
// After Finish, Get returns every item put, in ascending order: straight from
// the heap when nothing was spilled, else by merging the runs through one
// RunReader per run held in a min-heap ordered by each reader's current item.
// A Sorter that failed (more runs than the heap can hold, a spill that could
// not be written or read back) returns no further items, and its result says
// so: a caller must check result() after the last Get before it treats the
// output as complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/build/item_heap.h"
#include "engine/build/run_reader.h"
#include "engine/build/spill_file.h"
#include "engine/build/spill_storage.h"

namespace kv::engine {

// How large the in-memory heap may grow. The defaults are the engine's; tests
// use smaller ones to make many runs out of few items.
struct SorterLimits {
  // Most entries of a heap: items before a spill, and runs in the merge.
  uint32_t max_items = 1073741798;
  // A Put spills first once the items in the heap exceed this many bytes.
  uint32_t max_heap_bytes = 999999;
};

enum class SortResult : int {
  kOk = 0,
  kTooManyRuns = 1,  // more runs than the merge heap can hold
  kSpillFailed = 2,  // the spill storage could not be written or read back
};

class Sorter {
 public:
  // A sorter of items of item_size bytes (at least 1) whose spill storage gets
  // its backing file from opener.
  Sorter(size_t item_size, SpillFileOpener opener, SorterLimits limits = {});
  // A sorter that spills to a temporary file in the temporary directory.
  explicit Sorter(size_t item_size);
  Sorter(const Sorter&) = delete;
  Sorter& operator=(const Sorter&) = delete;
  ~Sorter();

  // Adds a copy of item, which must be item_size bytes. Only before Finish.
  void Put(std::span<const uint8_t> item);

  // Ends the input and prepares the output. Calling it again returns the same
  // result.
  SortResult Finish();

  // The next item in ascending order, valid until the next call; empty when
  // there are no more items or the sorter has failed. Only after Finish.
  std::span<const uint8_t> Get();

  // kOk while every item is still to come or has come out; the failure once
  // one has been met.
  SortResult result() const { return result_; }

  size_t item_size() const { return item_size_; }
  uint32_t run_count() const { return run_count_; }
  // The spill storage, or nullptr when nothing has been spilled.
  const SpillStorage* spill_storage() const { return spill_.get(); }

 private:
  void Spill();
  SortResult OpenRuns();
  bool AddRun(uint64_t header_offset, uint64_t* next_offset);
  void PushReader(std::unique_ptr<RunReader> reader);
  std::span<const uint8_t> GetFromRuns();

  const size_t item_size_;
  const SorterLimits limits_;
  SpillFileOpener opener_;
  ItemHeap heap_;
  uint64_t heap_bytes_ = 0;
  uint32_t run_count_ = 0;
  std::unique_ptr<SpillStorage> spill_;
  // The merge heap: readers ordered by their current item (std heap order).
  std::vector<std::unique_ptr<RunReader>> readers_;
  std::vector<uint8_t> current_;
  bool finished_ = false;
  SortResult result_ = SortResult::kOk;
};

}  // namespace kv::engine
