/*
 * Keeps the shared activity counts in step with each queue. A method that changes a queue takes
 * its share of the counts before the change, makes the change, and reports the difference while
 * still holding the queue's lock. Locks are therefore taken in one order, queue first and activity
 * second.
 */
#include "platform/event_queue.h"

namespace kv::platform {

QueueActivity::Counts QueueActivity::Read() const {
  std::lock_guard<std::mutex> lock(mu_);
  return counts_;
}

void QueueActivity::Change(int64_t events_delta, int64_t blocked_delta) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    counts_.events_for_waiters += events_delta;
    counts_.blocked_threads += blocked_delta;
  }
  // Called after mu_ is released, so the callback can call Read without deadlocking.
  if (on_change_) on_change_();
}

QueueActivity::Counts EventQueue::Share() const {
  QueueActivity::Counts share;
  share.blocked_threads = waiters_;
  // Two queued events count as 2 with a waiter and as 0 without one.
  share.events_for_waiters = waiters_ > 0 ? static_cast<int64_t>(events_.size()) : 0;
  return share;
}

// Called with mu_ held, so that the counts change in the same step as the queue.
void EventQueue::Report(const QueueActivity::Counts& before) {
  const QueueActivity::Counts after = Share();
  const int64_t events_delta = after.events_for_waiters - before.events_for_waiters;
  const int64_t blocked_delta = after.blocked_threads - before.blocked_threads;
  if (activity_ != nullptr && (events_delta != 0 || blocked_delta != 0)) {
    activity_->Change(events_delta, blocked_delta);
  }
}

bool EventQueue::Post(const WindowEvent& event) {
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return false;
  const QueueActivity::Counts before = Share();
  events_.push_back(event);
  Report(before);
  cv_.notify_all();
  return true;
}

std::optional<WindowEvent> EventQueue::Wait() {
  std::unique_lock<std::mutex> lock(mu_);
  bool blocked = false;
  // A wakeup may be spurious, or another waiter may have taken the event, so the condition is
  // tested again; blocked makes the thread count only once however often it wakes.
  while (events_.empty() && !closed_) {
    if (!blocked) {
      const QueueActivity::Counts before = Share();
      blocked = true;
      ++waiters_;
      Report(before);
    }
    cv_.wait(lock);
  }
  const QueueActivity::Counts before = Share();
  // Leaving and taking are reported as one change: a sole waiter taking the sole event reports -1
  // and -1 together.
  if (blocked) --waiters_;
  std::optional<WindowEvent> event;
  if (!closed_) {
    event = events_.front();
    events_.pop_front();
  }
  Report(before);
  return event;
}

void EventQueue::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return;
  const QueueActivity::Counts before = Share();
  closed_ = true;
  events_.clear();
  Report(before);
  cv_.notify_all();
}

bool EventQueue::closed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return closed_;
}

size_t EventQueue::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return events_.size();
}

}  // namespace kv::platform
