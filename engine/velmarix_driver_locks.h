// VelmarixDriverLocks: the process-wide serialisation of the Velmarix driver.
//
// Every operation of the driver runs under one process-wide critical section,
// taken after a read lock on a process-wide reader-writer lock. STARTRAN
// instead takes the writer lock and keeps it, without the critical section,
// until the same thread's ENDTRAN, so that a transaction's operations on
// several files are not interleaved with another thread's. Both locks are
// re-entrant for the thread that holds them: a handler or a callback may
// issue nested file operations, and a thread holding the writer lock passes
// every lock of its own nested operations.
//
// Begin and End come in pairs per operation (nested pairs nest).
#pragma once

#include <cstdint>

namespace kv::engine {

class VelmarixDriverLocks {
 public:
  static void Begin(int32_t opcode);
  static void End(int32_t opcode);
  // Whether the calling thread holds the writer lock (a STARTRAN is open).
  static bool HoldsWriter();
};

}  // namespace kv::engine
