// Driver tracing: one line per operation on a traced file.
//
// Tracing is off unless the file's driver string or a property turns it on:
//   /LOGFILE=name[text]  traces into `name` (see below) and writes `text`
//                        when the instance opens the file; the name runs to
//                        the "[" or to the end of the driver string, since it
//                        may hold "/" as a path does, so LOGFILE comes last;
//   /ALLOWDETAILS[=on|off]  lets details be written for an ENCRYPT file and
//                        sets the details switch (on without a value).
// Options are matched without regard to case; other options are the driver's.
//
// A line: the process number in hexadecimal, "(", the thread number, ") ",
// the local time hh:mm:ss.mmm and a blank; the operation's name, "(", the
// file name, ":", the declaration's address in hexadecimal, for a key
// operation "," the key's name (or label), "[", its number, "]", then ") ";
// the outcome: for 90 the file error message, for another error "Error: ",
// the error's text and a blank, nothing on success; then " Time Taken:" and
// the time as "%ld.%02ld secs" (seconds, hundredths).
//
// With details on, the first traced operation of an instance writes the
// declaration in declaration syntax (the owner as "******", never the
// password), and successful record reads and writes are followed by the
// record's field values and memo contents (hexadecimal up to the last
// significant byte); SETkeykey and SETkeykeyptr by the key's field values.
// An ENCRYPT file never shows details unless ALLOWDETAILS was given.
//
// Tracing never changes an operation's result or the error state. Files whose
// declaration has runtimeFlags kFileNotTraced, and kOpInternal87 and kOpInternal91, are not
// traced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filesvc/declarations/declarations.h"
#include "filesvc/driver/driver_instance.h"
#include "filesvc/driver/trace_settings.h"

namespace kv::filesvc {

// Settings of a new instance of `driverName` from its driver string; opens
// the trace file when /LOGFILE names one (and writes its bracketed text).
TraceSettings MakeTraceSettings(std::string_view driverName, std::string_view driverString);

// Starts tracing into `name` ("" stops tracing); the default file name is
// kept for a later start.
void SetTraceFile(TraceSettings& trace, std::string_view name);

// Drops the instance's reference to its trace file.
void ReleaseTrace(TraceSettings& trace);

// Notes the start time of an operation (dispatch step 7, driver_dispatch.h).
void StartTraceTimer(TraceSettings& trace);

// Writes the operation's line (and details) for `result`.
void WriteTraceLine(DriverInstance& instance, FileDeclaration& file, int32_t opcode,
                    const KeyDeclaration* key, int32_t result);

// Writes `text` as a line of its own (property 29442, lock retries).
void WriteTraceText(TraceSettings& trace, std::string_view text);

// The parts of a line, exposed for tests.
std::string TraceElapsed(uint32_t hundredths);  // "1.50 secs"
std::string TraceDeclaration(const DriverInstance& instance, const FileDeclaration& file);

}  // namespace kv::filesvc
