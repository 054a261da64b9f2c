// RegionAllocator: where each page lies in the file.
//
// All pages of size class c (c * 256 bytes) lie in region c, the page numbers
// regionStart[c] <= n < regionEnd[c] of the header, c units apart. Regions are
// ascending by class, may have gaps between them and never overlap; region 1
// starts at page 0. The allocator works only on the header's region arrays:
// whenever a page has to change its place it asks a PageMover to move it, and
// it moves a page only into a slot that no page occupies. Every operation
// keeps the regions ascending, disjoint and made of whole pages.
#pragma once

#include <cstdint>

#include "engine/store/file_header.h"
#include "engine/store/tree_record.h"

namespace kv::engine {

// Moves the content of page `from` to the free slot `to` (and updates
// whatever names the page by number).
class PageMover {
 public:
  virtual ~PageMover() = default;
  virtual void MovePage(PageNumber from, PageNumber to) = 0;
};

// True when the header's regions are well formed: entry 0 empty, every region
// a whole number of pages, ascending and disjoint, and the end of data within
// 32-bit file offsets.
bool RegionsWellFormed(const FileHeader& header);

class RegionAllocator {
 public:
  RegionAllocator(FileHeader* header, PageMover* mover)
      : header_(header), mover_(mover) {}

  // Size class of the region holding page n (n must be a page start), or 0.
  int SizeClassOf(PageNumber n) const;
  uint32_t PageCount(int k) const;

  // A new slot of class k, moving other pages as needed. Fault kFaultRegions when the
  // region arrays are inconsistent.
  PageNumber Grow(int k);
  // Makes a gap of at least `need` units between regions a and a+1 by moving
  // lower regions down; false when there is not room enough below.
  bool TakeFromBelow(int a, uint32_t need);
  // Makes a gap of at least `need` units above region d by moving higher
  // regions up. Fault kFaultRegions when d < need.
  void MakeRoomAbove(int d, uint32_t need);
  // Page n leaves its region: the region's last page takes its slot.
  // Fault kFaultNoRegion when n lies in no region.
  void Free(PageNumber n);
  // Closes the gaps below every region of class 2 and up as far as whole
  // pages allow.
  void Compact();

 private:
  uint32_t Gap(int a) const;  // units between region a and region a+1
  void Move(uint32_t from, uint32_t to);

  FileHeader* header_;
  PageMover* mover_;
};

}  // namespace kv::engine
