// BlobContents: the bytes of one BLOB of an open table, as the program holds
// them between reading a record and writing it; the row's bytea column
// stores them.
//
// The bytes live in a movable memory block (platform/memory_block.h), so the
// program can name them by handle; an empty blob holds no block (handle 0).
// Bytes are numbered from 0. Beside its bytes a blob keeps its touched mark:
// set when the program yields bytes, sets the size or replaces the
// contents; not by taking bytes, nor by loading a record's blob from its
// row; cleared after each record operation. The mark is only reported.
//
// Guarantees (the same as the record-file engine's blobs): a blob never
// exceeds kMaxBlobBytes; an operation that would make it larger, or that
// cannot get the memory, changes neither the bytes nor the size. Bytes that
// growing adds and no value fills are zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/memory_block.h"

namespace kv::pgdriver {

// The largest blob a program may hold, as the record-file engine allows.
inline constexpr uint64_t kMaxBlobBytes = 671088640;

enum class BlobResult : uint8_t { kDone, kTooLarge, kNoMemory };

class BlobContents {
 public:
  size_t size() const { return block_.size(); }
  std::span<const uint8_t> bytes() const { return {block_.data(), block_.size()}; }
  platform::MemoryHandle handle() const { return block_.handle(); }
  bool touched() const { return touched_; }
  void ClearTouched() { touched_ = false; }

  // Bytes start to stop inclusive, cut at the size; nothing when stop <
  // start or start is not below the size. Sets the touched mark.
  std::string Yield(uint32_t start, uint32_t stop);
  // Stores stop - start + 1 bytes (none when stop < start) at start: those
  // of `value`, zero bytes where it is shorter; grows the blob to start +
  // count bytes when it is smaller.
  BlobResult Take(uint32_t start, uint32_t stop, std::span<const uint8_t> value);
  // A new size keeping the bytes that fit; 0 releases the block.
  BlobResult SetSize(uint64_t size);
  // New contents in place of the old ones (touched).
  BlobResult Replace(std::span<const uint8_t> contents);
  // The contents of a row as read: the touched mark stays.
  BlobResult Load(std::span<const uint8_t> contents);
  void Release() { block_.Release(); }

 private:
  BlobResult Store(std::span<const uint8_t> contents);

  platform::MemoryBlock block_;
  bool touched_ = false;
};

// One slot per memo of the declaration, in its order: the blob's contents,
// or null for a memo that is no blob.
using BlobSlots = std::vector<std::unique_ptr<BlobContents>>;

}  // namespace kv::pgdriver
