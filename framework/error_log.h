// ErrorLog: where the error reporter writes the messages it logs.
//
// The reporter opens the log, appends one line and closes it again around
// every logged message, always under its critical section, so an
// implementation needs no lock of its own. Each operation answers 0 on
// success and 5 on failure; the reporter ignores failures, so a log that
// cannot be written never stops a message.
#pragma once

#include <cstdint>
#include <string_view>

namespace kv::framework {

inline constexpr uint8_t kLogOk = 0;
inline constexpr uint8_t kLogFailed = 5;

class ErrorLog {
 public:
  virtual ~ErrorLog() = default;
  virtual uint8_t Close(bool force) = 0;
  virtual uint8_t Open(bool force) = 0;
  virtual uint8_t Append(std::string_view line) = 0;
};

}  // namespace kv::framework
