// ActivityRecord: a file's part in transaction framing.
//
// One record per file declaration (per thread copy for a THREAD file). The
// driver framework creates it with the file's driver instance, from the
// driver's capabilities, and releases it when the instance is destroyed; the
// declaration's `activity` points at it meanwhile. The driver keeps openMode
// current: the mode of the last successful OPEN or SHARE (0 recorded as 0x40),
// 0 after CLOSE. Transaction framing reads and writes the other members.
#pragma once

#include <cstdint>

#include "filesvc/declarations/declarations.h"

namespace kv::filesvc {

struct TransactionRecord;  // a thread's current transaction

// What a driver can do inside a transaction.
struct ActivityCapabilities {
  bool canLogout = false;         // enrols files with LOGOUT
  bool canRollback = false;       // undoes changes with ROLLBACK
  bool canCommit = false;         // confirms changes with COMMIT
  bool lockBeforeLogout = false;  // LOCKfilesec before enrolling
  bool unlockAfter = false;       // UNLOCK when the transaction ends or enrolment fails
};

struct ActivityRecord {
  TransactionRecord* transaction = nullptr;  // none while not enrolled
  FileDeclaration* file = nullptr;
  int32_t openMode = 0;
  ActivityCapabilities capabilities;
  int16_t logoutNumber = 0;
};

// The open mode as the activity record keeps it: 0 is recorded as 0x40
// (read only, deny none, spelled out).
inline int32_t RecordedOpenMode(int32_t mode) { return mode == 0 ? 0x40 : mode; }

}  // namespace kv::filesvc
