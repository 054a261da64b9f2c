#include "engine/store/pending_area.h"

#include <cstring>

#include "engine/store/file_header.h"
#include "engine/store/byte_order.h"

namespace kv::engine {

void PendingMap::Clear() {
  blocks_.clear();
  by_home_.clear();
}

bool PendingMap::Add(const PendingBlock& block) {
  if (!by_home_.emplace(block.home, blocks_.size()).second) return false;
  blocks_.push_back(block);
  return true;
}

std::optional<uint32_t> PendingMap::Find(uint32_t home) const {
  auto it = by_home_.find(home);
  if (it == by_home_.end()) return std::nullopt;
  return blocks_[it->second].location;
}

namespace {

// A block's home must be the header (a 512-byte block) or a page start whose
// whole block lies below the area, so that applying the area never writes
// over the area itself.
bool HomeFits(uint32_t home, uint32_t length, uint32_t area_start) {
  if (home == 0) return length == kHeaderBytes;
  if (home < kHeaderBytes || (home - kHeaderBytes) % kPageUnit != 0) return false;
  return uint64_t{home} + length <= area_start;
}

}  // namespace

bool WalkPendingArea(OsFile* file, uint32_t start, uint32_t end, PendingMap* map) {
  map->Clear();
  if (end < start) return false;
  uint8_t block[kHeaderBytes];
  uint64_t pos = start;
  while (pos < end) {
    if (file->ReadBlock(pos, block, sizeof block) < sizeof block) return false;
    const uint32_t home = LoadLE32(block);
    const uint32_t stored = LoadLE16(block + 4);
    if (stored == 0 || stored > kMaxPageBytes) return false;
    const uint32_t length = (stored + kPageUnit - 1) / kPageUnit * kPageUnit;
    if (pos + length > end || !HomeFits(home, length, start)) return false;
    if (!map->Add({home, static_cast<uint32_t>(pos), length})) return false;
    pos += length;
  }
  return map->Find(0).has_value();
}

}  // namespace kv::engine
