// KeyBuilder: builds the entries of one key of an open table in bulk.
//
// Keys that are not maintained record by record (indexes, keys left
// incomplete by APPEND, dynamic indexes) are built from the data records: the
// records are scanned in record-number order from the key's start, their
// entries are sorted by the external Sorter (which spills to a temporary file
// beyond about a megabyte of items) and inserted in key order.
//
// Where a build starts: at the key's completeness mark, or at record 1 with
// FULLBUILD and for a dynamic index (whose memory-only tree is made afresh).
// A key whose mark is 0 is complete and is left alone unless FULLBUILD asks.
// An INDEX, and any key under FULLBUILD, first loses every entry whose record
// is at or above the start, since such entries may be stale.
//
// Guarantees:
//   - a key without DUP never gets two entries of one value: the second
//     record's item is dropped, the key stays marked incomplete from the
//     lowest such record, and the build answers 40;
//   - the mark is 0 after a build only when every record from the start got
//     its entry; an intermediate commit (every 400 dirty pages) leaves it at
//     the scan's start, so an interrupted build starts there again;
//   - a sorter that fails (more runs than it can merge, a temporary file
//     that cannot be written or read back) ends the build: the entries that
//     came out before stay and are counted, the mark stays at the scan's
//     start (so the next build does the whole scan again), and the build
//     answers 8 (too many runs) or 90 (temporary file) with a file error text;
//   - the temporary file of the sorter is gone when the build returns;
//   - the record buffer given is the work area: afterwards it holds the last
//     record scanned.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/build/filter_expression.h"
#include "engine/table/key_set.h"
#include "engine/build/sorter.h"
#include "engine/build/spill_file.h"
#include "engine/table/table.h"

namespace kv::engine {

// Dirty pages at which a build commits what it has so far.
inline constexpr size_t kBuildCommitDirtyPages = 400;
// The result of a build whose table was closed while it reported progress.
inline constexpr int32_t kBuildAbandoned = -1;

// The build's view of a stepped build's progress reports. The scan asks
// every so often (see interval_mask); Report answers 0 to go on, or the
// result that ends the build: 93 for a cancel, -1 when the table went away
// during the report (the builder then touches nothing of the table again).
class BuildProgress {
 public:
  virtual ~BuildProgress() = default;
  // A report is due whenever the scan's countdown (from -1, one less per
  // record) has no bit in common with this mask.
  virtual uint32_t interval_mask() const = 0;
  virtual int32_t Report(uint32_t records_done, uint32_t records_to_do) = 0;
};

struct KeyBuildOptions {
  bool full_build = false;                  // FULLBUILD: from record 1, all entries anew
  const FilterExpression* filter = nullptr; // records it rejects get no entry
  BuildProgress* progress = nullptr;        // stepped builds only
};

class KeyBuilder {
 public:
  // A build of key i of `keys` over the data of `data`, using record_buffer
  // (data.record_length() bytes) as its work area. Key i must have an
  // encoder (a dynamic index its DynamicIndex). Everything given must
  // outlive the builder.
  KeyBuilder(Table& data, KeySet& keys, size_t i, uint8_t* record_buffer,
             KeyBuildOptions options);

  // Runs the build: 0, 40, 93, -1, or a sorter failure (see above).
  int32_t Run();

  uint32_t start() const { return start_; }
  uint32_t duplicates_from() const { return duplicates_from_; }

 private:
  uint32_t StartRecord();
  // Entries kept (after dropping stale ones) and records to do.
  void Prepare();
  void DropEntriesFrom(uint32_t start);
  int32_t Scan(Sorter& sorter);
  void Insert(std::span<const uint8_t> item);
  // Writes the count and the mark, and commits (not for a dynamic index).
  int32_t Finish(bool complete);
  int32_t SorterFailure(SortResult result);

  Table& data_;
  KeySet& keys_;
  const size_t key_;
  const KeyEncoder& encoder_;
  Table& home_;  // where the key's entries and statistics live
  uint8_t* record_;
  const KeyBuildOptions options_;

  uint32_t start_ = 0;
  uint32_t kept_ = 0;            // entries that stay from before the build
  uint32_t counted_ = 0;         // entries the key holds now
  uint32_t to_do_ = 0;
  uint32_t done_ = 0;
  uint32_t duplicates_from_ = 0;
  std::vector<uint8_t> entry_;   // scratch
};

// The opener of every build's sorter temporary file: by default a temporary
// file in the platform's temporary directory. Installing one (an empty
// function restores the default) returns the one it replaces.
SpillFileOpener SetKeyBuildSpillOpener(SpillFileOpener opener);

}  // namespace kv::engine
