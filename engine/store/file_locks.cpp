/*
 * Turns the page store's lock requests into exclusive byte ranges on the file's device, retrying
 * through one shared loop. The operation lock remembers the range it got, so its release needs no
 * argument; the other locks recompute theirs from constants or the id. A count of writer-byte
 * holds links the operation, writer and commit locks: it tells a waiting commit whether this
 * handle already has that byte. Without a device, requests succeed and releases do nothing.
 */
#include "engine/store/file_locks.h"

#include "engine/store/lock_trace.h"
#include "engine/store/lock_wait.h"
#include "platform/clock.h"
#include "platform/lock_offsets.h"
#include "platform/os_error.h"

namespace kv::engine {

namespace {

using platform::kVmxCommitLockLength;
using platform::kVmxIdLockFirst;
using platform::kVmxCommitLockOffset;
using platform::kVmxReaderSlotCount;
using platform::kVmxReaderSlotFirst;
using platform::kVmxWriterByte;

constexpr int kAttempts = 3;

class ByteRangeLocks : public FileLocks {
 public:
  explicit ByteRangeLocks(OsFile* file) : file_(file) {}

  bool LockOperation(bool writer, bool wait_forever) override {
    if (writer) {
      if (!Take(kVmxWriterByte, 1, wait_forever, false)) return false;
      operation_ = {kVmxWriterByte, 1};
      ++writer_holds_;
    } else {
      if (!Take(0, 1, wait_forever, true)) return false;
      // Read after Take succeeds, because failed attempts may have moved the file to another slot;
      // this is the slot actually locked.
      operation_ = {kVmxReaderSlotFirst + file_->reader_slot(), 1};
    }
    return true;
  }

  void UnlockOperation() override {
    // A zero length means no operation lock is held, which makes a repeated unlock harmless to the
    // hold count.
    if (operation_.length == 0) return;
    if (operation_.offset == kVmxWriterByte) --writer_holds_;
    Release(operation_.offset, operation_.length);
    operation_ = {};
  }

  bool LockCommit() override {
    BlockDevice* device = file_->device();
    // The first try bypasses Take, so a commit that meets no contention never touches the writer
    // byte.
    if (device == nullptr ||
        device->Lock(kVmxCommitLockOffset, kVmxCommitLockLength, platform::LockKind::kExclusive)) {
      return true;
    }
    TraceLockFailure(platform::GetLastOsError());
    // While it waits, the commit shows itself on the writer byte, so that
    // readers keeping their slots let go of them.
    const bool signal = writer_holds_ == 0 && device->Lock(kVmxWriterByte, 1, platform::LockKind::kExclusive);
    WaitBeforeLockRetry(1);
    const bool taken = Take(kVmxCommitLockOffset, kVmxCommitLockLength, true, false);
    if (signal) Release(kVmxWriterByte, 1);
    return taken;
  }
  void UnlockCommit() override { Release(kVmxCommitLockOffset, kVmxCommitLockLength); }
  bool LockWriter() override {
    if (!Take(kVmxWriterByte, 1, true, false)) return false;
    ++writer_holds_;
    return true;
  }
  void UnlockWriter() override {
    --writer_holds_;
    Release(kVmxWriterByte, 1);
  }
  bool WriterWaiting() override {
    BlockDevice* device = file_->device();
    return device != nullptr && device->LockedByOther(kVmxWriterByte, 1);
  }

  int LockId(uint32_t id) override {
    if (Take(kVmxIdLockFirst + id, 1, false, false)) return 0;
    const uint32_t error = last_error_;
    // Zero means success to the caller, so a failure that left no error code is reported as a lock
    // violation instead.
    return error != 0 ? static_cast<int>(error) : static_cast<int>(platform::kOsLockViolation);
  }
  void UnlockId(uint32_t id) override { Release(kVmxIdLockFirst + id, 1); }

 private:
  struct Range {
    uint64_t offset = 0;
    uint64_t length = 0;
  };

  // A reader slot is asked for as offset 0: the file's current slot is used
  // and advanced after every failure.
  bool Take(uint64_t offset, uint64_t length, bool wait_forever, bool reader_slot) {
    BlockDevice* device = file_->device();
    if (device == nullptr) return true;
    for (int failures = 0;;) {
      // Worked out anew on each pass, as the slot may have advanced since the last failure.
      const uint64_t at = reader_slot ? kVmxReaderSlotFirst + file_->reader_slot() : offset;
      if (device->Lock(at, length, platform::LockKind::kExclusive)) return true;
      last_error_ = platform::GetLastOsError();
      TraceLockFailure(last_error_);
      // The third failure returns before the pause and the slot change: starting at slot 0, with
      // no wrap, slots 0, 1 and 2 are tried and the file stays on 2.
      if (!wait_forever && ++failures >= kAttempts) return false;
      WaitBeforeLockRetry(1);
      if (reader_slot) {
        file_->set_reader_slot((file_->reader_slot() + 1) % kVmxReaderSlotCount);
      }
    }
  }

  void Release(uint64_t offset, uint64_t length) {
    if (BlockDevice* device = file_->device()) device->Unlock(offset, length);
  }

  OsFile* file_;
  Range operation_;
  int writer_holds_ = 0;     // this handle holds the writer byte (operation, repair)
  uint32_t last_error_ = 0;  // of the last failed attempt
};

}  // namespace

std::unique_ptr<FileLocks> MakeByteRangeLocks(OsFile* file) {
  return std::make_unique<ByteRangeLocks>(file);
}

}  // namespace kv::engine
