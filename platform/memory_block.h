// MemoryBlock: a movable memory block of the operating system, named by a
// handle.
//
// A block is a run of bytes that can grow and shrink while keeping its
// handle, the number by which other code names it (a program hands a handle
// to a driver, which copies the block's contents). Handles are process-wide,
// never 0, and never name two live blocks at once; a handle stays valid from
// the first allocation of a block until the block is released (size 0 or
// destruction).
//
// Guarantees: bytes that a resize keeps are unchanged and bytes it adds are
// zero; a failed allocation changes nothing and is reported, never thrown;
// CopyOf of a handle that names no live block answers nothing. A block's
// bytes belong to its owner: CopyOf of a block that another thread is
// changing at the same moment reads whatever that thread left, as with the
// operating system's own blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv::platform {

using MemoryHandle = uint32_t;  // 0: no block

class MemoryBlock {
 public:
  MemoryBlock() = default;
  ~MemoryBlock();
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  // Grows or shrinks the block to `size` bytes, allocating it (and its
  // handle) when there is none; 0 releases it. False, and nothing changed,
  // when the memory cannot be had.
  bool Resize(size_t size);
  void Release() { Resize(0); }

  size_t size() const { return bytes_.size(); }
  MemoryHandle handle() const { return handle_; }
  // The block's bytes; valid until the next Resize.
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }

  // A copy of the contents of the live block `handle` names, or nothing.
  static std::optional<std::vector<uint8_t>> CopyOf(MemoryHandle handle);

 private:
  std::vector<uint8_t> bytes_;
  MemoryHandle handle_ = 0;
};

}  // namespace kv::platform
