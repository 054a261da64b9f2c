/*
 * Hands out and takes back page slots in a file divided into one region per size class, lying in
 * ascending order with possible gaps between them. A page of class k fills k units, and its number
 * is its first unit. Grow widens a region by shifting its neighbours, Free fills the hole with the
 * region's last page, and Compact closes gaps. All of them edit the bounds in the shared header
 * and relocate pages through the mover, so page numbers can change in any call.
 */
#include "engine/store/region_allocator.h"
#include "engine/store/faults.h"

#include "engine/store/engine_fault.h"

namespace kv::engine {

bool RegionsWellFormed(const FileHeader& h) {
  if (h.regionStart[0] != 0 || h.regionEnd[0] != 0) return false;
  uint32_t previous_end = 0;
  for (int c = 1; c <= kSizeClasses; ++c) {
    const uint32_t start = h.regionStart[c];
    const uint32_t end = h.regionEnd[c];
    if (start < previous_end || end < start) return false;
    // A region holds whole pages only: class 3 from 6 to 15 is three pages. PageCount divides
    // without a remainder because of this.
    if ((end - start) % static_cast<uint32_t>(c) != 0) return false;
    previous_end = end;
  }
  // Page offsets and the pending area are 32-bit file offsets.
  return uint64_t{previous_end} * kPageUnit + kHeaderBytes <= 0xFFFFFFFFull - 16 * kMaxPageBytes;
}

int RegionAllocator::SizeClassOf(PageNumber n) const {
  if (n < 0) return 0;
  const uint32_t u = static_cast<uint32_t>(n);
  for (int c = 1; c <= kSizeClasses; ++c) {
    const uint32_t start = header_->regionStart[c];
    if (u >= start && u < header_->regionEnd[c]) {
      // Only the first unit of a page counts: with class 3 starting at 6, 9 gives 3 and 10 gives
      // 0.
      return (u - start) % static_cast<uint32_t>(c) == 0 ? c : 0;
    }
  }
  return 0;
}

uint32_t RegionAllocator::PageCount(int k) const {
  return (header_->regionEnd[k] - header_->regionStart[k]) / static_cast<uint32_t>(k);
}

uint32_t RegionAllocator::Gap(int a) const {
  const uint32_t end = header_->regionEnd[a];
  const uint32_t next = header_->regionStart[a + 1];
  if (next < end) Fault(kFaultRegions);
  return next - end;
}

void RegionAllocator::Move(uint32_t from, uint32_t to) {
  if (from != to) {
    mover_->MovePage(static_cast<PageNumber>(from), static_cast<PageNumber>(to));
  }
}

PageNumber RegionAllocator::Grow(int k) {
  const uint32_t units = static_cast<uint32_t>(k);
  if (TakeFromBelow(k - 1, units)) {
    header_->regionStart[k] -= units;
    return static_cast<PageNumber>(header_->regionStart[k]);
  }
  MakeRoomAbove(k, units);
  const uint32_t slot = header_->regionEnd[k];
  header_->regionEnd[k] += units;
  return static_cast<PageNumber>(slot);
}

bool RegionAllocator::TakeFromBelow(int a, uint32_t need) {
  if (a <= 0) return false;
  const uint32_t units = static_cast<uint32_t>(a);
  uint32_t gap = Gap(a);
  if (gap >= need) return true;
  // Rounds up to whole pages: class 2 with need 3 and no gap moves two pages, opening 4 units.
  const uint32_t pages = (need - gap + units - 1) / units;
  // Runs before any bound changes here, so a false answer leaves everything as it was.
  if (!TakeFromBelow(a - 1, units * pages)) return false;
  while (gap < need) {
    uint32_t& start = header_->regionStart[a];
    uint32_t& end = header_->regionEnd[a];
    if (start < units) Fault(kFaultRegions);
    if (end > start) Move(end - units, start - units);
    start -= units;
    end -= units;
    gap += units;
  }
  return true;
}

void RegionAllocator::MakeRoomAbove(int d, uint32_t need) {
  if (static_cast<uint32_t>(d) < need) Fault(kFaultRegions);
  if (d >= kSizeClasses) return;
  const uint32_t gap = Gap(d);
  if (gap >= need) return;
  const int e = d + 1;
  const uint32_t units = static_cast<uint32_t>(e);
  uint32_t& start = header_->regionStart[e];
  uint32_t& end = header_->regionEnd[e];
  if (PageCount(e) > 1) {
    // One page of class e is larger than any need of class d.
    MakeRoomAbove(e, units);
    // Moving the first page behind the last opens e units, more than d, with a single move.
    Move(start, end);
    start += units;
    end += units;
    return;
  }
  const uint32_t shift = need - gap;
  MakeRoomAbove(e, shift);
  // The shift is smaller than the page, so source and target overlap.
  if (end > start) Move(start, start + shift);
  start += shift;
  end += shift;
}

void RegionAllocator::Free(PageNumber n) {
  const int k = SizeClassOf(n);
  if (k == 0) Fault(kFaultNoRegion);
  const uint32_t units = static_cast<uint32_t>(k);
  uint32_t& end = header_->regionEnd[k];
  // Freeing 6 in a class 3 region from 6 to 15 moves page 12 to 6; freeing 12 moves nothing.
  Move(end - units, static_cast<uint32_t>(n));
  end -= units;
}

void RegionAllocator::Compact() {
  // Ascending order matters, since each region closes up to the final end of the one below.
  for (int k = 2; k <= kSizeClasses; ++k) {
    const uint32_t units = static_cast<uint32_t>(k);
    uint32_t& start = header_->regionStart[k];
    uint32_t& end = header_->regionEnd[k];
    if (PageCount(k) > 1) {
      while (Gap(k - 1) >= units) {
        Move(end - units, start - units);
        start -= units;
        end -= units;
      }
    } else {
      const uint32_t size = end - start;
      const uint32_t below = header_->regionEnd[k - 1];
      if (size > 0) Move(start, below);
      start = below;
      end = below + size;
    }
  }
}

}  // namespace kv::engine
