// FaultNumber: the number of the EngineFault that a piece of code raises, for
// tests. Included by tests only.
#pragma once

#include <functional>

#include "engine/store/engine_fault.h"

namespace kv::engine::test_support {

// Runs `code` and returns the number of the fault it raised, or 0 when it
// returned normally.
inline int FaultNumber(const std::function<void()>& code) {
  try {
    code();
  } catch (const EngineFault& fault) {
    return fault.number();
  }
  return 0;
}

}  // namespace kv::engine::test_support
