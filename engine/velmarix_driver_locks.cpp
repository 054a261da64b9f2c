#include "engine/velmarix_driver_locks.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "filesvc/operation_codes.h"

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

struct ThreadLocks {
  int readers = 0;  // read locks this thread holds (0 or 1)
  int writers = 0;  // open STARTRANs
  std::vector<Taken> stack;
};

thread_local ThreadLocks tls;

}  // namespace

bool VelmarixDriverLocks::HoldsWriter() { return tls.writers > 0; }

void VelmarixDriverLocks::Begin(int32_t opcode) {
  if (opcode == filesvc::kOpSTARTRAN) {
    if (tls.writers == 0 && tls.readers == 0) {
      ReaderWriter().lock();
      ++tls.writers;
      tls.stack.push_back(Taken::kWriter);
      return;
    }
    // Nested inside another operation of this thread, or a second STARTRAN:
    // the thread already excludes the others as far as it can.
    if (tls.writers > 0) ++tls.writers;
    tls.stack.push_back(tls.writers > 0 ? Taken::kWriter : Taken::kNothing);
    return;
  }
  if (tls.writers > 0) {
    tls.stack.push_back(Taken::kNothing);
    return;
  }
  if (tls.readers == 0) {
    ReaderWriter().lock_shared();
    ++tls.readers;
    CriticalSection().lock();
    tls.stack.push_back(Taken::kReadAndCritical);
    return;
  }
  CriticalSection().lock();
  tls.stack.push_back(Taken::kCritical);
}

void VelmarixDriverLocks::End(int32_t opcode) {
  if (tls.stack.empty()) return;
  const Taken taken = tls.stack.back();
  tls.stack.pop_back();
  switch (taken) {
    case Taken::kNothing:
      break;
    case Taken::kCritical:
      CriticalSection().unlock();
      break;
    case Taken::kReadAndCritical:
      CriticalSection().unlock();
      --tls.readers;
      ReaderWriter().unlock_shared();
      break;
    case Taken::kWriter:
      // The writer lock stays with the thread until its ENDTRAN.
      break;
  }
  if (opcode == filesvc::kOpENDTRAN && tls.writers > 0 && taken != Taken::kWriter) {
    if (--tls.writers == 0) ReaderWriter().unlock();
  }
}

}  // namespace kv::engine
