// MemoStore: the memos and blobs of one open table, as one instance holds
// them, and their segment records in the table's RecordTree.
//
// Every memo or blob of the table has a slot, numbered as the table numbers
// its memos (from 0, declaration order). A MEMO's contents are the
// program's value buffer, which the store fills and reads but does not own;
// a BLOB's contents are the slot's Blob. Each memo that is not a blob also
// keeps a comparison copy: its stored contents (without padding, in the
// program's character set) as this instance last read or wrote them, which
// Changed compares with what the file holds now.
//
// The segment records themselves (layout, stored length, OEM conversion)
// are memo_segments.h's. The store writes through the tree as it is; the
// caller has put the file in writer mode.
//
// Guarantees:
//   - Write, Rewrite and Delete leave record R with exactly the segments of
//     the contents (Delete: none), whatever segments R had before;
//   - Rewrite leaves a segment whose bytes did not change where it is;
//   - Read fills every memo buffer completely (padding where no segment
//     reached) and loads every blob; segments that do not make a memo are a
//     damaged file (fault kFaultMemoSegments), never a crash or a partial
//     buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/store/faults.h"
#include "filesvc/values/blob_contents.h"
#include "engine/table/memo_segments.h"
#include "engine/store/record_tree.h"

namespace kv::engine {

using Blob = filesvc::BlobContents;
using filesvc::BlobResult;

// One memo or blob as the table declares it.
struct MemoSlotSpec {
  MemoKind kind = MemoKind::kText;
  uint32_t capacity = 0;                  // a memo's declared size
  std::vector<uint8_t>* buffer = nullptr;  // a memo's value buffer; none for a blob
};

class MemoStore {
 public:
  MemoStore(uint32_t table, bool oem, const std::vector<MemoSlotSpec>& slots);
  MemoStore(const MemoStore&) = delete;
  MemoStore& operator=(const MemoStore&) = delete;

  uint32_t table() const { return table_; }
  size_t size() const { return slots_.size(); }
  MemoKind kind(size_t i) const { return slots_[i]->spec.kind; }
  // The blob of slot i, or null when it is not a blob.
  Blob* blob(size_t i);
  // The comparison copy of slot i (empty for a blob).
  std::span<const uint8_t> comparison_copy(size_t i) const { return slots_[i]->copy; }

  // The segments of a new record R.
  void Write(RecordTree& tree, uint32_t r);
  // Brings the segments of R in line with the contents.
  void Rewrite(RecordTree& tree, uint32_t r);
  // Loads every memo and blob of R.
  void Read(RecordTree& tree, uint32_t r);
  // Whether a memo that is not a blob differs in the file from its
  // comparison copy.
  bool Changed(RecordTree& tree, uint32_t r);

  void ClearTouched();
  void ReleaseBlobs();

  // Removes every segment record of R, of any memo number.
  static void DeleteAll(RecordTree& tree, uint32_t table, uint32_t r);

 private:
  struct Slot {
    MemoSlotSpec spec;
    Blob blob;
    std::vector<uint8_t> copy;
  };

  MemoSegmentPlace Place(size_t i, uint32_t r) const;
  std::span<const uint8_t> Contents(size_t i) const;
  SegmentEncoder EncoderFor(size_t i, uint32_t r) const;
  void KeepCopy(size_t i);
  std::vector<uint8_t> ReadStored(RecordTree& tree, size_t i, uint32_t r) const;
  // Deletes the segments of memo i of R from segment `from` on.
  void DeleteFrom(RecordTree& tree, size_t i, uint32_t r, uint32_t from) const;

  uint32_t table_;
  bool oem_;
  std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace kv::engine
