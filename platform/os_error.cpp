/*
 * Maps errno values onto the desktop numbering and keeps the latest number per thread.
 * TranslateErrno is a plain switch that touches no state; SetLastOsErrorFromErrno passes errno
 * through it and stores the result, which GetLastOsError returns until the same thread stores
 * another.
 */
#include "platform/os_error.h"

#include <cerrno>

namespace kv::platform {

namespace {
thread_local uint32_t t_last_error = kOsSuccess;
}  // namespace

uint32_t TranslateErrno(int err) {
  switch (err) {
    case 0: return kOsSuccess;
    case ENOENT: return kOsFileNotFound;
    case ENOTDIR: return kOsPathNotFound;
    case ELOOP: return kOsPathNotFound;
    case EMFILE:
    case ENFILE: return kOsTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return kOsAccessDenied;
    case EROFS: return kOsWriteProtect;
    case EBADF: return kOsInvalidHandle;
    case ENOMEM: return kOsNotEnoughMemory;
    case EAGAIN:
    case EDEADLK: return kOsLockViolation;
    case ETXTBSY:
    case EBUSY: return kOsSharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kOsHandleDiskFull;
    case EEXIST: return kOsFileExists;
    case ENOTEMPTY: return kOsDirNotEmpty;
    case EINVAL:
    case ERANGE:
    case EOVERFLOW: return kOsInvalidParameter;
    case ENAMETOOLONG: return kOsFilenameTooLong;
    case EXDEV: return kOsNotSameDevice;
    case EIO: return kOsGeneralFailure;
    case ENXIO:
    case ENODEV: return kOsNotReady;
    case ESPIPE: return kOsSeek;
    case EPIPE: return kOsBrokenPipe;
    case ENOSYS:
    case EOPNOTSUPP: return kOsNotSupported;
    // An errno without a case of its own still counts as a failure (31), never as kOsSuccess.
    default: return kOsGeneralFailure;
  }
}

uint32_t GetLastOsError() { return t_last_error; }

void SetLastOsError(uint32_t value) { t_last_error = value; }

uint32_t SetLastOsErrorFromErrno() {
  // Later library calls may overwrite errno, so this has to run right after the call that failed.
  const uint32_t value = TranslateErrno(errno);
  t_last_error = value;
  return value;
}

}  // namespace kv::platform
