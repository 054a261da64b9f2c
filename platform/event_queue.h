// EventQueue: the events of one window, waiting for the thread that runs the
// window's procedure.
//
// Any thread may post; the procedure's thread takes them in the order posted,
// blocking while there are none. Closing the queue ends it for good: Wait
// returns nothing from then on (waking a thread blocked in it), Post refuses,
// and events not yet taken are dropped.
//
// QueueActivity counts, over any number of queues, the threads blocked in Wait
// with nothing to take, and the events posted to a queue that such a thread
// waits on and has not yet taken. Events of a queue that no thread waits on
// (a window whose thread runs a nested dialog's loop) are not counted: nobody
// is about to take them. Each change is counted in the same step as the queue
// changes, so a back end that compares the blocked count with its number of
// running threads, and sees no such event, knows exactly that every thread is
// idle. Its callback runs after each change, outside the activity's own lock
// but inside the changing queue's, so it must be quick and must neither post
// nor wait (waking a thread through a pipe is what it is for).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/window_event.h"

namespace kv::platform {

class QueueActivity {
 public:
  struct Counts {
    int64_t events_for_waiters = 0;
    int64_t blocked_threads = 0;
  };

  explicit QueueActivity(std::function<void()> on_change = {})
      : on_change_(std::move(on_change)) {}
  QueueActivity(const QueueActivity&) = delete;
  QueueActivity& operator=(const QueueActivity&) = delete;

  Counts Read() const;
  void Change(int64_t events_delta, int64_t blocked_delta);

 private:
  mutable std::mutex mu_;
  Counts counts_;
  const std::function<void()> on_change_;
};

class EventQueue {
 public:
  // `activity` (may be null) must outlive the queue.
  explicit EventQueue(QueueActivity* activity = nullptr) : activity_(activity) {}
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;
  ~EventQueue() { Close(); }

  // Appends the event; false when the queue is closed.
  bool Post(const WindowEvent& event);

  // The oldest event, waiting for one while there is none; nothing once the
  // queue is closed.
  std::optional<WindowEvent> Wait();

  // Ends the queue; idempotent.
  void Close();

  bool closed() const;
  size_t size() const;

 private:
  // What this queue adds to the activity's counts; called with mu_ held.
  QueueActivity::Counts Share() const;
  void Report(const QueueActivity::Counts& before);

  QueueActivity* const activity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<WindowEvent> events_;
  int64_t waiters_ = 0;  // threads blocked in Wait
  bool closed_ = false;
};

}  // namespace kv::platform
