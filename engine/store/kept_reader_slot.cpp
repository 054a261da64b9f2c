#include "engine/store/kept_reader_slot.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kv::engine {

// The process-wide keeper: the registry of slots that are kept, or resumed by
// an operation after being kept, and the thread that gives up the kept ones
// whose window has passed. Lives for the whole process.
class SlotKeeper {
 public:
  using State = KeptReaderSlot::State;
  using Clock = KeptReaderSlot::Clock;

  static SlotKeeper& Process() {
    static SlotKeeper* const keeper = new SlotKeeper;
    return *keeper;
  }

  std::mutex& mutex() { return mutex_; }

  // Under mutex(). False when no keeper thread can be had: the slot is
  // then not kept.
  bool Register(KeptReaderSlot* slot) {
    if (slot->registered_) return true;
    if (forked_while_running_) return false;
    if (!started_) {
      try {
        std::thread([this] { Run(); }).detach();
      } catch (const std::system_error&) {
        return false;
      }
      started_ = true;
    }
    slot->registered_ = true;
    slots_.push_back(slot);
    if (slots_.size() == 1) wake_->notify_one();  // the keeper sleeps without a deadline
    return true;
  }

  // Under mutex().
  void Unregister(KeptReaderSlot* slot) {
    slot->state_.store(State::kNone, std::memory_order_relaxed);
    if (!slot->registered_) return;
    slot->registered_ = false;
    slots_.erase(std::find(slots_.begin(), slots_.end(), slot));
  }

 private:
  SlotKeeper() : wake_(new std::condition_variable) {
    pthread_atfork([] { Process().mutex_.lock(); }, [] { Process().mutex_.unlock(); },
                   [] { Process().ForgetInChild(); });
  }

  void Run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      if (slots_.empty()) {
        wake_->wait(hold);
        continue;
      }
      const Clock::time_point now = Clock::now();
      Clock::time_point next = now + KeptReaderSlot::kWindow;
      for (size_t i = 0; i < slots_.size();) {
        KeptReaderSlot* slot = slots_[i];
        const Clock::time_point due = slot->window_start() + KeptReaderSlot::kWindow;
        if (due <= now && GiveUpIdle(slot)) {
          slots_[i] = slots_.back();
          slots_.pop_back();
          continue;
        }
        // A slot in an operation (or resumed just now): its owner probes
        // for a writer at the operation's end once the window has passed.
        if (due <= now) {
          slot->probe_due_.store(true, std::memory_order_relaxed);
        } else {
          next = std::min(next, due);
        }
        ++i;
      }
      wake_->wait_until(hold, next);
    }
  }

  // Under mutex_, for a slot whose window has passed: gives it up when it is
  // kept (its file is between operations). The owner's Resume competes for
  // the same state change; exactly one of them wins.
  bool GiveUpIdle(KeptReaderSlot* slot) {
    State expected = State::kKept;
    if (!slot->state_.compare_exchange_strong(expected, State::kNone, std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
      return false;
    }
    slot->locks_->UnlockOperation();
    slot->registered_ = false;
    return true;
  }

  // In a forked child, whose only thread is the one that forked (holding
  // mutex_ since the prepare handler): the locks of the kept slots belong to
  // the open file descriptions the child shares with its parent, so they are
  // forgotten, not released; when the parent's keeper was running, the child
  // keeps no slot from now on. The condition variable may still count the
  // parent's keeper as a waiter; the child's keeper gets a fresh one.
  void ForgetInChild() {
    for (KeptReaderSlot* slot : slots_) {
      slot->state_.store(State::kNone, std::memory_order_relaxed);
      slot->registered_ = false;
    }
    slots_.clear();
    if (started_) forked_while_running_ = true;
    started_ = false;
    wake_ = new std::condition_variable;
    mutex_.unlock();
  }

  std::mutex mutex_;
  std::condition_variable* wake_;  // never freed: see ForgetInChild
  std::vector<KeptReaderSlot*> slots_;
  bool started_ = false;
  // This process is a fork of one whose keeper thread was running: it starts
  // no keeper (see the header) and keeps no slot.
  bool forked_while_running_ = false;
};

KeptReaderSlot::~KeptReaderSlot() { GiveUp(); }

void KeptReaderSlot::Taken() { set_window_start(Clock::now()); }

bool KeptReaderSlot::Keep(FileLocks* locks) {
  // The common case: the operation resumed the kept slot, no writer was
  // seen and no probe is due. The slot stays registered (the keeper leaves
  // a resumed slot alone), so it is kept again by one store.
  if (!writer_seen_ && locks == locks_ &&
      state_.load(std::memory_order_relaxed) == State::kOperation &&
      !probe_due_.load(std::memory_order_relaxed)) {
    state_.store(State::kKept, std::memory_order_release);
    kept_ = true;
    return true;
  }
  return KeepSlowly(locks);
}

bool KeptReaderSlot::KeepSlowly(FileLocks* locks) {
  const Clock::time_point now = Clock::now();
  // Once a window: is a writer at work or waiting? While one is, the slot
  // goes back with every operation, and the next look is a window later.
  bool look;
  if (writer_seen_) {
    look = now >= per_operation_until_;
  } else {
    const bool marked = probe_due_.exchange(false, std::memory_order_relaxed);
    look = marked || now - window_start() >= kWindow;
  }
  if (look) {
    writer_seen_ = locks->WriterWaiting();
    per_operation_until_ = now + kWindow;
  }
  if (writer_seen_) {
    GiveUp();
    return false;
  }
  SlotKeeper& keeper = SlotKeeper::Process();
  std::lock_guard<std::mutex> hold(keeper.mutex());
  if (!keeper.Register(this)) return false;
  may_be_registered_ = true;
  if (look) set_window_start(now);
  locks_ = locks;
  state_.store(State::kKept, std::memory_order_release);
  kept_ = true;
  return true;
}

bool KeptReaderSlot::Resume() {
  kept_ = false;
  State expected = State::kKept;
  if (state_.compare_exchange_strong(expected, State::kOperation, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
    return true;
  }
  // The keeper gave it up (or a fork forgot it). The keeper unlocks under
  // its mutex: once the owner has had the mutex the unlock is done, and the
  // lock the owner takes next is not undone by it.
  std::lock_guard<std::mutex> hold(SlotKeeper::Process().mutex());
  return false;
}

bool KeptReaderSlot::GiveUp() {
  const bool was_kept = kept_;
  kept_ = false;
  if (!may_be_registered_) return false;  // the common case: no mutex
  may_be_registered_ = false;
  SlotKeeper& keeper = SlotKeeper::Process();
  std::lock_guard<std::mutex> hold(keeper.mutex());
  if (state_.load(std::memory_order_relaxed) == State::kKept) locks_->UnlockOperation();
  keeper.Unregister(this);
  return was_kept;
}

}  // namespace kv::engine
