// Exit codes of vmx and the one way it reports an error.
#pragma once

#include <ostream>
#include <string>

#include "tools/vmx/vmx_error.h"

namespace kv::vmx {

inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;  // vmx check: the file is not consistent
inline constexpr int kExitError = 2;     // the file could not be read, or bad usage

// Writes "vmx: error CODE: TEXT", and for 47 and 90 the file error code and
// message after it on the same line, then the error's note in parentheses
// when it has one, and returns kExitError.
int ReportError(const VmxError& error, std::ostream& err);

// Writes "vmx: TEXT" for input vmx cannot use (a schema, a CSV file, an
// unknown key name) and returns kExitError.
int ReportUsage(const std::string& text, std::ostream& err);

}  // namespace kv::vmx
