// File: one open handle on an operating-system file.
//
// A File is one open file description with the access and share mode it was
// opened with (platform/share_mode.h). It reads and writes at explicit offsets
// (there is no file position), so one File may be used from several threads.
// Its byte-range locks belong to this handle alone: two Files of one process
// conflict with each other like two processes do, and destroying a File
// releases its locks and share mode and nothing else.
//
// Every call that fails returns false (or nullptr) and leaves the reason in the
// calling thread's last-error value (platform/os_error.h).
//
// The descriptor. Linux lets a descriptor take shared locks only when it is open
// for reading and exclusive locks only when it is open for writing, while a
// handle here may take either kind of lock whatever its access. The descriptor
// is therefore opened read-write whenever the file's permissions allow it, and
// the handle's access is enforced by Read, Write and SetEnd themselves. Only when
// read-write is refused (a read-only file, a read-only file system, a file that
// the caller may write but not read) does the descriptor get just the access
// asked for. Such a descriptor takes locks as follows:
//   - read-only descriptor, exclusive lock: taken as a shared lock, and only when
//     no other handle holds any lock on the range, both before and after it is
//     taken. It conflicts with every exclusive lock and with every lock held
//     when it was taken, but a shared lock requested later by another handle is
//     not refused. (No writer can exist on a file nobody may write.) An attempt
//     that loses a race with another handle fails with 33 and leaves this
//     handle without any lock on that range.
//   - write-only descriptor, shared lock: taken as an exclusive lock, so it may
//     refuse another handle's shared lock that would otherwise be allowed.
//
// Locks are advisory: they keep other lockers out, not other readers and
// writers. Locks of one handle on overlapping ranges merge as POSIX locks do, and
// unlocking a range that is not locked succeeds; callers keep their own ranges
// disjoint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/share_mode.h"

namespace kv::platform {

// What Open does about an existing or missing file.
enum class Disposition : uint8_t {
  kOpenExisting,      // open; fail (2) when missing
  kCreateNew,         // create; fail (80) when it exists
  kCreateAlways,      // create, or truncate an existing file
  kOpenAlways,        // open, or create when missing
  kTruncateExisting,  // open and truncate; fail (2) when missing; needs write access
};

enum class LockKind : uint8_t { kShared, kExclusive };

class File {
 public:
  // Opens path. Returns nullptr on failure with the last-error value set:
  // 2 no such file, 3 no such directory on the way, 4 too many open files,
  // 5 access denied (permissions, a directory, or the share modes of other open
  // handles forbid it), 80 the file exists (kCreateNew), 87 invalid argument.
  // A refused open never truncates the file. Descriptors are close-on-exec.
  static std::unique_ptr<File> Open(const std::string& path, Access access,
                                    Share share, Disposition disp);

  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes the descriptor; the handle's locks and share mode end with it.
  ~File();

  // Reads up to len bytes at offset into buf and sets *bytes_read. Fewer bytes
  // (possibly none) at the end of the file is success. Needs read access (5).
  bool Read(uint64_t offset, void* buf, size_t len, size_t* bytes_read);

  // Writes all len bytes at offset, growing the file as needed; partial writes
  // and interruptions are retried. Needs write access (5). Not durable until
  // Flush.
  bool Write(uint64_t offset, const void* buf, size_t len);

  // Sets the file's length: truncates, or extends with zero bytes. Needs write
  // access (5).
  bool SetEnd(uint64_t size);

  bool Size(uint64_t* size) const;

  // fdatasync: once it returns true, every completed Write and SetEnd is durable.
  bool Flush();

  // Locks [offset, offset + length) without waiting. A conflict with a lock of
  // any other handle fails with 33 (lock violation). The range must be non-empty
  // and lie below kReservedLockFirst (platform/lock_offsets.h), else 87.
  bool Lock(uint64_t offset, uint64_t length, LockKind kind);

  // Releases this handle's locks on [offset, offset + length); same range rules.
  bool Unlock(uint64_t offset, uint64_t length);

  const std::string& path() const { return path_; }
  Access access() const { return access_; }
  Share share() const { return share_; }
  // The descriptor, for calls this class does not wrap. Never close or dup it:
  // its open file description carries the handle's locks.
  int fd() const { return fd_; }

 private:
  friend std::unique_ptr<File> CreateTempFile(const std::string& dir);

  File(int fd, std::string path, Access access, Share share, DescriptorCaps caps);

  // Takes ownership of fd: applies the share mode and returns the handle, or
  // closes fd and returns nullptr.
  static std::unique_ptr<File> Adopt(int fd, std::string path, Access access,
                                     Share share, DescriptorCaps caps,
                                     bool truncates);

  bool LockEmulatedExclusive(uint64_t offset, uint64_t length);

  const int fd_;
  const std::string path_;
  const Access access_;
  const Share share_;
  const DescriptorCaps caps_;
};

// Declared here for the friend declaration above; see platform/file_system.h.
std::unique_ptr<File> CreateTempFile(const std::string& dir);

}  // namespace kv::platform
