// Dispatch: the operation skeleton that every driver runs.
//
// For each operation, in this order (the steps the code names by number):
//   1. kOpQUERY_VIEW answers 0 at once;
//   2. the driver's BeginOperation (its locks and recovery point);
//   3. the file's instance is read, under the driver's instance lock unless
//      the file has THREAD;
//   4. a broken instance is destroyed first, unless the code is DESTROY;
//   5. the string arguments are taken;
//   6. without an instance one is built (driver_instance.h), except for CLOSE
//      and DESTROY; a failed build fails the operation with its error and
//      leaves nothing attached;
//   7. the trace start time is noted;
//   8. the key entry of a key operation is found;
//   9. without an instance (CLOSE or DESTROY) the operation succeeds without
//      reaching the driver;
//  10. a pending reposition left by RESTORESTATE is carried out before NEXT,
//      PREVIOUS and SKIP (nested RESET, read and position operations);
//  11. the driver's damage check;
//  12. the state check (state_rules.h); kOperationSkipped skips the
//      operation silently;
//  13. the name refresh from the declaration for kOpOPEN and the other
//      operations that may run on a closed file and use its name (the list
//      is RefreshesName), while the file is closed;
//  14. the handler: the framework's own for NAME, QUERY_KEY, CLEAR,
//      Internal91, GETSTATE, RESTORESTATE, FREESTATE, kOpBareInstance and
//      SEND "REGISTER" and "IMPORTFILE"; the driver's for all others.
//      LOCKfile repeats the handler while it answers 32; LOCKfilesec retries
//      once a second until the seconds have passed, tracing each failure;
//  15. the trace line;
//  16. the driver's after-operation step;
//  17. the string arguments are released;
//  18. the state update;
//  19. the string result is left;
//  20. the instance's bookkeeping (last error, last sequence and record
//      operations, positions, open mode, pending reposition; broken after 47
//      or a failed CREATE; DESTROY frees it);
//  21. an error other than kOperationSkipped is posted (SetError,
//      SetErrorFile);
//  22. the driver's EndOperation;
//  23. Dispatch returns args.value on success, else the error (1 for a
//      failed BOF or EOF).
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
