#include "platform/share_mode.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/lock_offsets.h"
#include "platform/ofd_lock.h"
#include "platform/os_error.h"

namespace kv::platform {

namespace {

// The gate is held only for a few lock calls, so it is busy for microseconds.
// A gate busy for about a second means its holder is stopped; give up then.
constexpr int kGateAttempts = 5000;
constexpr long kGateRetryNanoseconds = 200 * 1000;

void PauseBriefly() {
  struct timespec ts = {0, kGateRetryNanoseconds};
  nanosleep(&ts, nullptr);
}

int TakeGate(int fd, DescriptorCaps caps) {
  const OfdLockType type = caps.can_write ? OfdLockType::kExclusive : OfdLockType::kShared;
  for (int attempt = 0;; ++attempt) {
    const int err = OfdSetLock(fd, type, kShareGateOffset, 1);
    if (err != EAGAIN || attempt + 1 == kGateAttempts) return err;
    PauseBriefly();
  }
}

// A write-only descriptor holds an exclusive lock on one free byte of the mark's
// span (never its first byte, which the shared holders use). Start the search
// at a different place for each open so that it usually ends at once.
int TakeExclusiveMarkByte(int fd, uint64_t mark) {
  static std::atomic<uint64_t> counter{0};
  const uint64_t slots = kShareMarkSpan - 1;
  const uint64_t first = (static_cast<uint64_t>(getpid()) * 7919 + counter++) % slots;
  for (uint64_t i = 0; i < slots; ++i) {
    const uint64_t byte = 1 + (first + i) % slots;
    const int err = OfdSetLock(fd, OfdLockType::kExclusive, mark + byte, 1);
    if (err != EAGAIN) return err;
  }
  return EAGAIN;
}

int TakeMark(int fd, DescriptorCaps caps, uint64_t mark) {
  if (caps.can_read) return OfdSetLock(fd, OfdLockType::kShared, mark, 1);
  return TakeExclusiveMarkByte(fd, mark);
}

int TakeMarks(int fd, DescriptorCaps caps, Access access, Share share) {
  int err = 0;
  if (err == 0 && HasRead(access)) err = TakeMark(fd, caps, kShareReadAccessMark);
  if (err == 0 && HasWrite(access)) err = TakeMark(fd, caps, kShareWriteAccessMark);
  if (err == 0 && DeniesRead(share)) err = TakeMark(fd, caps, kShareDenyReadMark);
  if (err == 0 && DeniesWrite(share)) err = TakeMark(fd, caps, kShareDenyWriteMark);
  return err;
}

// Sets *conflict when another handle holds `mark`.
int CheckMark(int fd, bool wanted, uint64_t mark, bool* conflict) {
  if (!wanted || *conflict) return 0;
  return OfdHeldByOther(fd, mark, kShareMarkSpan, conflict);
}

int FindConflict(int fd, Access access, Share share, bool truncates, bool* conflict) {
  *conflict = false;
  int err = CheckMark(fd, HasRead(access), kShareDenyReadMark, conflict);
  if (err == 0) err = CheckMark(fd, HasWrite(access) || truncates, kShareDenyWriteMark, conflict);
  if (err == 0) err = CheckMark(fd, DeniesRead(share), kShareReadAccessMark, conflict);
  if (err == 0) err = CheckMark(fd, DeniesWrite(share), kShareWriteAccessMark, conflict);
  return err;
}

void ReleaseAll(int fd) {
  OfdSetLock(fd, OfdLockType::kUnlock, kReservedLockFirst, kShareRegionEnd - kReservedLockFirst);
}

}  // namespace

bool AcquireShareMode(int fd, DescriptorCaps caps, Access access, Share share,
                      bool truncates) {
  int err = TakeGate(fd, caps);
  if (err != 0) {
    SetLastOsError(err == EAGAIN ? kOsAccessDenied : TranslateErrno(err));
    return false;
  }
  bool conflict = false;
  err = TakeMarks(fd, caps, access, share);
  if (err == 0) err = FindConflict(fd, access, share, truncates, &conflict);
  if (err != 0 || conflict) {
    ReleaseAll(fd);
    SetLastOsError(conflict || err == EAGAIN ? kOsAccessDenied : TranslateErrno(err));
    return false;
  }
  OfdSetLock(fd, OfdLockType::kUnlock, kShareGateOffset, 1);
  return true;
}

}  // namespace kv::platform
