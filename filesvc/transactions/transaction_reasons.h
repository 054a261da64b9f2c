// Why an enrolment failed: the reason numbers that LogoutFiles posts as file
// error code text, with their messages as file error message.
//
// The message of reason r is the message override 260000 + r when one is set,
// else the built-in text.
#pragma once

#include <cstdint>
#include <string>

namespace kv::filesvc {

enum class LogoutReason : int32_t {
  kNone = 0,
  kNoActivityRecord = 1,     // "Cannot create Log Record"
  kOtherThread = 2,          // "File logged out on another thread"
  kIdentity = 3,             // "Internal error: WHO AM I"
  kStartFailed = 4,          // "Could not start transaction"
  kDifferentDrivers = 5,     // "Attempting to LOGOUT files from different file drivers"
  kLockFailed = 6,           // "Cannot obtain a lock on the file"
  kLogoutFailed = 7,         // "Cannot LOGOUT file"
};

inline constexpr int32_t kLogoutReasonOverrideBase = 260000;

// The message of a reason ("" for kNone or an unknown number).
std::string LogoutReasonMessage(LogoutReason reason);

}  // namespace kv::filesvc
