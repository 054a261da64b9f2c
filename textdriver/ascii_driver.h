// The text-line driver "ASCII": plain text files written one record per line.
//
// A declaration binds a file to this driver by naming AsciiDriverEntry as its
// driverEntry. The driver runs on the driver framework (filesvc/driver/driver.h,
// filesvc/driver/driver_dispatch.h): the framework builds the file's instance and
// checks the declaration against the driver's limits
// (textdriver/declaration_limits.h), applies the state rules, and posts the
// result. The driver provides:
//
//   CREATE   completes the name (no default extension), creates the file
//            empty (an existing one is truncated) and closes it; without the
//            CREATE attribute 54
//   OPEN     completes the name and opens the existing file with the mode;
//            sets up the buffer for the sharing and applies the options of
//            the driver string
//   ADD      appends the record as one line (textdriver/text_file.h)
//   CLOSE    commits what was written and closes the file
//   DESTROY  as CLOSE; the framework then releases the instance
//   SEND     changes or reads one option (textdriver/text_options.h) and
//            answers its value before the call
//   SET_PROPERTY, GET_PROPERTY  the properties every driver shares
//            (filesvc/driver/framework_properties.h), such as 29453, the driver's
//            name; 80 for any other property
// NAME is answered by the framework. Every other code answers 80. A text
// file takes no part in transactions: its activity record says no LOGOUT,
// COMMIT or ROLLBACK, lock before enrolling and unlock after.
//
// Failures of CREATE and OPEN are 5 for a sharing violation, 45 for an
// invalid name, 3 for a bad path, otherwise the operating system's number.
//
// Threads: a file without THREAD has one instance shared by every thread, so
// the driver runs the operations on such files one at a time; the instances
// of THREAD copies belong to one thread each and need no serialisation.
#pragma once

#include <cstdint>

#include "filesvc/declarations/declarations.h"
#include "filesvc/operations/operation_arguments.h"

namespace kv::textdriver {

inline constexpr char kAsciiDriverName[] = "ASCII";

// The driver's entry point.
int32_t AsciiDriverEntry(int32_t opcode, filesvc::FileDeclaration& file,
                         filesvc::OperationArguments& args);

}  // namespace kv::textdriver
