// PendingArea: the blocks a first commit phase writes after the end of data.
//
// Each block is a page image, or the new FileHeader, whose first four bytes
// (homeOffset) say where it belongs; its storedLength rounded up to 256 bytes
// is its size (512 for the header). The header at offset 0 delimits the area
// with pendingStart and pendingEnd. The PendingMap lists, for every block,
// its home offset and its place in the area; reads of a page whose home has
// a pending copy are redirected to it while the area is not yet applied.
//
// The walk trusts nothing it reads: a block that cannot be read in full, has
// no sensible size, does not fit the area, names a home offset that is not a
// page start below the area, or repeats a home, marks the area broken, and
// so does an area without a header block. A broken area is never applied.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/store/os_file.h"

namespace kv::engine {

struct PendingBlock {
  uint32_t home = 0;      // file offset the block belongs at
  uint32_t location = 0;  // file offset of the copy in the pending area
  uint32_t length = 0;    // bytes: storedLength rounded up to 256
};

class PendingMap {
 public:
  void Clear();
  bool empty() const { return blocks_.empty(); }
  // False when the home offset is already mapped.
  bool Add(const PendingBlock& block);
  std::optional<uint32_t> Find(uint32_t home) const;
  // Blocks in the order they lie in the area.
  const std::vector<PendingBlock>& blocks() const { return blocks_; }

 private:
  std::vector<PendingBlock> blocks_;
  std::unordered_map<uint32_t, size_t> by_home_;
};

// Walks the area [start, end) and fills *map. Returns false when the area is
// broken (see above); *map is then incomplete and must not be used.
bool WalkPendingArea(OsFile* file, uint32_t start, uint32_t end, PendingMap* map);

}  // namespace kv::engine
