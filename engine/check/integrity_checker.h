// IntegrityChecker: proves that a Velmarix file is consistent, or lists why not.
//
// The check reads the committed state as the given PhysicalFile sees it (its
// header, and its pending map while a pending area is read without being
// applied), straight from the page images, and verifies:
//   - the header: regions ascending, disjoint, whole pages, region 1 at page
//     0, no pending area left open, the root in a region, the file long
//     enough to hold every region;
//   - every page reached from the root: its image decodes, lies in the region
//     of its size class at its own home offset, has a level one below its
//     parent's, holds records, and stores the size estimate of its records;
//   - the tree: strict key order across all leaves, the sentinel first,
//     every separator a key-only copy of its child's first key, the first
//     separator of the leftmost path empty, no page reached twice, and every
//     slot of every region used by exactly one page;
//   - as warnings, the fill bytes after each page's stored length, which
//     must be 0xB0.
// A pending area that recovery will discard (incomplete, or of a transaction
// its control file still lists, asked as recovery asks it) is a note, not a
// problem: it is a sound state that the next writer cleans up.
// It never changes the file and never throws: a fault while reading is a
// problem in the list. Tests run it after every scenario; `vmx check` too.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/store/physical_file.h"

namespace kv::engine {

struct IntegrityReport {
  std::vector<std::string> problems;  // empty: consistent
  // Signs of damage that reading does not mind (fill bytes that are not
  // 0xB0), and states that are sound but worth saying (a pending area that
  // recovery will discard, and why).
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  size_t pages = 0;
  size_t leaf_records = 0;  // the sentinel included
  int levels = 0;
  // Fingerprint of the content: every record but the sentinel, in key order
  // (see ContentDigest). Two files with equal digests hold the same records.
  uint64_t content_digest = 0;
  bool ok() const { return problems.empty(); }
};

// Stops collecting after this many problems: a badly damaged file would
// otherwise list one per page.
inline constexpr size_t kMaxReportedProblems = 50;

IntegrityReport CheckIntegrity(PhysicalFile& file);

// Incremental 64-bit FNV-1a over records given in key order: each record
// contributes its key length and its bytes.
class ContentDigest {
 public:
  void Add(const uint8_t* bytes, size_t length, size_t key_length);
  uint64_t value() const { return hash_; }

 private:
  void Mix(uint8_t b) { hash_ = (hash_ ^ b) * 0x100000001b3ull; }
  uint64_t hash_ = 0xcbf29ce484222325ull;
};

}  // namespace kv::engine
