#include "engine/driver/velmarix_driver_locks.h"

#include <chrono>
#include <mutex>
#include <shared_mutex>

#include "filesvc/operations/operation_codes.h"
#include "platform/clock.h"

namespace kv::engine {

namespace {

std::shared_mutex& ReaderWriter() {
  static std::shared_mutex* const lock = new std::shared_mutex;
  return *lock;
}

std::recursive_mutex& CriticalSection() {
  static std::recursive_mutex* const lock = new std::recursive_mutex;
  return *lock;
}

// What each open operation of this thread took, innermost last.
enum class Taken : uint8_t { kNothing, kCritical, kReadAndCritical, kWriter };

// Deeper nesting than this is remembered only as "took the critical
// section", which is what every nested operation without STARTRAN takes.
constexpr int kRememberedLevels = 256;

struct ThreadLocks {
  int readers = 0;   // read locks this thread holds (0 or 1)
  int writers = 0;   // open STARTRANs
  int critical = 0;  // times this thread entered the critical section
  int depth = 0;     // open operations
  Taken stack[kRememberedLevels] = {};
};

thread_local ThreadLocks tls;

void Push(Taken taken) {
  if (tls.depth < kRememberedLevels) tls.stack[tls.depth] = taken;
  ++tls.depth;
}

Taken Pop() {
  --tls.depth;
  return tls.depth < kRememberedLevels ? tls.stack[tls.depth] : Taken::kCritical;
}

void EnterCritical() {
  CriticalSection().lock();
  ++tls.critical;
}

void LeaveCritical() {
  --tls.critical;
  CriticalSection().unlock();
}

}  // namespace

bool VelmarixDriverLocks::HoldsWriter() { return tls.writers > 0; }

void VelmarixDriverLocks::Begin(int32_t opcode) {
  if (opcode == filesvc::kOpSTARTRAN) {
    if (tls.writers == 0 && tls.readers == 0) {
      ReaderWriter().lock();
      ++tls.writers;
      Push(Taken::kWriter);
      return;
    }
    // Nested inside another operation of this thread, or a second STARTRAN:
    // the thread already excludes the others as far as it can.
    if (tls.writers > 0) ++tls.writers;
    Push(tls.writers > 0 ? Taken::kWriter : Taken::kNothing);
    return;
  }
  if (tls.writers > 0) {
    Push(Taken::kNothing);
    return;
  }
  if (tls.readers == 0) {
    ReaderWriter().lock_shared();
    ++tls.readers;
    EnterCritical();
    Push(Taken::kReadAndCritical);
    return;
  }
  EnterCritical();
  Push(Taken::kCritical);
}

void VelmarixDriverLocks::End(int32_t opcode, bool succeeded) {
  if (tls.depth == 0) return;
  const Taken taken = Pop();
  switch (taken) {
    case Taken::kNothing:
      break;
    case Taken::kCritical:
      LeaveCritical();
      break;
    case Taken::kReadAndCritical:
      LeaveCritical();
      --tls.readers;
      ReaderWriter().unlock_shared();
      break;
    case Taken::kWriter:
      // The writer lock stays with the thread until its ENDTRAN, unless the
      // STARTRAN that took it failed.
      if (opcode == filesvc::kOpSTARTRAN && !succeeded && --tls.writers == 0) {
        ReaderWriter().unlock();
      }
      break;
  }
  if (opcode == filesvc::kOpENDTRAN && tls.writers > 0 && taken != Taken::kWriter) {
    if (--tls.writers == 0) ReaderWriter().unlock();
  }
}

void VelmarixDriverLocks::Pause(uint32_t milliseconds, bool let_go) {
  LetGoWhile([&] { platform::Sleep(milliseconds); }, let_go);
}

void VelmarixDriverLocks::LetGoWhile(const std::function<void()>& work, bool let_go) {
  // Only the outermost operation lets go: a nested one runs inside another
  // operation whose state no other thread may see half done.
  if (!let_go || tls.writers > 0 || tls.critical != 1) {
    work();
    return;
  }
  // The work may itself run operations of this thread: they take the locks
  // afresh, as from outside any operation.
  const int critical = tls.critical;
  const int readers = tls.readers;
  tls.critical = 0;
  tls.readers = 0;
  for (int i = 0; i < critical; ++i) CriticalSection().unlock();
  if (readers > 0) ReaderWriter().unlock_shared();
  struct TakeAgain {
    int critical, readers;
    ~TakeAgain() {
      if (readers > 0) ReaderWriter().lock_shared();
      for (int i = 0; i < critical; ++i) CriticalSection().lock();
      tls.critical = critical;
      tls.readers = readers;
    }
  } again{critical, readers};
  work();
}

bool VelmarixDriverLocks::InsideOperation() { return tls.depth > 0; }

bool VelmarixDriverLocks::HoldForProcessEnd(uint32_t milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (tls.writers > 0 || tls.readers > 0 || ReaderWriter().try_lock_shared()) {
      if (CriticalSection().try_lock()) {
        if (tls.writers == 0 && tls.readers == 0) ++tls.readers;
        ++tls.critical;
        Push(Taken::kCritical);
        return true;
      }
      if (tls.writers == 0 && tls.readers == 0) ReaderWriter().unlock_shared();
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    platform::Sleep(1);
  }
}

}  // namespace kv::engine
