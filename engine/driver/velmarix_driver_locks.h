// VelmarixDriverLocks: the process-wide serialisation of the Velmarix driver.
//
// Every operation of the driver runs under one process-wide critical section,
// taken after a read lock on a process-wide reader-writer lock. STARTRAN
// instead takes the writer lock and keeps it, without the critical section,
// until the same thread's ENDTRAN, so that a transaction's operations on
// several files are not interleaved with another thread's; a STARTRAN that
// fails lets it go at once. Both locks are re-entrant for the thread that
// holds them: a handler or a callback may issue nested file operations, and
// a thread holding the writer lock passes every lock of its own nested
// operations.
//
// An operation that waits for another holder (a table lock, a held record)
// pauses with Pause: the thread's critical section and read lock are let go
// for the pause and taken again after it, so that another thread of this
// process can release what is waited for. A thread inside STARTRAN keeps its
// writer lock while it pauses, and a nested operation pauses without letting
// go, since the operation around it is not finished.
//
// Begin and End come in pairs per operation (nested pairs nest). The state
// kept per thread is trivially destructible: operations still run while a
// thread ends (the thread's file copies are destroyed then).
#pragma once

#include <cstdint>
#include <functional>

namespace kv::engine {

class VelmarixDriverLocks {
 public:
  static void Begin(int32_t opcode);
  // `succeeded`: the operation's result was 0 (only STARTRAN looks at it).
  static void End(int32_t opcode, bool succeeded = true);
  // Whether the calling thread holds the writer lock (a STARTRAN is open).
  static bool HoldsWriter();
  // Sleeps `milliseconds`; with `let_go`, without the critical section and
  // the read lock. Only a thread's own (THREAD) instance may let go: an
  // instance that other threads share must not be reached by them while an
  // operation of it waits.
  static void Pause(uint32_t milliseconds, bool let_go = true);
  // Runs `work` (a program's event handler) as Pause sleeps: with `let_go`,
  // without the critical section and the read lock, taken again after it.
  static void LetGoWhile(const std::function<void()>& work, bool let_go);

  // Whether the calling thread is inside an operation of the driver.
  static bool InsideOperation();
  // For the work at the process's end: takes the critical section after a
  // read lock, waiting at most `milliseconds` for them, and keeps them for
  // the rest of the process, so that no other thread starts an operation on
  // a file being closed. False when they could not be had in time.
  static bool HoldForProcessEnd(uint32_t milliseconds);
};

}  // namespace kv::engine
