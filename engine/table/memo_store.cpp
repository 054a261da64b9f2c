/*
 * Moves memo and blob contents between a table's slots and their segment records in a RecordTree.
 * Writing takes a slot's contents through a SegmentEncoder into the tree; reading walks upward
 * from a key prefix, collects the segments in a SegmentAssembler and fills the value buffer or
 * loads the Blob. Write, Rewrite and Read also refresh a memo's comparison copy, which Changed
 * later holds against the file, so one of them has to come before Changed. Deletions go by key
 * prefix and need no list of segment numbers.
 */
#include "engine/table/memo_store.h"
#include "engine/store/faults.h"

#include <algorithm>
#include <new>

#include "engine/store/engine_fault.h"
#include "engine/store/record_catalogue.h"

namespace kv::engine {

namespace {

// Key bytes shared by every segment of one record (T, FC, R) and of one memo
// of it (T, FC, R, memo).
constexpr size_t kRecordSegmentsPrefix = kTableNumberLength + 1 + kRecordNumberLength;
constexpr size_t kMemoSegmentsPrefix = kRecordSegmentsPrefix + 1;

// The segment number 0 is a filler: both prefix lengths in use end before it, and the shorter one
// also cuts off the memo number.
std::vector<uint8_t> SegmentPrefix(uint32_t table, uint32_t r, uint8_t memo, size_t length) {
  const auto key = MemoSegmentKey(table, r, memo, 0);
  return std::vector<uint8_t>(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(length));
}

// The size test comes first so that std::equal does not run past the end of a shorter key.
bool StartsWith(KeyView key, const std::vector<uint8_t>& prefix) {
  return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

// Deletes every record that starts with `prefix` and lies above `from`.
void DeleteAbove(RecordTree& tree, KeyView from, const std::vector<uint8_t>& prefix) {
  // Each round searches again from the same `from`, since the record just found is gone after
  // Delete.
  for (;;) {
    TreeRecord* found = tree.FindFirstAbove(from);
    if (found == nullptr || !StartsWith(found->key(), prefix)) return;
    tree.Delete(found);
  }
}

}  // namespace

MemoStore::MemoStore(uint32_t table, bool oem, const std::vector<MemoSlotSpec>& slots)
    : table_(table), oem_(oem) {
  for (const MemoSlotSpec& spec : slots) {
    // Each slot has its own allocation, so a pointer handed out by blob() does not depend on where
    // the vector keeps its elements.
    slots_.push_back(std::make_unique<Slot>());
    slots_.back()->spec = spec;
  }
}

Blob* MemoStore::blob(size_t i) {
  if (i >= slots_.size() || slots_[i]->spec.kind != MemoKind::kBlob) return nullptr;
  return &slots_[i]->blob;
}

// The slot index becomes the one-byte memo number of the key, so it has to stay below 256.
MemoSegmentPlace MemoStore::Place(size_t i, uint32_t r) const {
  const MemoKind kind = slots_[i]->spec.kind;
  return MemoSegmentPlace{table_, r, static_cast<uint8_t>(i), kind, oem_};
}

// The result is a view, not a copy. A memo's buffer is cut to its declared size: 20 bytes with a
// capacity of 16 give the first 16, while a shorter buffer is taken whole.
std::span<const uint8_t> MemoStore::Contents(size_t i) const {
  const Slot& slot = *slots_[i];
  if (slot.spec.kind == MemoKind::kBlob) return slot.blob.bytes();
  if (slot.spec.buffer == nullptr) return {};
  return std::span<const uint8_t>(*slot.spec.buffer).first(
      std::min<size_t>(slot.spec.buffer->size(), slot.spec.capacity));
}

SegmentEncoder MemoStore::EncoderFor(size_t i, uint32_t r) const {
  std::optional<SegmentEncoder> encoder = SegmentEncoder::Make(Place(i, r), Contents(i));
  if (!encoder) Fault(kFaultMemoTooLarge);
  return *encoder;
}

// Cuts the padding off, so that the copy has the same form as ReadStored's result and Changed can
// compare the two directly.
void MemoStore::KeepCopy(size_t i) {
  Slot& slot = *slots_[i];
  if (slot.spec.kind == MemoKind::kBlob) return;
  const std::span<const uint8_t> contents = Contents(i);
  slot.copy.assign(contents.begin(),
                   contents.begin() + static_cast<std::ptrdiff_t>(StoredLength(slot.spec.kind, contents)));
}

// Inserts without looking for existing segments; Rewrite is the method that deals with those. A
// fault in a later slot leaves the segments of earlier slots in the tree.
void MemoStore::Write(RecordTree& tree, uint32_t r) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    const SegmentEncoder encoder = EncoderFor(i, r);
    for (uint32_t n = 0; n < encoder.segment_count(); ++n) tree.Insert(encoder.MakeRecord(n).release());
    KeepCopy(i);
  }
}

void MemoStore::Rewrite(RecordTree& tree, uint32_t r) {
  SegmentRecord segment;
  for (size_t i = 0; i < slots_.size(); ++i) {
    const SegmentEncoder encoder = EncoderFor(i, r);
    for (uint32_t n = 0; n < encoder.segment_count(); ++n) {
      encoder.Encode(n, &segment);
      TreeRecord* existing = tree.FindExact(segment.key());
      if (existing != nullptr && std::ranges::equal(existing->data(), segment.data())) continue;
      // The old record goes first, so the tree does not hold two records under one key.
      if (existing != nullptr) tree.Delete(existing);
      tree.Insert(TreeRecord::Make(segment.bytes, kMemoSegmentKeyLength));
    }
    // With 10 bytes of text left from 700, segment_count is 1, and segments 1 and 2 are deleted
    // here.
    DeleteFrom(tree, i, r, encoder.segment_count());
    KeepCopy(i);
  }
}

void MemoStore::DeleteFrom(RecordTree& tree, size_t i, uint32_t r, uint32_t from) const {
  const std::vector<uint8_t> prefix = SegmentPrefix(table_, r, static_cast<uint8_t>(i), kMemoSegmentsPrefix);
  // There is no last kept segment when from is 0, and from - 1 would wrap. The bare prefix sorts
  // below the longer keys that start with it, so the search begins at segment 0.
  if (from == 0) {
    DeleteAbove(tree, prefix, prefix);
    return;
  }
  const auto last_kept = MemoSegmentKey(table_, r, static_cast<uint8_t>(i), static_cast<uint16_t>(from - 1));
  DeleteAbove(tree, last_kept, prefix);
}

void MemoStore::DeleteAll(RecordTree& tree, uint32_t table, uint32_t r) {
  const std::vector<uint8_t> prefix = SegmentPrefix(table, r, 0, kRecordSegmentsPrefix);
  DeleteAbove(tree, prefix, prefix);
}

std::vector<uint8_t> MemoStore::ReadStored(RecordTree& tree, size_t i, uint32_t r) const {
  const std::vector<uint8_t> prefix = SegmentPrefix(table_, r, static_cast<uint8_t>(i), kMemoSegmentsPrefix);
  SegmentAssembler assembler(Place(i, r), slots_[i]->spec.capacity);
  // The position is an owned copy of the last key, and searching strictly above it makes the walk
  // advance. A record without segments ends the loop at once.
  std::vector<uint8_t> at = prefix;
  for (;;) {
    const TreeRecord* found = tree.FindFirstAbove(at);
    if (found == nullptr || !StartsWith(found->key(), prefix)) break;
    assembler.Add(found->key(), found->data());
    at.assign(found->key().begin(), found->key().end());
  }
  auto contents = assembler.Finish();
  if (!std::holds_alternative<std::vector<uint8_t>>(contents)) Fault(kFaultMemoSegments);
  return std::get<std::vector<uint8_t>>(std::move(contents));
}

void MemoStore::Read(RecordTree& tree, uint32_t r) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = *slots_[i];
    // Runs before the slot is touched, so a fault leaves this slot's buffer and copy as they were;
    // earlier slots are already loaded.
    std::vector<uint8_t> stored = ReadStored(tree, i, r);
    if (slot.spec.kind == MemoKind::kBlob) {
      // The stored size was checked against the limit: only memory can fail.
      if (slot.blob.Load(stored) != BlobResult::kDone) throw std::bad_alloc();
      continue;
    }
    // The buffer has to be filled before `stored` is moved into the copy.
    if (slot.spec.buffer != nullptr) FillMemoBuffer(slot.spec.kind, stored, *slot.spec.buffer);
    slot.copy = std::move(stored);
  }
}

// Compares the file with the copy, not with the value buffer, so unsaved edits by the program do
// not count. Damaged segments raise ReadStored's fault here too.
bool MemoStore::Changed(RecordTree& tree, uint32_t r) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i]->spec.kind == MemoKind::kBlob) continue;
    if (ReadStored(tree, i, r) != slots_[i]->copy) return true;
  }
  return false;
}

void MemoStore::ClearTouched() {
  // Memo slots also carry a Blob, which stays unused, so no test of the kind is needed.
  for (const auto& slot : slots_) slot->blob.ClearTouched();
}

void MemoStore::ReleaseBlobs() {
  for (const auto& slot : slots_) slot->blob.Release();
}

}  // namespace kv::engine
