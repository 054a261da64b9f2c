// TransactionRecord: a thread's current transaction.
//
// A thread has at most one. LogoutFiles creates it, fills it while it enrols
// files and makes it the thread's transaction when at least one file got in;
// CommitTransaction and RollbackTransaction detach and release it. `files`
// lists the activity records of the enrolled files in enrolment order; each of
// them points back at the record through ActivityRecord::transaction while it
// is enrolled. A file must stay alive (no DESTROY) while it is enrolled.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "filesvc/declarations/activity_record.h"

namespace kv::filesvc {

struct TransactionRecord {
  TransactionRecord* previous = nullptr;  // always none: a second one is refused
  std::thread::id thread;                 // the owning thread
  int32_t driverIdentity = 0;             // driver of the first enrolled file
  int32_t count = -1;                     // -1 until the driver's transaction started
  std::vector<ActivityRecord*> files;     // enrolled files, in enrolment order
};

}  // namespace kv::filesvc
