// Reopening a shared PhysicalFile under another access code.
//
// A second table of the same file name may ask for more than the first one
// opened with (writing where the first only read, or other share bits). The
// process keeps one handle per file, so the handle is replaced by one opened
// with the combined code (CombinedOpenMode, physical_file_registry.h). The cache survives: nothing is
// uncommitted at that moment, and the header check at the next operation
// compares changeCount as always. The table and record locks held on the old
// handle end with it and are taken again on the new one.
#include <utility>

#include "engine/store/physical_file.h"
#include "platform/file.h"
#include "platform/os_error.h"

namespace kv::engine {

namespace {

platform::Access AccessOf(uint32_t mode) {
  switch (mode & kAccessMask) {
    case 0: return platform::Access::kRead;
    case 1: return platform::Access::kWrite;
    default: return platform::Access::kReadWrite;
  }
}

platform::Share ShareOf(uint32_t mode) {
  switch (mode & kShareMask) {
    case kShareDenyAll: return platform::Share::kDenyAll;
    case kShareDenyWrite: return platform::Share::kDenyWrite;
    case kShareDenyRead: return platform::Share::kDenyRead;
    default: return platform::Share::kDenyNone;
  }
}

std::unique_ptr<platform::File> OpenHandle(const std::string& name, uint32_t mode) {
  return platform::File::Open(name, AccessOf(mode), ShareOf(mode),
                              platform::Disposition::kOpenExisting);
}

// The device of a file whose handle is lost: every call fails with 6, so
// that reads fault and commits report the failure instead of dropping data.
class LostDevice final : public BlockDevice {
 public:
  bool Read(uint64_t, void*, size_t, size_t*) override { return Fail(); }
  bool Write(uint64_t, const void*, size_t) override { return Fail(); }
  bool Flush() override { return Fail(); }
  bool SetEnd(uint64_t) override { return Fail(); }
  bool Size(uint64_t*) override { return Fail(); }
  // Locks succeed, so that nothing waits for one; the I/O behind them fails.
  bool Lock(uint64_t, uint64_t, platform::LockKind) override { return true; }
  bool Unlock(uint64_t, uint64_t) override { return true; }

 private:
  static bool Fail() {
    platform::SetLastOsError(platform::kOsInvalidHandle);
    return false;
  }
};

int OpenError() {
  const uint32_t error = platform::GetLastOsError();
  if (error == 0 || error == platform::kOsSharingViolation) return kErrorAccessDenied;
  return static_cast<int>(error);
}

}  // namespace

int PhysicalFile::Reopen(uint32_t open_mode) {
  uint32_t mode = open_mode & 0xFF;
  if (mode < 16) mode += kShareDenyNone;
  if (mode == open_mode_ || memory_only()) return 0;
  GiveUpKeptSlot();  // between operations: no lock is held for them
  if (operation_locked_ || in_transaction_) return kErrorAccessDenied;
  if (modified_) {
    if (const int rc = Commit(); rc != 0) return rc;
  }
  const std::string name = os_file_->name();
  const uint32_t slot = os_file_->reader_slot();
  // The share modes of this process's own handle would refuse the new one:
  // the old handle goes first, and comes back when the new one is refused.
  ReleaseOperationLock();
  ReleaseCommitLock();
  locks_.reset();
  os_file_.reset();
  uint32_t opened_mode = mode;
  std::unique_ptr<platform::File> handle = OpenHandle(name, mode);
  int result = 0;
  if (handle == nullptr) {
    result = OpenError();
    opened_mode = open_mode_;
    handle = OpenHandle(name, open_mode_);
  }
  if (handle == nullptr) {
    // Neither handle can be had: every later access of the file fails.
    // Nothing is lost, since nothing was uncommitted.
    if (result == 0) result = OpenError();
    id_locks_.Clear();
    os_file_ = std::make_unique<OsFile>(std::make_unique<LostDevice>(), name);
    locks_ = MakeByteRangeLocks(os_file_.get());
    ForgetCache();
    header_valid_ = false;
    header_known_ = false;
    return result;
  }
  os_file_ = std::make_unique<OsFile>(OpenedFileDevice(name, std::move(handle)), name);
  if (!owner_password_.empty()) os_file_->SetPassword(owner_password_);
  os_file_->set_reader_slot(slot);
  locks_ = MakeByteRangeLocks(os_file_.get());
  // The access changes; the sharing flags stay as the first open made them.
  open_mode_ = (open_mode_ & ~kAccessMask) | (opened_mode & kAccessMask);
  open_mode_ = (open_mode_ & ~kShareMask) | (opened_mode & kShareMask);
  header_valid_ = false;
  if (const int error = id_locks_.Retake(*locks_); error != 0 && result == 0) result = error;
  return result;
}

}  // namespace kv::engine
