/*
 * Gives the page store its two transaction callbacks, one consulted during recovery, one run
 * before plain commits.
 */
#include "engine/tx/transactional_file.h"

#include "engine/tx/transaction_marker.h"
#include "engine/tx/transaction_recovery.h"

namespace kv::engine {

void InstallTransactionHooks(PhysicalFile& file) {
  file.set_transaction_check(TransactionUnfinished);
  file.set_commit_preparation(RemoveLeftoverMarker);
}

}  // namespace kv::engine
