// Error codes of the runtime and the texts that go with them.
//
// Every failure the runtime reports is a signed 32-bit code; 0 means success.
// The built-in table gives each known code its text: the file and driver codes
// (2..97), the operating-system codes (300 plus the desktop system's error
// number), and the texts of the runtime's other facilities (program faults,
// internal errors, window, DDE and expression evaluator faults).
//
// MessageForCode is the one rule by which a code becomes a message: message
// overrides first, then the built-in text, then "Unknown Error Posted : nnn".
// Its result never exceeds kMaxErrorTextLength characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::filesvc {

// The codes that other layers post or test by name.
enum ErrorCodes : int32_t {
  kNoError = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kMemoryCorrupted = 7,
  kInsufficientMemory = 8,
  kBadDrive = 15,
  kEntryNotFound = 30,
  kFileAlreadyLocked = 32,
  kRecordNotAvailable = 33,
  kRecordNotFound = 35,
  kInvalidDataFile = 36,
  kFileNotOpen = 37,
  kInvalidKeyFile = 38,
  kDuplicateKey = 40,
  kRecordAlreadyHeld = 43,
  kInvalidFilename = 45,
  kKeyFileMustBeRebuilt = 46,
  kInvalidRecordDeclaration = 47,
  kUnableToLogTransaction = 48,
  kFileAlreadyOpen = 52,
  kInvalidMarvaneFile = 53,
  kNoCreateAttribute = 54,
  kFileMustBeShared = 55,
  kLogoutAlreadyActive = 56,
  kInvalidMemoFile = 57,
  kExclusiveAccessRequired = 63,
  kSharingViolation = 64,
  kUnableToRollback = 65,
  kMemoFileMissing = 73,
  kInvalidFieldTypeDescriptor = 75,
  kInvalidIndexString = 76,
  kUnableToAccessIndex = 77,
  kInvalidNumberOfParameters = 78,
  kUnsupportedDataType = 79,
  kUnsupportedFunction = 80,
  kUnknownErrorPosted = 81,
  kInvalidKeyLength = 88,
  kRecordChanged = 89,
  kFileSystemError = 90,
  kLogoutNotActive = 91,
  kBuildInProgress = 92,
  kBuildCancelled = 93,
  kServerNotFound = 95,
  kRemoteObjectNotFound = 96,
  kStreamError = 97,
  // Posted when a file callback refuses an operation; it has no built-in text.
  kCallbackRefused = 100,
  // Operating-system codes are this base plus the system's error number.
  kOsErrorBase = 300,
};

// The longest error text the runtime stores or returns.
inline constexpr size_t kMaxErrorTextLength = 255;

// The built-in text of a code, or nothing when the table has none. The texts
// are exact; some end in a blank (350 "Not Supported ").
std::optional<std::string_view> BuiltinErrorText(int32_t code);

// The message for a code, without posting anything: 0 is looked up as 81; a
// message override is used when one exists (cut to kMaxErrorTextLength); else
// the built-in text; else the text of 81, " : " and the code in decimal.
// The text of 81 in that last form honours an override of 81 as well, so that
// a translated table stays consistent. Like any function that builds a string
// it throws std::bad_alloc when memory runs out; the error-state operations
// turn that into the runtime's out-of-memory fault.
std::string MessageForCode(int32_t code);

}  // namespace kv::filesvc
