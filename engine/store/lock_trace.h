// LockTrace: where the byte-range lock failures of the running operation go.
//
// A PhysicalFile is shared by every table instance of its name, but the trace
// belongs to the instance whose operation is running. The driver names that
// instance's trace for the duration of a handler (LockTraceScope); a lock
// attempt that fails meanwhile writes "LockFile failed with error " and the
// operating system's error code to it when tracing is on. Scopes nest and are
// per thread; outside any scope a failure is not written anywhere.
#pragma once

#include <cstdint>

#include "filesvc/driver/trace_settings.h"

namespace kv::engine {

class LockTraceScope {
 public:
  explicit LockTraceScope(filesvc::TraceSettings* trace);
  ~LockTraceScope();
  LockTraceScope(const LockTraceScope&) = delete;
  LockTraceScope& operator=(const LockTraceScope&) = delete;

 private:
  filesvc::TraceSettings* previous_;
};

// Writes the failure line to the calling thread's current trace, if it is on.
void TraceLockFailure(uint32_t os_error);

}  // namespace kv::engine
