/*
 * Opens files under an access and share mode, then does positioned I/O and byte-range locking on
 * the descriptor. An open runs in a fixed order: the arguments are checked, a descriptor is
 * obtained, the share mode is acquired, and the file is truncated last. The access the caller
 * asked for and the access the descriptor really has can differ. Read, Write and SetEnd test the
 * first, while Lock tests the second to pick a lock type the kernel will accept.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/file_system.h"
#include "platform/lock_offsets.h"
#include "platform/ofd_lock.h"
#include "platform/os_error.h"

namespace kv::platform {

namespace {

// Offsets arrive as unsigned 64-bit values but the system calls take a signed off_t, so a value
// above this limit would not survive the cast.
constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
// Largest single read or write the kernel performs in one call.
constexpr size_t kMaxIoChunk = 0x7ffff000;

// A caller can cast any integer to the enum, so the value is compared with the three legal ones.
// 0, for example, matches none of them, and the open fails with kOsInvalidParameter.
bool ValidAccess(Access a) {
  return a == Access::kRead || a == Access::kWrite || a == Access::kReadWrite;
}

bool ValidShare(Share s) { return static_cast<uint8_t>(s) <= static_cast<uint8_t>(Share::kDenyAll); }

bool ValidDisposition(Disposition d) {
  return static_cast<uint8_t>(d) <= static_cast<uint8_t>(Disposition::kTruncateExisting);
}

// O_EXCL makes the kernel refuse an existing name in the same step that would create it, so two
// racing kCreateNew opens cannot both succeed.
int CreationFlags(Disposition d) {
  switch (d) {
    case Disposition::kCreateNew: return O_CREAT | O_EXCL;
    case Disposition::kCreateAlways:
    case Disposition::kOpenAlways: return O_CREAT;
    case Disposition::kOpenExisting:
    case Disposition::kTruncateExisting: break;
  }
  return 0;
}

// Truncation happens only after the share modes allowed the open, never
// through O_TRUNC, so that a refused open leaves the file as it was.
bool Truncates(Disposition d) {
  return d == Disposition::kCreateAlways || d == Disposition::kTruncateExisting;
}

// Errors for which a descriptor with less access than read-write may succeed.
bool MayRetryWithLessAccess(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY;
}

// Opens the descriptor read-write when allowed, else with just the access
// asked for (see file.h). Returns the descriptor, or -1 with errno set.
int OpenDescriptor(const std::string& path, Access access, int flags, DescriptorCaps* caps) {
  const int fd = open(path.c_str(), flags | O_RDWR, 0666);
  // errno still belongs to the first open here. Success, a read-write request, or an error that
  // less access cannot cure, such as ENOENT, ends the attempt; caps then says read-write, which
  // matters only when fd is valid.
  if (fd >= 0 || access == Access::kReadWrite || !MayRetryWithLessAccess(errno)) {
    *caps = {true, true};
    return fd;
  }
  // A kRead request on a file with mode 0444 typically fails above with EACCES and arrives here,
  // leaving with O_RDONLY and caps {true, false}.
  const bool read = HasRead(access);
  *caps = {read, !read};
  return open(path.c_str(), flags | (read ? O_RDONLY : O_WRONLY), 0666);
}

// Sets the last-error value for a lock call's errno.
void SetLockError(int err) {
  SetLastOsError(err == EAGAIN ? kOsLockViolation : TranslateErrno(err));
}

bool ValidLockRange(uint64_t offset, uint64_t length) {
  // Compares length with the room left instead of adding, because offset + length can wrap: offset
  // 1 with length 2^64 - 1 sums to 0. The offset test must come first so that the subtraction
  // cannot wrap either.
  return length > 0 && offset < kReservedLockFirst && length <= kReservedLockFirst - offset;
}

}  // namespace

std::unique_ptr<File> File::Open(const std::string& path, Access access, Share share,
                                 Disposition disp) {
  // kTruncateExisting needs write access by contract and is refused here. kCreateAlways with kRead
  // passes this check and depends on the descriptor's capabilities, tested further down.
  if (!ValidAccess(access) || !ValidShare(share) || !ValidDisposition(disp) ||
      (disp == Disposition::kTruncateExisting && !HasWrite(access))) {
    SetLastOsError(kOsInvalidParameter);
    return nullptr;
  }
  if (path.empty()) {
    SetLastOsError(kOsPathNotFound);
    return nullptr;
  }
  DescriptorCaps caps;
  const int fd = OpenDescriptor(path, access, O_CLOEXEC | O_NOCTTY | CreationFlags(disp), &caps);
  if (fd < 0) {
    SetLastOsErrorForPath(errno, path);
    return nullptr;
  }
  if (Truncates(disp) && !caps.can_write) {
    // Only a read-only descriptor could be had: the file may not be written.
    close(fd);
    SetLastOsError(kOsAccessDenied);
    return nullptr;
  }
  return Adopt(fd, path, access, share, caps, Truncates(disp));
}

std::unique_ptr<File> File::Adopt(int fd, std::string path, Access access, Share share,
                                  DescriptorCaps caps, bool truncates) {
  // From here on fd belongs to this function, so each failing path closes it and the caller must
  // not.
  if (!AcquireShareMode(fd, caps, access, share, truncates)) {
    close(fd);
    return nullptr;
  }
  if (truncates) {
    int rc;
    do rc = ftruncate(fd, 0); while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      // The error is recorded before close, which may overwrite errno. Closing also ends the share
      // mode just taken.
      SetLastOsErrorFromErrno();
      close(fd);
      return nullptr;
    }
  }
  // std::make_unique could not reach the private constructor, hence the plain new.
  return std::unique_ptr<File>(new File(fd, std::move(path), access, share, caps));
}

File::File(int fd, std::string path, Access access, Share share, DescriptorCaps caps)
    : fd_(fd), path_(std::move(path)), access_(access), share_(share), caps_(caps) {}

File::~File() { close(fd_); }

bool File::Read(uint64_t offset, void* buf, size_t len, size_t* bytes_read) {
  *bytes_read = 0;
  if (!HasRead(access_)) {
    SetLastOsError(kOsAccessDenied);
    return false;
  }
  if (offset > kMaxOffset) {
    SetLastOsError(kOsInvalidParameter);
    return false;
  }
  char* out = static_cast<char*>(buf);
  size_t done = 0;
  // pread may deliver less than asked, so the loop runs until len bytes are in or a read returns
  // 0. With a 10-byte file, offset 7 and len 10, the first pass gets 3 bytes, the second reads at
  // offset 10 and gets 0, and *bytes_read is 3.
  while (done < len) {
    const size_t chunk = std::min(len - done, kMaxIoChunk);
    const ssize_t n = pread(fd_, out + done, chunk, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastOsErrorFromErrno();
      *bytes_read = done;
      return false;
    }
    if (n == 0) break;  // end of file
    done += static_cast<size_t>(n);
  }
  *bytes_read = done;
  return true;
}

bool File::Write(uint64_t offset, const void* buf, size_t len) {
  if (!HasWrite(access_)) {
    SetLastOsError(kOsAccessDenied);
    return false;
  }
  // Unlike a read, a write has to fit whole, so its end is bounded as well. The first test keeps
  // the subtraction from wrapping.
  if (offset > kMaxOffset || len > kMaxOffset - offset) {
    SetLastOsError(kOsInvalidParameter);
    return false;
  }
  const char* in = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < len) {
    const size_t chunk = std::min(len - done, kMaxIoChunk);
    const ssize_t n = pwrite(fd_, in + done, chunk, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastOsErrorFromErrno();
      return false;
    }
    // A zero return for a non-empty chunk is no progress and gives no errno; treating it as a
    // failure keeps the loop from spinning.
    if (n == 0) {
      SetLastOsError(kOsWriteFault);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool File::SetEnd(uint64_t size) {
  if (!HasWrite(access_)) {
    SetLastOsError(kOsAccessDenied);
    return false;
  }
  if (size > kMaxOffset) {
    SetLastOsError(kOsInvalidParameter);
    return false;
  }
  int rc;
  do rc = ftruncate(fd_, static_cast<off_t>(size)); while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    SetLastOsErrorFromErrno();
    return false;
  }
  return true;
}

bool File::Size(uint64_t* size) const {
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    SetLastOsErrorFromErrno();
    return false;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool File::Flush() {
  int rc;
  do rc = fdatasync(fd_); while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    SetLastOsErrorFromErrno();
    return false;
  }
  return true;
}

bool File::Lock(uint64_t offset, uint64_t length, LockKind kind) {
  if (!ValidLockRange(offset, length)) {
    SetLastOsError(kOsInvalidParameter);
    return false;
  }
  OfdLockType type = kind == LockKind::kExclusive ? OfdLockType::kExclusive : OfdLockType::kShared;
  // The choice rests on caps_, not access_: a kRead handle whose descriptor came out read-write
  // takes a real exclusive lock below.
  if (type == OfdLockType::kExclusive && !caps_.can_write) return LockEmulatedExclusive(offset, length);
  if (type == OfdLockType::kShared && !caps_.can_read) type = OfdLockType::kExclusive;
  const int err = OfdSetLock(fd_, type, offset, length);
  if (err != 0) {
    SetLockError(err);
    return false;
  }
  return true;
}

// See file.h: the check before taking the shared lock keeps an existing lock
// holder out; the check after it settles a race with another handle doing the
// same at the same moment (at worst both fail).
bool File::LockEmulatedExclusive(uint64_t offset, uint64_t length) {
  bool held = false;
  int err = OfdHeldByOther(fd_, offset, length, &held);
  if (err == 0 && !held) err = OfdSetLock(fd_, OfdLockType::kShared, offset, length);
  if (err == 0 && !held) {
    err = OfdHeldByOther(fd_, offset, length, &held);
    // The result of this unlock is ignored, so the caller sees why the lock attempt failed and not
    // how the cleanup went.
    if (err != 0 || held) OfdSetLock(fd_, OfdLockType::kUnlock, offset, length);
  }
  if (err != 0 || held) {
    // A rival found by OfdHeldByOther comes back through held with err at 0, so EAGAIN is supplied
    // to yield the same lock violation as a refused OfdSetLock.
    SetLockError(held ? EAGAIN : err);
    return false;
  }
  return true;
}

bool File::Unlock(uint64_t offset, uint64_t length) {
  if (!ValidLockRange(offset, length)) {
    SetLastOsError(kOsInvalidParameter);
    return false;
  }
  const int err = OfdSetLock(fd_, OfdLockType::kUnlock, offset, length);
  if (err != 0) {
    SetLockError(err);
    return false;
  }
  return true;
}

}  // namespace kv::platform
