/*
 * Maps each held id to a use count of at least 1 and keeps nesting_ equal to the sum of those
 * counts. Lock and Unlock call the FileLocks only for an id's first and last use.
 */
#include "engine/store/id_locks.h"

namespace kv::engine {

int IdLocks::Lock(FileLocks& locks, uint32_t id) {
  auto it = counts_.find(id);
  if (it == counts_.end()) {
    // A failed first lock returns before the map or the sum changes.
    if (const int error = locks.LockId(id)) return error;
    it = counts_.emplace(id, 0).first;
  }
  ++it->second;
  ++nesting_;
  return 0;
}

bool IdLocks::Unlock(FileLocks& locks, uint32_t id) {
  auto it = counts_.find(id);
  if (it == counts_.end()) return true;
  --nesting_;
  if (--it->second > 0) return false;
  locks.UnlockId(id);
  counts_.erase(it);
  return true;
}

int IdLocks::Count(uint32_t id) const {
  auto it = counts_.find(id);
  return it == counts_.end() ? 0 : it->second;
}

int IdLocks::Retake(FileLocks& locks) {
  int first = 0;
  for (auto it = counts_.begin(); it != counts_.end();) {
    if (const int error = locks.LockId(it->first)) {
      if (first == 0) first = error;
      // All uses of the lost id leave the sum at once.
      nesting_ -= it->second;
      it = counts_.erase(it);
    } else {
      ++it;
    }
  }
  return first;
}

void IdLocks::Clear() {
  counts_.clear();
  nesting_ = 0;
}

}  // namespace kv::engine
