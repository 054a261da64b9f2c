/*
 * These tests start real threads and watch them from outside, mostly through atomics, the Journal
 * and the Gate that the routines capture by reference. Because of those captures, a test waits for
 * its threads before its locals go out of scope, and WaitForThread is both the tool and, in
 * several tests, the subject. The hook list is shared by the whole process, so a test that adds
 * hooks also removes them before it ends.
 */
#include "platform/thread_start.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_error.h"

namespace kv::platform {
namespace {

// The size of the calling thread's stack as the system reports it.
size_t OwnStackSize() {
  // pthread_getattr_np initialises attr itself, so it is destroyed only after a successful call.
  // On failure size stays 0, which cannot pass the comparison with the default size.
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

class Journal {
 public:
  void Add(std::string entry) {
    std::lock_guard<std::mutex> lock(mu_);
    entries_.push_back(std::move(entry));
  }
  // Returns a copy made under the lock, so the caller can compare it while other threads still add
  // entries.
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(mu_);
    return entries_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> entries_;
};

// A one-shot gate a routine can wait at.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate covers a gate opened before anyone waits, where Pass returns at once, as well
    // as spurious wake-ups.
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(ThreadStartTest, StackHoldsAtLeastTheSizeAskedAndTheDefault) {
  const size_t default_size = DefaultThreadStackSize();
  ASSERT_GT(default_size, 0u);
  // The sizes cover zero, a small request, both sides of the default and one of 64 MiB (64 << 20 =
  // 67108864). The assertion above keeps default_size - 1 from wrapping round.
  const size_t requests[] = {0, 25000, default_size - 1, default_size + 1, 64u << 20};
  for (size_t request : requests) {
    SCOPED_TRACE(request);
    std::atomic<size_t> seen{0};
    const int32_t number = StartThread([&] { seen = OwnStackSize(); }, request);
    ASSERT_NE(number, 0) << GetLastOsError();
    ASSERT_TRUE(WaitForThread(number));
    EXPECT_GE(seen.load(), request);
    EXPECT_GE(seen.load(), default_size);
    EXPECT_GE(seen.load(), EffectiveStackSize(request));
  }
}

TEST(ThreadStartTest, AnImpossibleStackIsRefused) {
  SetLastOsError(0);
  // SIZE_MAX cannot be rounded up to whole pages without overflowing size_t, so no stack can
  // satisfy it.
  EXPECT_EQ(StartThread([] {}, SIZE_MAX), 0);
  EXPECT_EQ(GetLastOsError(), kOsNotEnoughMemory);
}

TEST(ThreadStartTest, EachThreadKnowsTheNumberItWasStartedWith) {
  const int32_t own = CurrentThreadNumber();
  EXPECT_EQ(CurrentThreadNumber(), own);
  std::vector<int32_t> started;
  // The vector gets its full size here because atomics can be neither copied nor moved when a
  // vector grows. Each thread writes only its own slot.
  std::vector<std::atomic<int32_t>> seen(8);
  for (size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop changes it while the threads are running.
    started.push_back(StartThread([&seen, i] { seen[i] = CurrentThreadNumber(); }, 25000));
  }
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_TRUE(WaitForThread(started[i]));
    EXPECT_EQ(seen[i].load(), started[i]);
    EXPECT_NE(started[i], own);
    if (i > 0) {
      EXPECT_GT(started[i], started[i - 1]);
    }
  }
}

TEST(ThreadStartTest, TheFirstThreadNumberedIsOne) {
  // The "threadsafe" style runs the test binary again instead of only forking, so numbers given
  // out by earlier tests do not carry over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test runs in a fresh process, where this is the first call.
  EXPECT_EXIT(std::exit(CurrentThreadNumber() == 1 ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(ThreadStartTest, HooksRunAroundTheRoutineInNestedOrder) {
  Journal journal;
  const ThreadHookId outer = AddThreadHooks([&] { journal.Add("start outer"); },
                                            [&] { journal.Add("end outer"); });
  const ThreadHookId inner = AddThreadHooks([&] { journal.Add("start inner"); },
                                            [&] { journal.Add("end inner"); });
  const int32_t number = StartThread([&] { journal.Add("routine"); }, 0,
                                     [&] { journal.Add("finished"); });
  ASSERT_TRUE(WaitForThread(number));
  // Both pairs refer to the local journal, so they must be gone before it is; a thread started by
  // a later test would otherwise call into a dead object.
  RemoveThreadHooks(outer);
  RemoveThreadHooks(inner);
  const std::vector<std::string> expected = {"start outer", "start inner", "routine",
                                             "end inner",   "end outer",   "finished"};
  EXPECT_EQ(journal.entries(), expected);

  // With the hooks removed, this thread adds just its routine's entry: 6 + 1 = 7.
  const int32_t later = StartThread([&] { journal.Add("routine"); }, 0);
  ASSERT_TRUE(WaitForThread(later));
  EXPECT_EQ(journal.entries().size(), expected.size() + 1);
}

TEST(ThreadStartTest, AThreadKeepsTheHooksItStartedWith) {
  Journal journal;
  const ThreadHookId kept = AddThreadHooks([&] { journal.Add("start kept"); },
                                           [&] { journal.Add("end kept"); });
  Gate started, go_on;
  const int32_t number = StartThread([&] {
    // Once this gate is open the start hooks have already run, so the removal and the addition
    // below happen in the middle of the thread's life.
    started.Open();
    go_on.Pass();
  }, 0);
  started.Pass();
  RemoveThreadHooks(kept);
  const ThreadHookId late = AddThreadHooks([&] { journal.Add("start late"); },
                                           [&] { journal.Add("end late"); });
  go_on.Open();
  ASSERT_TRUE(WaitForThread(number));
  RemoveThreadHooks(late);
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"start kept", "end kept"}));
}

// A thread-local object whose destructor holds its thread up until released.
struct HeldThreadObject {
  Gate* entered = nullptr;
  Gate* release = nullptr;
  std::atomic<bool>* destroyed = nullptr;
  ~HeldThreadObject() {
    if (entered == nullptr) return;
    entered->Open();
    release->Pass();
    *destroyed = true;
  }
};
thread_local HeldThreadObject t_held;

TEST(ThreadStartTest, WaitingReturnsOnlyAfterTheThreadsObjectsAreGone) {
  // Static storage lets the captureless routine name these objects and keeps them in existence for
  // as long as the thread may use them.
  static Gate entered, release;
  static std::atomic<bool> destroyed{false};
  const int32_t number = StartThread([] { t_held = {&entered, &release, &destroyed}; }, 0);
  ASSERT_NE(number, 0);
  entered.Pass();  // the routine has returned; its objects are being destroyed
  std::atomic<bool> destroyed_when_waited{false};
  // The wait needs a thread of its own: the held thread cannot end until this one opens release,
  // so waiting here would deadlock. The waiter copies destroyed as soon as the wait returns, since
  // a check made only after the join could be satisfied by a later change.
  std::thread waiter([&] {
    WaitForThread(number);
    destroyed_when_waited = destroyed.load();
  });
  // A pause only gives a wrong implementation the time to return early; the
  // outcome of a right one does not depend on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release.Open();
  waiter.join();
  EXPECT_TRUE(destroyed_when_waited.load());
  // Waiting again, for a thread long gone, returns at once.
  EXPECT_TRUE(WaitForThread(number));
}

TEST(ThreadStartTest, WaitingRefusesItsOwnAndUnknownNumbers) {
  // The value is cleared before each call so that an 87 left by an earlier one cannot satisfy the
  // check.
  SetLastOsError(0);
  EXPECT_FALSE(WaitForThread(CurrentThreadNumber()));
  EXPECT_EQ(GetLastOsError(), kOsInvalidParameter);
  SetLastOsError(0);
  EXPECT_FALSE(WaitForThread(0));
  EXPECT_EQ(GetLastOsError(), kOsInvalidParameter);
  SetLastOsError(0);
  EXPECT_FALSE(WaitForThread(INT32_MAX));
  EXPECT_EQ(GetLastOsError(), kOsInvalidParameter);
}

TEST(ThreadStartTest, ThreadsNobodyWaitsForEndOnTheirOwn) {
  std::atomic<int> done{0};
  std::vector<int32_t> numbers;
  for (int i = 0; i < 16; ++i) {
    // A count of 16 shows that every routine has made its increment, not that its thread has
    // ended, so the waits below may meet threads in either state.
    numbers.push_back(StartThread([&] { ++done; }, 25000, [] {}));
    ASSERT_NE(numbers.back(), 0);
  }
  while (done.load() != 16) std::this_thread::yield();
  // Whether or not each has detached itself yet, waiting is safe.
  for (int32_t number : numbers) EXPECT_TRUE(WaitForThread(number));
}

}  // namespace
}  // namespace kv::platform
