#include "platform/ofd_lock.h"

#include <fcntl.h>

#include <cerrno>

namespace kv::platform {

namespace {

struct flock MakeFlock(short type, uint64_t start, uint64_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // required by the OFD commands
  return fl;
}

short FlockType(OfdLockType type) {
  switch (type) {
    case OfdLockType::kShared: return F_RDLCK;
    case OfdLockType::kExclusive: return F_WRLCK;
    case OfdLockType::kUnlock: break;
  }
  return F_UNLCK;
}

}  // namespace

int OfdSetLock(int fd, OfdLockType type, uint64_t start, uint64_t length) {
  struct flock fl = MakeFlock(FlockType(type), start, length);
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  // POSIX allows EACCES as well as EAGAIN for a conflict; report one value.
  return errno == EACCES ? EAGAIN : errno;
}

int OfdHeldByOther(int fd, uint64_t start, uint64_t length, bool* held) {
  // An exclusive lock conflicts with any lock, so asking about one finds every
  // lock of another description; the caller's own locks never conflict.
  struct flock fl = MakeFlock(F_WRLCK, start, length);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return errno;
  *held = fl.l_type != F_UNLCK;
  return 0;
}

}  // namespace kv::platform
