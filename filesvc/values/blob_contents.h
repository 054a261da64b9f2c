// BlobContents: the contents of one BLOB of an open table, as the program
// holds them between reading a record and writing it. Every driver that
// stores blobs keeps them so (the record-file engine in its memo segments, the
// PostgreSQL driver in a bytea column), so that the program sees the same
// handles, limits and touched mark whatever stores them.
//
// The bytes live in a movable memory block (platform/memory_block.h), so that
// the program can name them by handle; an empty blob holds no block (handle
// 0). Bytes are numbered from 0. Next to its bytes a blob keeps its touched
// mark: set when the program yields bytes, sets the size or replaces the
// contents; not by taking bytes, nor by loading a record's blob from the
// file; cleared by the driver after each record operation. The mark is only
// reported (property 31899); nothing is written or skipped by it.
//
// Guarantees: a blob never exceeds kMaxBlobBytes; an operation that
// would make it larger, or that cannot get the memory, changes neither the
// bytes nor the size. Bytes that growing adds and no value fills are zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/memory_block.h"

namespace kv::filesvc {

// The largest blob a program may hold.
inline constexpr uint32_t kMaxBlobBytes = 671088640;

// The blob properties of BLOB_SET_PROP and BLOB_GET_PROP besides the size
// (kPropBlobSize, record_clear.h): the touched mark (get only) and the handle
// of the contents' memory block (set: replace the contents by a copy of that
// block).
inline constexpr int32_t kPropBlobTouched = 31899;
inline constexpr int32_t kPropBlobHandle = 31894;

enum class BlobResult : uint8_t {
  kDone,
  kTooLarge,  // the blob would exceed kMaxBlobBytes
  kNoMemory,  // the memory block cannot be had
};

class BlobContents {
 public:
  size_t size() const { return block_.size(); }
  std::span<const uint8_t> bytes() const { return {block_.data(), block_.size()}; }
  platform::MemoryHandle handle() const { return block_.handle(); }
  bool touched() const { return touched_; }
  void ClearTouched() { touched_ = false; }

  // Bytes start to stop inclusive, cut at the size; nothing when stop <
  // start or start is not below the size.
  std::string Yield(uint32_t start, uint32_t stop);
  // Stores stop - start + 1 bytes (none when stop < start) at start: those
  // of `value`, zero bytes where `value` is shorter. Grows the blob to
  // start + count bytes when it is smaller.
  BlobResult Take(uint32_t start, uint32_t stop, std::span<const uint8_t> value);
  // A new size, keeping the bytes that fit; 0 releases the block.
  BlobResult SetSize(uint64_t size);
  // New contents in place of the old ones.
  BlobResult Replace(std::span<const uint8_t> contents);

  // The contents of a record as read from the file: the touched mark stays.
  BlobResult Load(std::span<const uint8_t> contents);
  // Empty, without a block; the touched mark stays.
  void Release() { block_.Release(); }

 private:
  BlobResult Store(std::span<const uint8_t> contents);

  platform::MemoryBlock block_;
  bool touched_ = false;
};

}  // namespace kv::filesvc
