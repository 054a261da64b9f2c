// KeptReaderSlot: a deny-none reader's slot, kept from one operation to the next.
//
// A reading operation of a file opened deny none holds one reader slot, and a
// commit of any process needs every slot at once (the commit lock). While a
// reader holds its slot no commit can run, so the header it checked under that
// slot is still the file's header. Keeping the slot when an operation ends lets
// the next operation of the file start with neither a lock call nor a header
// read, and it still sees every commit that finished before it began: none
// can have finished since the slot was taken.
//
// Two bounds keep a writer's wait for the commit lock short:
//   - A window of kWindow: at the first operation end after the window has
//     passed, the reader asks whether another handle holds the writer byte
//     (one probe per window; a writer holds it through its operation and
//     while it waits for the commit lock). When one does, the slot is given
//     up, and the reader takes and gives up its slot per operation until a
//     later probe finds no writer; otherwise a new window starts. The reader
//     does not read the clock per operation for this: the keeper, which
//     wakes at the end of every registered slot's window (and at least once
//     a window), marks the slot's probe as due, and the operation end that
//     finds the mark reads the clock and probes.
//   - Idle files: a process-wide keeper thread, started at the first keep,
//     gives up every kept slot whose window has passed while its file is
//     between operations. So a reader that stops reading holds its slot
//     for at most about one window.
//
// The owner (whoever runs the file's operations; they are serialised by the
// file's users) and the keeper meet in the slot's state: a kept slot belongs
// to nobody's operation and only the owner or the keeper gives it up; the
// owner resumes it, and the keeper gives it up, each by one compare-and-swap
// of the state, so exactly one of them has it. Once the owner resumes it, it
// is the running operation's lock again and the keeper leaves it alone. A
// resumed slot is kept again by a plain store, without the keeper's mutex;
// registering, unregistering and the keeper's walk run under one
// process-wide mutex, which an owner that lost its slot to the keeper also
// takes once, so that the keeper's unlock is finished before the owner locks
// again. The keeper touches nothing but the slot's lock.
//
// A forked child inherits the open file description, and with it the very
// locks of the parent. The child therefore forgets every kept slot without
// releasing anything (the parent's keeper gives them up). A child of a
// process whose keeper was running never keeps a slot: it would need a thread
// started after a fork of a process with several threads, which not every
// runtime supports (sanitizers, allocators), so its reads take and give up
// their slot per operation. A child of a process without a keeper starts one
// of its own when it keeps a slot. A child must not go on using files it
// inherited: every lock of such a file is shared with its parent.
#pragma once

#include <atomic>
#include <chrono>

#include "engine/store/file_locks.h"

namespace kv::engine {

class KeptReaderSlot {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a reader holds its slot at a stretch before it looks for a
  // writer, and how long an idle file keeps it.
  static constexpr Clock::duration kWindow = std::chrono::milliseconds(1);

  KeptReaderSlot() = default;
  ~KeptReaderSlot();
  KeptReaderSlot(const KeptReaderSlot&) = delete;
  KeptReaderSlot& operator=(const KeptReaderSlot&) = delete;

  // The operation has just taken its reader slot through its locks: a window
  // starts.
  void Taken();
  // At the end of the operation that holds the slot (through `locks`):
  // whether it stays held, watched by the keeper. When false the caller
  // releases it as before.
  bool Keep(FileLocks* locks);
  // At the start of an operation while kept(): true when the slot is still
  // held (it is the operation's lock again), false when the keeper gave it
  // up meanwhile.
  bool Resume();
  // Stops keeping. Returns true when a kept slot was held between operations
  // (it is released now, or was by the keeper): the file then holds no
  // operation lock. A slot the running operation resumed stays its lock.
  bool GiveUp();
  // Whether Keep returned true and no Resume or GiveUp followed (the
  // owner's view; the keeper may have released the lock since).
  bool kept() const { return kept_; }

 private:
  friend class SlotKeeper;
  enum class State : uint8_t { kNone, kKept, kOperation };

  bool KeepSlowly(FileLocks* locks);
  Clock::time_point window_start() const {
    return Clock::time_point(Clock::duration(window_start_.load(std::memory_order_relaxed)));
  }
  void set_window_start(Clock::time_point t) {
    window_start_.store(t.time_since_epoch().count(), std::memory_order_relaxed);
  }

  // Owner only.
  bool kept_ = false;
  bool writer_seen_ = false;           // the last probe found a writer
  // Registered with the keeper at some point since the last GiveUp (only
  // the keeper unregisters otherwise, so false means unregistered).
  bool may_be_registered_ = false;
  Clock::time_point per_operation_until_{};
  // kKept -> kOperation (the owner's Resume) and kKept -> kNone (the
  // keeper's give-up) by compare-and-swap; kOperation -> kKept by the owner
  // alone; every other change under the keeper's mutex.
  std::atomic<State> state_{State::kNone};
  // Set by the keeper when the window of a registered slot has passed;
  // cleared by the owner when it probes.
  std::atomic<bool> probe_due_{false};
  // Under the keeper's mutex.
  bool registered_ = false;
  FileLocks* locks_ = nullptr;
  // Written by the owner (under the keeper's mutex while registered), read
  // by the keeper under it.
  std::atomic<Clock::rep> window_start_{0};
};

}  // namespace kv::engine
