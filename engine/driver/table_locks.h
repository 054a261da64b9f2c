// Table locks: LOCKfile, LOCKfilesec and UNLOCK of a Velmarix table.
//
// A table is locked on the lock byte of its table number T, through its
// PhysicalFile (id_locks.h): every instance of this process that shares the
// file shares the lock, and another process's LockTable fails with 32 until
// the last instance here unlocks. The retries of LOCKfile (until it succeeds)
// and LOCKfilesec (once a second until the seconds have passed) are the
// dispatch skeleton's; each LockTable call makes three attempts.
#pragma once

#include <cstdint>

#include "engine/driver/velmarix_instance.h"

namespace kv::engine {

// 0, or 32 ("File Is Already Locked") when another process has the table.
int32_t LockTable(VelmarixInstance& instance);
// Lets go of the lock this instance took; nothing when it has none.
void UnlockTable(VelmarixInstance& instance);

}  // namespace kv::engine
