/*
 * Turns one exclusive file lock into a counted one: only the outermost Acquire and its matching
 * Release touch the file.
 */
#include "textdriver/append_lock.h"

#include <algorithm>
#include <thread>

#include "platform/lock_offsets.h"
#include "platform/os_error.h"

namespace kv::textdriver {

namespace {

bool TryLock(platform::File& file) {
  return file.Lock(platform::kTextAppendLockOffset, platform::kTextAppendLockLength,
                   platform::LockKind::kExclusive);
}

}  // namespace

AppendLock::~AppendLock() {
  // Dropping the count to 1 lets a single Release unlock the file, however deep the nesting was.
  if (depth_ > 0) {
    depth_ = 1;
    Release();
  }
}

bool AppendLock::Acquire(std::chrono::milliseconds wait) {
  if (depth_ > 0) {
    ++depth_;
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::microseconds(100);
  // The lock is tried before the deadline is looked at, so a wait of 0 still makes one attempt.
  // Pauses double from 100 microseconds to 6400, then stay at 10000.
  while (!TryLock(file_)) {
    // Only a conflict with another holder is worth waiting for.
    if (platform::GetLastOsError() != platform::kOsLockViolation ||
        std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
  depth_ = 1;
  return true;
}

void AppendLock::Release() {
  if (depth_ == 0) return;
  if (--depth_ == 0) {
    file_.Unlock(platform::kTextAppendLockOffset, platform::kTextAppendLockLength);
  }
}

}  // namespace kv::textdriver
