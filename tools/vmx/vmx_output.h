// Exit codes of vmx and the one way it reports an error.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "tools/vmx/vmx_error.h"

namespace kv::vmx {

inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;  // vmx check: the file is not consistent
inline constexpr int kExitError = 2;     // the file could not be read, or bad usage

// The text vmx shows for a runtime error code: the runtime's own text
// (filesvc MessageForCode) when its table or a message override has one;
// for an operating-system error number that the table lacks (39 for a full
// disk, 19 for a read-only file system, posted as the system's number) the
// platform's plain sentence; else the runtime's "Unknown Error Posted : N".
std::string CodeText(int32_t code);

// Writes "vmx: error CODE: TEXT", and for 47 and 90 the file error code and
// message after it on the same line, then the error's note in parentheses
// when it has one, then its explanation on a line of its own ("vmx: " in
// front), and returns kExitError.
int ReportError(const VmxError& error, std::ostream& err);

// Writes "vmx: TEXT" for input vmx cannot use (a schema, a CSV file, an
// unknown key name) and returns kExitError.
int ReportUsage(const std::string& text, std::ostream& err);

}  // namespace kv::vmx
