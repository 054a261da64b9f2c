// IdLocks: the table and record locks one PhysicalFile holds, counted per id.
//
// Table T and record R are locked on the single lock-map byte of their id
// (platform/lock_offsets.h). Every table instance of a process that shares
// the PhysicalFile shares these locks: the first Lock of an id takes the
// operating-system lock, later ones only count, and the Unlock that brings
// the id's count to 0 releases it. Each id keeps its own count, so releasing
// one record never lets go of another that is still held, and a held record
// can never be taken by a second process while any instance of this one
// holds it. The locks live on the file's handle: closing it drops them all.
//
// nesting() is the sum of all counts: the lockNesting of the file.
#pragma once

#include <cstdint>
#include <map>

#include "engine/store/file_locks.h"

namespace kv::engine {

class IdLocks {
 public:
  // 0, or the operating system's error when the lock could not be had
  // (three attempts). Counts one more use of the id on success.
  int Lock(FileLocks& locks, uint32_t id);
  // One use less (nothing when the id is not locked); the last use releases
  // the operating-system lock. Returns whether the id is no longer locked.
  bool Unlock(FileLocks& locks, uint32_t id);
  // How often `id` is locked (0 when it is not).
  int Count(uint32_t id) const;
  int nesting() const { return nesting_; }
  // Takes every counted lock again on a new handle (after a reopen). Returns
  // 0 or the first error; ids that could not be had are forgotten.
  int Retake(FileLocks& locks);
  // Forgets every lock (the handle that held them is closed).
  void Clear();

 private:
  std::map<uint32_t, int> counts_;
  int nesting_ = 0;
};

}  // namespace kv::engine
