// Record holds: HOLD, RELEASE and the locks PUT and DELETE take.
//
// HOLDfile and HOLDfilesec only arm a hold for the next read (state bit
// 0x0800). That read locks the record's id through the PhysicalFile
// (id_locks.h); when another process holds the record the read answers 43
// and is retried: forever after HOLDfile, until the seconds given have passed
// (counted in hundredths from the start of the operation) after HOLDfilesec.
// Between two tries the after-operation step runs, so that the waiting
// process holds no operation lock that the holder needs; for a THREAD copy
// the driver's process-wide locks are let go for the pause, since the holder
// may be another thread's copy.
//
// A record stays held until RELEASE, the next read or ADD of the same
// instance, PUT or DELETE. PUT and DELETE of a record that is not held lock
// it for their duration; that lock, or the hold they end, is let go only
// after the operation's commit, so that no other process can hold the record
// and read it before the change is on disk.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/driver/velmarix_instance.h"

namespace kv::engine {

// Whether HOLD was armed for this read.
bool HoldRequested(const VelmarixInstance& instance);
// At a read of record r under HOLD: lock it. 0, or 43 when another process
// holds it.
int32_t HoldRecord(VelmarixInstance& instance, uint32_t r);
// Lets go of the record this instance holds (nothing when none).
void ReleaseRecord(VelmarixInstance& instance);
// A read that found no record: the HOLD armed for it is used up like the
// other one-shot requests (WATCH and NOMEMO end with every read but one
// answering 43), so that it does not fall on a later read.
void DisarmHold(VelmarixInstance& instance);
// PUT and DELETE of record r: takes its lock unless the instance holds it,
// in which case the hold becomes the write's lock. False when it cannot be
// had.
bool LockForWrite(VelmarixInstance& instance, uint32_t r);
// After the operation's commit: lets go of the write's lock.
void UnlockAfterWrite(VelmarixInstance& instance);

// CLOSE and DESTROY: the table lock ends with the table, and so does the
// lock of a write. A held record stays locked until the file's last user
// closes it, but no longer belongs to the instance; a damaged instance lets
// go of it as well.
void LeaveLocksAtClose(VelmarixInstance& instance);

// Runs `read` and retries it while it answers 43, within the instance's
// hold limit (holdSeconds; -1 for none). `between` runs after each failed
// try (the after-operation step).
int32_t ReadHolding(VelmarixInstance& instance, const std::function<int32_t()>& read,
                    const std::function<void()>& between);

}  // namespace kv::engine
