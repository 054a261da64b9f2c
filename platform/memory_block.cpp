#include "platform/memory_block.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace kv::platform {

namespace {

// The live blocks by handle. Resizing happens under the same lock, so that
// CopyOf never reads bytes that are being moved.
struct BlockTable {
  std::mutex mutex;
  std::unordered_map<MemoryHandle, const MemoryBlock*> blocks;
  MemoryHandle last = 0;

  MemoryHandle NewHandle() {
    do {
      ++last;
    } while (last == 0 || blocks.count(last) != 0);
    return last;
  }
};

BlockTable& Table() {
  // Never destroyed: blocks released during the program's exit still find it.
  static BlockTable* const table = new BlockTable;
  return *table;
}

}  // namespace

MemoryBlock::~MemoryBlock() { Release(); }

bool MemoryBlock::Resize(size_t size) {
  BlockTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (size == 0) {
    if (handle_ != 0) table.blocks.erase(handle_);
    handle_ = 0;
    std::vector<uint8_t>().swap(bytes_);
    return true;
  }
  try {
    if (handle_ == 0) {
      // Reserve the table entry first, so that no failure leaves a block
      // without its handle.
      const MemoryHandle handle = table.NewHandle();
      table.blocks.emplace(handle, this);
      try {
        bytes_.resize(size);
      } catch (const std::bad_alloc&) {
        table.blocks.erase(handle);
        throw;
      }
      handle_ = handle;
      return true;
    }
    bytes_.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

std::optional<std::vector<uint8_t>> MemoryBlock::CopyOf(MemoryHandle handle) {
  if (handle == 0) return std::nullopt;
  BlockTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto found = table.blocks.find(handle);
  if (found == table.blocks.end()) return std::nullopt;
  try {
    return found->second->bytes_;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace kv::platform
