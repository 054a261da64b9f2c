/*
 * Keeps two record locks per instance, heldRecord for HOLD and writeLockedRecord for PUT and
 * DELETE, with 0 meaning none. LockForWrite can turn a hold into the write lock without unlocking
 * in between. ReleaseRecord and UnlockAfterWrite clear their field before they unlock through the
 * file. ReadHolding wraps a read and tries it again while it answers kRecordAlreadyHeld.
 */
#include "engine/driver/record_holds.h"

#include "engine/driver/table_locks.h"
#include "engine/driver/velmarix_driver_locks.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/driver/state_rules.h"
#include "platform/clock.h"

namespace kv::engine {

namespace {

// The pause between two tries of a read under HOLD. The lock attempts of
// each try already wait a little; this keeps a long wait from spinning.
constexpr uint32_t kHoldRetryMilliseconds = 10;

}  // namespace

bool HoldRequested(const VelmarixInstance& instance) {
  return (instance.stateWord & filesvc::kStateHoldArmed) != 0;
}

int32_t HoldRecord(VelmarixInstance& instance, uint32_t r) {
  // An earlier hold has to be released first: the assignment below overwrites its id, which is
  // needed to unlock it.
  if (instance.physicalFile->LockId(r) != 0) return filesvc::kRecordAlreadyHeld;
  instance.heldRecord = r;
  return 0;
}

void ReleaseRecord(VelmarixInstance& instance) {
  if (instance.heldRecord == 0) return;
  const uint32_t r = instance.heldRecord;
  instance.heldRecord = 0;
  if (instance.physicalFile != nullptr) instance.physicalFile->UnlockId(r);
}

void DisarmHold(VelmarixInstance& instance) { instance.stateWord &= ~filesvc::kStateHoldArmed; }

bool LockForWrite(VelmarixInstance& instance, uint32_t r) {
  if (instance.writeLockedRecord == r) return true;
  UnlockAfterWrite(instance);
  if (instance.heldRecord == r) {
    // The file's lock is not touched; the id moves from one field to the other, so that
    // UnlockAfterWrite frees it once.
    instance.heldRecord = 0;
    instance.writeLockedRecord = r;
    return true;
  }
  if (instance.physicalFile->LockId(r) != 0) return false;
  instance.writeLockedRecord = r;
  return true;
}

void UnlockAfterWrite(VelmarixInstance& instance) {
  if (instance.writeLockedRecord == 0) return;
  const uint32_t r = instance.writeLockedRecord;
  instance.writeLockedRecord = 0;
  if (instance.physicalFile != nullptr) instance.physicalFile->UnlockId(r);
}

void LeaveLocksAtClose(VelmarixInstance& instance) {
  if (!instance.attached() || instance.table == nullptr) return;
  UnlockTable(instance);
  UnlockAfterWrite(instance);
  if (instance.damage != 0) {
    ReleaseRecord(instance);
  } else {
    instance.heldRecord = 0;
  }
}

int32_t ReadHolding(VelmarixInstance& instance, const std::function<int32_t()>& read,
                    const std::function<void()>& between) {
  const uint32_t start = platform::TickCount();
  const int32_t seconds = instance.holdSeconds;
  for (;;) {
    const int32_t result = read();
    if (result != filesvc::kRecordAlreadyHeld) return result;
    between();
    // Ticks count hundredths of a second: with holdSeconds 2 the tries end once 200 ticks have
    // passed. The unsigned difference stays right when the counter wraps, and a negative limit
    // skips the test.
    if (seconds >= 0 && platform::TickCount() - start >= static_cast<uint32_t>(seconds) * 100u) {
      return result;
    }
    VelmarixDriverLocks::Pause(kHoldRetryMilliseconds, instance.threadScope());
    // Another thread may have closed a shared table during the pause.
    if (!instance.attached() || instance.table == nullptr) return result;
  }
}

}  // namespace kv::engine
