/*
 * Exercises the queue with real threads and checks the activity counts alongside the events. The
 * tests avoid sleeps: they poll the counts until a consumer is known to be blocked, then post or
 * close. Results that a thread writes to plain variables are read only after it is joined.
 */
#include "platform/event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kv::platform {
namespace {

WindowEvent Event(int32_t code, UseNumber control = 0) {
  WindowEvent event;
  event.code = code;
  event.control = control;
  return event;
}

// Waits (without a time limit of its own: the test runner has one) until the
// activity shows n blocked threads.
void AwaitBlocked(const QueueActivity& activity, int64_t n) {
  while (activity.Read().blocked_threads != n) std::this_thread::yield();
}

TEST(EventQueueTest, EventsArriveInOrderAcrossThreads) {
  QueueActivity activity;
  EventQueue queue(&activity);
  std::vector<int32_t> received;
  std::thread consumer([&] {
    while (std::optional<WindowEvent> event = queue.Wait()) received.push_back(event->code);
  });
  std::thread producer([&] {
    for (int32_t code = 1; code <= 500; ++code) queue.Post(Event(code));
  });
  producer.join();
  while (queue.size() != 0) std::this_thread::yield();
  // An empty queue shows only that the last event was taken. The consumer blocks again after it
  // has stored that event, so closing now cannot drop anything.
  AwaitBlocked(activity, 1);
  queue.Close();
  consumer.join();
  ASSERT_EQ(received.size(), 500u);
  for (int32_t i = 0; i < 500; ++i) EXPECT_EQ(received[static_cast<size_t>(i)], i + 1);
  EXPECT_EQ(activity.Read().blocked_threads, 0);
  EXPECT_EQ(activity.Read().events_for_waiters, 0);
}

// Between a post and the moment the waiting thread takes the event, the
// activity never shows a blocked thread with nothing to take.
TEST(EventQueueTest, APostedEventNeverLooksIdle) {
  QueueActivity activity;
  EventQueue queue(&activity);
  std::atomic<int> taken{0};
  std::thread consumer([&] {
    while (std::optional<WindowEvent> event = queue.Wait()) ++taken;
  });
  for (int i = 1; i <= 1000; ++i) {
    AwaitBlocked(activity, 1);
    queue.Post(Event(kEventAccepted, -5));
    // The read may fall before or after the consumer takes the event, and both are fine. The
    // consumer raises taken before it waits again, so a blocked thread with no event is wrong only
    // while taken is still below i.
    const QueueActivity::Counts counts = activity.Read();
    EXPECT_FALSE(counts.blocked_threads == 1 && counts.events_for_waiters == 0 && taken < i)
        << "round " << i;
    while (taken.load() != i) std::this_thread::yield();
  }
  AwaitBlocked(activity, 1);
  queue.Close();
  consumer.join();
  EXPECT_EQ(activity.Read().events_for_waiters, 0);
}

TEST(EventQueueTest, EventsOfAQueueNobodyWaitsOnAreNotCounted) {
  QueueActivity activity;
  EventQueue outer(&activity);  // a window whose thread runs a nested dialog
  EventQueue dialog(&activity);
  // These two events stay uncounted throughout, because the one blocked thread waits on the other
  // queue.
  outer.Post(Event(kEventLoseFocus));
  outer.Post(Event(kEventSized));
  std::thread waiter([&] { dialog.Wait(); });
  AwaitBlocked(activity, 1);
  EXPECT_EQ(activity.Read().events_for_waiters, 0);
  dialog.Close();
  waiter.join();
  EXPECT_EQ(activity.Read().blocked_threads, 0);
  EXPECT_EQ(outer.size(), 2u);
  // With an event at hand Wait returns without blocking, so the event still left in outer is not
  // counted either.
  ASSERT_TRUE(outer.Wait());
  EXPECT_EQ(activity.Read().events_for_waiters, 0);
}

TEST(EventQueueTest, CloseWakesTheWaiterAndDropsWhatIsLeft) {
  QueueActivity activity;
  EventQueue blocked_queue(&activity);
  EventQueue full_queue(&activity);
  full_queue.Post(Event(1));
  full_queue.Post(Event(2));
  bool woke_empty = false;
  std::thread waiter([&] { woke_empty = !blocked_queue.Wait().has_value(); });
  // Makes sure that Close has a blocked thread to wake, rather than one that finds the queue
  // already closed.
  AwaitBlocked(activity, 1);
  blocked_queue.Close();
  full_queue.Close();
  waiter.join();
  EXPECT_TRUE(woke_empty);
  EXPECT_FALSE(full_queue.Wait().has_value());
  EXPECT_FALSE(full_queue.Post(Event(3)));
  EXPECT_TRUE(full_queue.closed());
  EXPECT_EQ(full_queue.size(), 0u);
  EXPECT_EQ(activity.Read().events_for_waiters, 0);
  EXPECT_EQ(activity.Read().blocked_threads, 0);
}

TEST(EventQueueTest, TheCallbackHearsOfEveryChange) {
  std::atomic<int> changes{0};
  QueueActivity activity([&] { ++changes; });
  EventQueue queue(&activity);
  queue.Post(Event(1));  // nobody waits: nothing to count
  EXPECT_EQ(changes.load(), 0);
  // A Wait that finds an event never becomes a waiter, so its share is zero before and after and
  // nothing is reported.
  ASSERT_TRUE(queue.Wait());
  EXPECT_EQ(changes.load(), 0);
  std::thread waiter([&] { queue.Wait(); });
  AwaitBlocked(activity, 1);
  queue.Post(Event(2));
  waiter.join();
  // The count is exact after the join: each callback runs under the queue's lock, before the Post
  // or Wait that caused it returns. Taking the event lowers both counts but is one change.
  EXPECT_EQ(changes.load(), 3);  // blocked, event counted, taken
  EXPECT_EQ(activity.Read().blocked_threads, 0);
  EXPECT_EQ(activity.Read().events_for_waiters, 0);
}

}  // namespace
}  // namespace kv::platform
