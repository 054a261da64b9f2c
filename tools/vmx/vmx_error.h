// VmxError: why a vmx command could not do its work, as a value.
//
// The code is a runtime error code (filesvc/errors/error_codes.h). For 47 and 90
// the file error code and message say more: the engine fault number and its
// message, or the reason a definition could not be read.
#pragma once

#include <cstdint>
#include <string>

#include "engine/store/engine_fault.h"

namespace kv::vmx {

struct VmxError {
  int32_t code = 0;
  std::string file_error_code;
  std::string file_error_message;
  std::string note;  // what vmx adds for its user, "" for nothing
  // A plain sentence shown on a line of its own after the error, "" for none.
  std::string explanation;
};

// The error of PhysicalFile::Open's result code (which is a runtime code) for
// the file at `path` (the completed name): its note names the path tried.
VmxError OpenError(int open_result, const std::string& path);

// A consistency failure met while reading: 90 with the fault number.
VmxError FaultError(const engine::EngineFault& fault);
VmxError FaultError(int fault_number);

}  // namespace kv::vmx
