// AppendLock: the lock that keeps appends of several processes to one shared
// text file from interleaving.
//
// A shared (deny-none) text file is locked exclusively on its first byte
// (platform/lock_offsets.h) while one line is appended. The lock belongs to
// one open handle; a nested Acquire on the same AppendLock only counts up, and
// the byte is released when the count returns to 0. Because the lock is held
// for the time of one write only, Acquire waits for another holder a short,
// bounded time before it gives up: two programs that log at the same moment
// both get their line written, and a holder that never lets go cannot hang the
// caller.
//
// Not thread-safe: the driver serialises the use of one open file.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/file.h"

namespace kv::textdriver {

// How long Acquire waits for another handle's append to finish.
inline constexpr std::chrono::milliseconds kAppendLockWait{2000};

class AppendLock {
 public:
  explicit AppendLock(platform::File& file) : file_(file) {}
  // Releases the byte if it is still held.
  ~AppendLock();

  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;

  // Takes the lock, or counts up when this object holds it already. False
  // when another handle kept it for longer than `wait`, or the lock call
  // failed otherwise; the last-error value says why.
  bool Acquire(std::chrono::milliseconds wait = kAppendLockWait);

  // Counts down; releases the byte at 0. A Release without Acquire does
  // nothing.
  void Release();

  uint32_t depth() const { return depth_; }

 private:
  platform::File& file_;
  uint32_t depth_ = 0;
};

// Holds an AppendLock for one scope once Acquire has succeeded.
class ScopedAppendLock {
 public:
  explicit ScopedAppendLock(AppendLock* lock) : lock_(lock) {}
  ~ScopedAppendLock() {
    if (lock_ != nullptr) lock_->Release();
  }
  ScopedAppendLock(const ScopedAppendLock&) = delete;
  ScopedAppendLock& operator=(const ScopedAppendLock&) = delete;

 private:
  AppendLock* lock_;
};

}  // namespace kv::textdriver
