// EngineFault: the engine's internal consistency failure.
//
// Every consistency check inside the engine raises an EngineFault carrying a
// fault number. The exception never leaves the engine: the recovery point of a
// driver operation catches it, posts the fault number as the file error code
// text with the fault message, and fails the operation with 90 ("File System
// Error"). Outside an operation a fault is a fatal runtime error.
#pragma once

#include <exception>
#include <string>
#include "engine/store/faults.h"

namespace kv::engine {

class EngineFault : public std::exception {
 public:
  explicit EngineFault(int number);
  int number() const { return number_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int number_;
  std::string what_;
};

// Raises EngineFault(number).
[[noreturn]] void Fault(int number);

// The message shown for a fault: "Possible data corruption in file" (or the
// message override for 4101) when a file is being operated on, else empty.
std::string FaultMessage(bool operating_on_file);
// The message of fault `number`: for kFaultFileReplaced a text that says
// so, for every other fault FaultMessage(operating_on_file).
std::string FaultMessage(int number, bool operating_on_file);

}  // namespace kv::engine
