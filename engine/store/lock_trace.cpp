/*
 * Holds the calling thread's current trace in a thread-local pointer. Each scope saves the pointer
 * it replaces and restores it on destruction, so nested scopes must end innermost first.
 */
#include "engine/store/lock_trace.h"

#include <string>

#include "filesvc/driver/driver_trace.h"

namespace kv::engine {

namespace {

thread_local filesvc::TraceSettings* current_trace = nullptr;

}  // namespace

LockTraceScope::LockTraceScope(filesvc::TraceSettings* trace) : previous_(current_trace) {
  current_trace = trace;
}

LockTraceScope::~LockTraceScope() { current_trace = previous_; }

void TraceLockFailure(uint32_t os_error) {
  if (current_trace == nullptr || !current_trace->on) return;
  filesvc::WriteTraceText(*current_trace, "LockFile failed with error " + std::to_string(os_error));
}

}  // namespace kv::engine
