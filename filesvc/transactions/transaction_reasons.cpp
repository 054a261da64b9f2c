#include "filesvc/transactions/transaction_reasons.h"

#include "filesvc/errors/message_overrides.h"

namespace kv::filesvc {

namespace {

const char* BuiltInText(LogoutReason reason) {
  switch (reason) {
    case LogoutReason::kNoActivityRecord: return "Cannot create Log Record";
    case LogoutReason::kOtherThread: return "File logged out on another thread";
    case LogoutReason::kIdentity: return "Internal error: WHO AM I";
    case LogoutReason::kStartFailed: return "Could not start transaction";
    case LogoutReason::kDifferentDrivers:
      return "Attempting to LOGOUT files from different file drivers";
    case LogoutReason::kLockFailed: return "Cannot obtain a lock on the file";
    case LogoutReason::kLogoutFailed: return "Cannot LOGOUT file";
    case LogoutReason::kNone: break;
  }
  return "";
}

}  // namespace

std::string LogoutReasonMessage(LogoutReason reason) {
  if (reason == LogoutReason::kNone) return {};
  const int32_t number = static_cast<int32_t>(reason);
  if (std::optional<std::string> text = MessageOverrides::Find(kLogoutReasonOverrideBase + number)) {
    return *text;
  }
  return BuiltInText(reason);
}

}  // namespace kv::filesvc
