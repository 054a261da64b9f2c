/*
 * Turns errno values into the numbers of OsError, keeps the latest one per thread, and gives
 * sentences for them. After a failed system call, SetLastOsErrorFromErrno runs errno through
 * TranslateErrno and stores the result, which GetLastOsError reads back on the same thread.
 * OsErrorText stands apart from that state: it describes whatever number it is handed.
 */
#include "platform/os_error.h"

#include <cerrno>

namespace kv::platform {

namespace {
// Nothing here resets this on success, so an old failure stays readable until the next store on
// the same thread.
thread_local uint32_t t_last_error = kOsSuccess;
}  // namespace

// Several errno values share one number (EACCES, EPERM and EISDIR all give 5), so the original
// errno cannot be recovered from the result.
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
    // OfdSetLock reports a conflict as EAGAIN even when the system said EACCES, so a lock conflict
    // becomes 33 here and not 5. EWOULDBLOCK equals EAGAIN on Linux; a case of its own would not
    // compile.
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
    // An unlisted errno still gives a nonzero number, so a failure never reads as success.
    default: return kOsGeneralFailure;
  }
}

// The texts are string literals: they stay valid and must not be freed. kOsSuccess has no case and
// gives nullptr too, so check the result before printing it.
const char* OsErrorText(uint32_t number) {
  switch (number) {
    case kOsInvalidFunction: return "The operation is not valid here";
    case kOsFileNotFound: return "The file does not exist";
    case kOsPathNotFound: return "A folder of the path does not exist";
    case kOsTooManyOpenFiles: return "Too many files are open";
    case kOsAccessDenied: return "Permission denied";
    case kOsInvalidHandle: return "The file is not open";
    case kOsNotEnoughMemory: return "Not enough memory";
    case kOsInvalidAccess: return "The file was opened without the access this needs";
    case kOsInvalidData: return "The data is not valid";
    case kOsNotSameDevice: return "The file cannot be moved to another device";
    case kOsNoMoreFiles: return "No more files";
    case kOsWriteProtect: return "The file system is read-only";
    case kOsNotReady: return "The device is not ready";
    case kOsBadLength: return "The length is not valid";
    case kOsSeek: return "The position cannot be reached";
    case kOsWriteFault: return "The device cannot be written";
    case kOsReadFault: return "The device cannot be read";
    case kOsGeneralFailure: return "Input/output error";
    case kOsSharingViolation: return "The file is in use by another program";
    case kOsLockViolation: return "Part of the file is locked by another program";
    case kOsHandleEof: return "The end of the file was reached";
    case kOsHandleDiskFull: return "The disk is full";
    case kOsNotSupported: return "The operation is not supported";
    case kOsFileExists: return "The file exists already";
    case kOsCannotMake: return "The file cannot be made";
    case kOsInvalidParameter: return "A value is out of range";
    case kOsBrokenPipe: return "The pipe was closed";
    case kOsBufferOverflow: return "The name is too long";
    case kOsDiskFull: return "The disk is full";
    case kOsInvalidName: return "The name is not valid";
    case kOsDirNotEmpty: return "The folder is not empty";
    case kOsAlreadyExists: return "The file exists already";
    case kOsFilenameTooLong: return "The name is too long";
    default: return nullptr;
  }
}

uint32_t GetLastOsError() { return t_last_error; }

// Stores the number untranslated; a raw errno would be misread, as Linux's EACCES (13) would mean
// kOsInvalidData.
void SetLastOsError(uint32_t value) { t_last_error = value; }

// Call it right after the failure, since a library call in between may overwrite errno.
uint32_t SetLastOsErrorFromErrno() {
  const uint32_t value = TranslateErrno(errno);
  t_last_error = value;
  return value;
}

}  // namespace kv::platform
