/*
 * Turns an EngineFault or std::bad_alloc that escapes a piece of work into a runtime error with a
 * matching text, through filesvc::RuntimeError.
 */
#include "engine/tx/outside_operation.h"

#include <new>

#include "engine/store/engine_fault.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"

namespace kv::engine {

std::string OutsideOperationFaultText(int number) {
  // The work is always on a file: committing or closing it.
  return FaultMessage(true) + " (" + std::to_string(number) + ")";
}

// An exception of another type matches neither handler and, because of noexcept, ends in
// std::terminate.
void RunOutsideOperation(const std::function<void()>& work) noexcept {
  try {
    work();
  } catch (const EngineFault& fault) {
    filesvc::RuntimeError(0, OutsideOperationFaultText(fault.number()));
  } catch (const std::bad_alloc&) {
    filesvc::RuntimeError(0, filesvc::ErrorMessage(filesvc::kInsufficientMemory));
  }
}

}  // namespace kv::engine
