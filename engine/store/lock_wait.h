// LockWaitScope: how a thread waits between two tries of a byte-range lock.
//
// A lock that another holder keeps is tried again after a pause of a
// millisecond. The holder may be another thread of this process, working on
// its own PhysicalFile of the same file; when the waiting thread keeps a
// process-wide lock through the pause, that holder can never finish. The
// driver therefore names, for the operation it runs, how the pause is spent
// (letting go of its own locks where that is safe); without a scope the pause
// is a plain sleep. Scopes nest and are per thread.
#pragma once

#include <cstdint>

namespace kv::engine {

using LockWait = void (*)(uint32_t milliseconds);

class LockWaitScope {
 public:
  explicit LockWaitScope(LockWait wait);
  ~LockWaitScope();
  LockWaitScope(const LockWaitScope&) = delete;
  LockWaitScope& operator=(const LockWaitScope&) = delete;

 private:
  LockWait previous_;
};

// The pause before the next try, as the innermost scope says.
void WaitBeforeLockRetry(uint32_t milliseconds);

}  // namespace kv::engine
