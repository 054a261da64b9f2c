// ErrorStatus: the error reporter's per-thread state.
//
// Every thread has its own instance: the names that belong to a failure (file,
// key, field, the caller's extra text), the runtime error captured before a
// raise, and the message buffer, a copy of the entry being reported. Because
// the buffer owns copies of the entry's texts, removing the entry from the
// table by another thread never takes a text from under a message being
// shown. The names stay until they are replaced: nothing clears them after a
// message. The status needs no lock, since only its own thread touches it.
//
// Texts hold at most kStatusTextWidth characters; the reporter cuts longer
// ones when it stores them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/interned_string.h"

namespace kv::framework {

inline constexpr size_t kStatusTextWidth = 254;

// The copy of the entry being reported.
struct ErrorBuffer {
  int32_t id = 0;
  std::string message;  // owned copy
  std::string title;    // owned copy
  uint8_t fatality = 0;
  InternedString category;
};

class ErrorStatus {
 public:
  struct Group {
    std::string fieldName;          // "%Field"
    std::string fileName;           // "%File"
    std::string keyName;            // "%Key"
    std::string messageText;        // "%Message"
    std::string saveError;          // runtime error text
    int32_t saveErrorCode = 0;      // runtime error code
    std::string saveFileError;      // runtime file error message
    std::string saveFileErrorCode = "0";  // runtime file error code text
    ErrorBuffer errorBuffer;
    int32_t prevErrorId = 0;        // the entry reported before the current one
  };

  Group V;
};

// Where the reporter finds the calling thread's status: a function that
// answers the calling thread's own instance.
using ErrorStatusSource = ErrorStatus& (*)();

// The standard source: one instance per thread, made at the thread's first use
// and destroyed when the thread ends.
ErrorStatus& ThreadErrorStatus();

// The fixed-width text rules of the status.
std::string_view WithoutTrailingBlanks(std::string_view text);
std::string CutText(std::string_view text, size_t width = kStatusTextWidth);

}  // namespace kv::framework
