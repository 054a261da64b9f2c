// TraceSettings: whether and where a driver instance traces its operations.
//
// One per driver instance, made with it (driver_trace.h reads the driver
// string's /LOGFILE and /ALLOWDETAILS options into it) and released with it.
// Tracing is off by default; the default file name is the driver's name
// followed by ".LOG". The trace file itself is shared by name among all
// instances of the process (trace_file.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kv::filesvc {

class TraceFile;

struct TraceSettings {
  bool on = false;            // operations are traced
  bool flush = false;         // the file is flushed after each line
  bool details = false;       // the declaration and record contents are written too
  bool allowDetails = false;  // details may be written for an ENCRYPT file
  bool declarationWritten = false;  // the declaration went out already
  std::string traceFileName;
  uint32_t startTime = 0;     // tick count when the traced operation (or tracing) began
  std::shared_ptr<TraceFile> file;  // open while `on`
};

}  // namespace kv::filesvc
