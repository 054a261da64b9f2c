// LOGOUT, COMMIT and ROLLBACK: the Velmarix driver's part in a transaction
// (transaction_set.h does the work).
//
// LOGOUT enlists the instance's file; COMMIT and ROLLBACK end the process's
// transaction for every enlisted file, whichever instance they come from,
// and return the calling instance's file to read mode. Once the set has been
// emptied by one file's COMMIT or ROLLBACK, the same operation on the other
// files of the transaction finds nothing to do and succeeds.
#pragma once

#include <cstdint>

#include "engine/driver/velmarix_instance.h"

namespace kv::engine {

int32_t LogoutTable(VelmarixInstance& instance);
int32_t CommitTables(VelmarixInstance& instance);
int32_t RollbackTables(VelmarixInstance& instance);

}  // namespace kv::engine
