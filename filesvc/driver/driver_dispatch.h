// Dispatch: the operation skeleton that every driver runs.
//
// For each operation, in this order:
//   - code 74 answers 0 at once; the driver's BeginOperation;
//   - the file's instance is read (under the driver's instance lock unless
//     the file has THREAD); a broken instance is destroyed first, unless the
//     code is DESTROY;
//   - without an instance one is built (driver_instance.h), except for CLOSE
//     and DESTROY, which then succeed without reaching the driver; a failed
//     build fails the operation with its error and leaves nothing attached;
//   - the trace start time, the key entry of a key operation;
//   - a pending reposition left by RESTORESTATE is carried out before NEXT,
//     PREVIOUS and SKIP (nested RESET, read and position operations);
//   - the driver's damage check, then the state check (state_rules.h), whose
//     -1 skips the operation silently;
//   - the name refresh from the declaration for codes 3, 9, 10, 13, 23, 25,
//     26, 37, 38, 48, 52, 60, 72 while the file is closed;
//   - the handler: the framework's own for NAME, QUERY_KEY, CLEAR,
//     Internal91, GETSTATE, RESTORESTATE, FREESTATE, 107 and SEND "REGISTER"
//     and "IMPORTFILE"; the driver's for all others. LOCKfile repeats the
//     handler while it answers 32; LOCKfilesec retries once a second until
//     the seconds have passed, tracing each failure;
//   - the trace line, the driver's after-operation step;
//   - the state update; the instance's bookkeeping (last error, last
//     sequence and record operations, positions, open mode, pending
//     reposition; broken after 47 or a failed CREATE; DESTROY frees it);
//   - an error other than -1 is posted (SetError, SetErrorFile); the driver's
//     EndOperation. Dispatch returns args.value on success, else the error
//     (1 for a failed BOF or EOF).
//
// String results are left in args.result (empty without an instance).
#pragma once

#include <cstdint>

#include "filesvc/declarations/declarations.h"
#include "filesvc/driver/driver.h"
#include "filesvc/operations/operation_arguments.h"

namespace kv::filesvc {

int32_t Dispatch(Driver& driver, int32_t opcode, FileDeclaration& file,
                 OperationArguments& args);

// Shows a warning box (title, text) for the framework's own messages, such as
// SEND "IMPORTFILE" on a closed file. The window system installs it; until
// then the warning goes to standard error as "title: text".
using DriverWarningHook = void (*)(const char* title, const char* text);
DriverWarningHook SetDriverWarningHook(DriverWarningHook hook);

}  // namespace kv::filesvc
