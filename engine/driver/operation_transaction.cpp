/*
 * Hands the transaction operations to the process-wide TransactionSet; the instance just supplies
 * the file to enlist or to put back in read mode.
 */
#include "engine/driver/operation_transaction.h"

#include "engine/table/table.h"
#include "engine/tx/transaction_set.h"
#include "filesvc/errors/error_codes.h"

namespace kv::engine {

namespace {

void BackToReadMode(VelmarixInstance& instance) {
  if (instance.attached()) LeaveWriterMode(*instance.physicalFile);
}

}  // namespace

int32_t LogoutTable(VelmarixInstance& instance) {
  if (!instance.attached()) return filesvc::kFileNotOpen;
  return TransactionSet::Process().Enlist(*instance.physicalFile);
}

int32_t CommitTables(VelmarixInstance& instance) {
  const int32_t result = TransactionSet::Process().CommitEnlisted();
  // Runs after a failed commit too, so the caller's file does not stay in writer mode.
  BackToReadMode(instance);
  return result;
}

int32_t RollbackTables(VelmarixInstance& instance) {
  TransactionSet::Process().RollbackEnlisted();
  BackToReadMode(instance);
  return 0;
}

}  // namespace kv::engine
