// The PostgreSQL driver "POSTGRES": the same declarations, stored as tables
// of a PostgreSQL server (or one that speaks its protocol and SQL).
//
// A declaration binds a file to this driver by naming PostgresDriverEntry
// as its driverEntry. Its name is the table's ("PEOPLE", "sales.PEOPLE");
// the server is named by /CONNECT=<libpq connection string> in the driver
// string, else by the environment variable KELVARDO_DATABASE. The driver
// runs on the driver framework (filesvc/driver/driver_dispatch.h), which
// builds the instance (PgInstance), applies the state rules and posts the
// result; the handlers are in pg_operations.h. What maps to what, and where
// the driver differs from the record-file engine, is docs/postgres.md.
//
// Connections: one per connection string for the files without THREAD,
// shared by the process and used by one operation at a time; one per
// connection string and thread for THREAD files. A transaction (LOGOUT ...
// COMMIT/ROLLBACK) is one server transaction on each connection it touches.
#pragma once

#include <cstdint>

#include "filesvc/declarations/declarations.h"
#include "filesvc/operations/operation_arguments.h"

namespace kv::pgdriver {

int32_t PostgresDriverEntry(int32_t opcode, filesvc::FileDeclaration& file,
                            filesvc::OperationArguments& args);

}  // namespace kv::pgdriver
