// A physical file that takes part in transactions across files.
//
// The page store knows nothing of transactions: a bare PhysicalFile applies
// every complete pending area it finds and commits without looking at
// transaction markers. A TransactionalFile installs the transaction layer's
// two hooks when it is made, so that
//   1. recovery asks the transaction control file whether the pending area
//      belongs to a transaction that never finished (TransactionUnfinished,
//      transaction_recovery.h), and discards it then;
//   2. a plain commit first removes the marker a finished transaction left
//      (RemoveLeftoverMarker, transaction_marker.h), so that the commit is
//      never judged by it.
// Every file opened for a program's use (the registries, the control files,
// vmx) is made this way; a bare PhysicalFile serves the store's own tests and
// memory-only stores.
#pragma once

#include "engine/store/physical_file.h"

namespace kv::engine {

// Installs both transaction hooks on `file`.
void InstallTransactionHooks(PhysicalFile& file);

class TransactionalFile : public PhysicalFile {
 public:
  TransactionalFile() { InstallTransactionHooks(*this); }
};

}  // namespace kv::engine
