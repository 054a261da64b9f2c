/*
 * Takes and releases an instance's table lock, with tableLocked recording whether this instance
 * holds one, so that a repeated call of either function does nothing.
 */
#include "engine/driver/table_locks.h"

#include "filesvc/errors/error_codes.h"

namespace kv::engine {

int32_t LockTable(VelmarixInstance& instance) {
  if (instance.tableLocked) return 0;
  if (instance.physicalFile->LockId(instance.table->number()) != 0) {
    return filesvc::kFileAlreadyLocked;
  }
  // Set only after LockId succeeded, so a failed attempt leaves UnlockTable nothing to release.
  instance.tableLocked = true;
  return 0;
}

void UnlockTable(VelmarixInstance& instance) {
  if (!instance.tableLocked) return;
  instance.tableLocked = false;
  instance.physicalFile->UnlockId(instance.table->number());
}

}  // namespace kv::engine
