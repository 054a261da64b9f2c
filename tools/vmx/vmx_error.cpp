// Building VmxError values from the engine's results.
#include "tools/vmx/vmx_error.h"

#include "filesvc/errors/error_codes.h"

namespace kv::vmx {

VmxError OpenError(int open_result) { return VmxError{open_result, {}, {}, {}}; }

VmxError FaultError(const engine::EngineFault& fault) { return FaultError(fault.number()); }

VmxError FaultError(int fault_number) {
  return VmxError{filesvc::kFileSystemError, std::to_string(fault_number),
                  engine::FaultMessage(fault_number, true), {}};
}

}  // namespace kv::vmx
