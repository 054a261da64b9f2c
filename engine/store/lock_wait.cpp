/*
 * Sends the pause between lock tries through a thread-local function pointer, which each scope
 * replaces and then restores; null means a plain sleep.
 */
#include "engine/store/lock_wait.h"

#include "platform/clock.h"

namespace kv::engine {

namespace {

thread_local LockWait current_wait = nullptr;

}  // namespace

LockWaitScope::LockWaitScope(LockWait wait) : previous_(current_wait) { current_wait = wait; }

LockWaitScope::~LockWaitScope() { current_wait = previous_; }

void WaitBeforeLockRetry(uint32_t milliseconds) {
  if (current_wait != nullptr) {
    current_wait(milliseconds);
  } else {
    platform::Sleep(milliseconds);
  }
}

}  // namespace kv::engine
