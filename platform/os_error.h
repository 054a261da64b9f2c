// The operating system's last-error value, in the desktop system's numbering.
//
// The stack above was designed against a desktop system whose calls report
// failure through a per-thread "last-error" number (2 file not found, 5 access
// denied, 32 sharing violation, ...). The runtime's 3xx error codes are 300 plus
// that number. On Linux every platform call that fails translates errno into
// this numbering and stores it in the calling thread's last-error value, so that
// a caller can post SetError(0) right after a failed call and get the right code.
#pragma once

#include <cstdint>

namespace kv::platform {

// The desktop system's error numbers that this platform layer produces.
enum OsError : uint32_t {
  kOsSuccess = 0,
  kOsInvalidFunction = 1,
  kOsFileNotFound = 2,
  kOsPathNotFound = 3,
  kOsTooManyOpenFiles = 4,
  kOsAccessDenied = 5,
  kOsInvalidHandle = 6,
  kOsNotEnoughMemory = 8,
  kOsInvalidAccess = 12,
  kOsInvalidData = 13,
  kOsNotSameDevice = 17,
  kOsNoMoreFiles = 18,
  kOsWriteProtect = 19,
  kOsNotReady = 21,
  kOsBadLength = 24,
  kOsSeek = 25,
  kOsWriteFault = 29,
  kOsReadFault = 30,
  kOsGeneralFailure = 31,
  kOsSharingViolation = 32,
  kOsLockViolation = 33,
  kOsHandleEof = 38,
  kOsHandleDiskFull = 39,
  kOsNotSupported = 50,
  kOsFileExists = 80,
  kOsCannotMake = 82,
  kOsInvalidParameter = 87,
  kOsBrokenPipe = 109,
  kOsBufferOverflow = 111,
  kOsDiskFull = 112,
  kOsInvalidName = 123,
  kOsDirNotEmpty = 145,
  kOsAlreadyExists = 183,
  kOsFilenameTooLong = 206,
};

// A plain sentence for an error number this layer produces ("The disk is
// full"), or nullptr for numbers it never produces. For programs that show
// a failure to a person when the runtime's error table has no text for it.
const char* OsErrorText(uint32_t number);

// Translates an errno value into the desktop system's error number.
uint32_t TranslateErrno(int err);

// The calling thread's last-error value (0 when nothing failed yet).
uint32_t GetLastOsError();
void SetLastOsError(uint32_t value);

// Sets the last-error value from errno (TranslateErrno(errno)) and returns it.
uint32_t SetLastOsErrorFromErrno();

}  // namespace kv::platform
