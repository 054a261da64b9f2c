// Building VmxError values from the engine's results.
#include "tools/vmx/vmx_error.h"

#include "filesvc/errors/error_codes.h"

namespace kv::vmx {

// Turns engine results into VmxError values: OpenError keeps the open's code and puts the path in
// the note, while both FaultError forms yield kFileSystemError with the fault number as text and
// its message.
VmxError OpenError(int open_result, const std::string& path) {
  std::string note;
  switch (open_result) {
    case filesvc::kFileNotFound: note = "no file " + path; break;
    case filesvc::kPathNotFound: note = "no folder for " + path; break;
    default: note = path; break;
  }
  return VmxError{open_result, {}, {}, note, {}};
}

VmxError FaultError(const engine::EngineFault& fault) { return FaultError(fault.number()); }

VmxError FaultError(int fault_number) {
  return VmxError{filesvc::kFileSystemError, std::to_string(fault_number),
                  engine::FaultMessage(fault_number, true), {}, {}};
}

}  // namespace kv::vmx
