// The Velmarix driver "VELMARIX": data files of tables with keys, stored by
// the record-file engine.
//
// A declaration binds a file to this driver by naming VelmarixDriverEntry as
// its driverEntry. The driver runs on the driver framework
// (filesvc/driver/driver.h, filesvc/driver/driver_dispatch.h), which builds the file's
// instance (VelmarixInstance), applies the state rules and posts the result;
// the handlers are in operation_handlers.h. The driver adds to the
// framework's skeleton:
//
//   - serialisation: every operation runs under VelmarixDriverLocks (one
//     process-wide critical section after a read lock; STARTRAN holds the
//     writer lock until its ENDTRAN);
//   - a recovery point around the handler and the after-operation step: an
//     EngineFault ends the operation with 90, posts the fault number as file
//     error code text and "Possible data corruption in file" (override 4101)
//     as message, and damages the instance. A damaged instance answers 90
//     with the same texts to every code but CLOSE, NAME, REMOVE and DESTROY;
//     its CLOSE drops what the file had cached uncommitted and succeeds;
//   - the after-operation step: a commit per operation, deferred while
//     streaming (state bit 0x0008) while the file's dirty pages hold less
//     than a quarter of the process's page cache budget and fewer than 5000
//     operations were deferred; then the file returns to read mode and its operation lock
//     is released.
//   - the engine options (velmarix_options.h): SEND reads and sets one,
//     OPEN and SHARE apply the declaration's driver string, and property
//     kPropFullBuild is FULLBUILD.
#pragma once

#include <cstdint>

#include "filesvc/declarations/declarations.h"
#include "filesvc/operations/operation_arguments.h"

namespace kv::engine {

inline constexpr char kVelmarixDriverName[] = "VELMARIX";

// The data types a Velmarix record field may have unless it is declared over
// another field: BYTE to REAL, DECIMAL, STRING, CSTRING, PSTRING and GROUP.
// Any other is field error 2 ("Data type not supported") when the instance
// is built.
bool IsVelmarixFieldType(int32_t type);

// The engine's file property: FULLBUILD on (a non-empty value) or off.
inline constexpr int32_t kPropFullBuild = 29232;

// Streaming defers commits while the file's dirty pages hold fewer bytes
// than the page cache budget divided by kStreamBudgetShare, and fewer
// operations have been deferred than kStreamDeferLimit.
inline constexpr size_t kStreamBudgetShare = 4;
inline constexpr uint32_t kStreamDeferLimit = 5000;

// Whether a streaming file may defer one more commit.
bool StreamMayDefer(size_t dirty_bytes, uint32_t deferred);

// The driver's entry point.
int32_t VelmarixDriverEntry(int32_t opcode, filesvc::FileDeclaration& file,
                            filesvc::OperationArguments& args);

}  // namespace kv::engine
