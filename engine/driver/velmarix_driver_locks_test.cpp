// VelmarixDriverLocks with real threads: STARTRAN keeps other threads out
// until ENDTRAN, a failed STARTRAN lets them in at once, and a pause lets
// another thread run an operation meanwhile.
#include "engine/driver/velmarix_driver_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "filesvc/operations/operation_codes.h"

namespace kv::engine {
namespace {

using filesvc::kOpENDTRAN;
using filesvc::kOpNEXT;
using filesvc::kOpSTARTRAN;

// This is only the upper limit for waits that are expected to succeed. wait_for returns as soon as
// the future is ready, so a passing run does not spend it.
constexpr auto kBound = std::chrono::seconds(30);

// Runs one operation's Begin and End on another thread.
std::future<void> OperationOnAnotherThread() {
  // The async policy is needed: a deferred task would run on the thread that waits for it. The
  // returned future also blocks in its destructor until the task ends, so a test has to let go of
  // the locks before it returns.
  return std::async(std::launch::async, [] {
    VelmarixDriverLocks::Begin(kOpNEXT);
    VelmarixDriverLocks::End(kOpNEXT);
  });
}

TEST(VelmarixDriverLocksTest, StartranKeepsOthersOutUntilEndtran) {
  VelmarixDriverLocks::Begin(kOpSTARTRAN);
  VelmarixDriverLocks::End(kOpSTARTRAN, true);
  EXPECT_TRUE(VelmarixDriverLocks::HoldsWriter());
  auto other = OperationOnAnotherThread();
  // Still waiting after 200 ms means that Begin has not returned on the other thread.
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // The thread's own operations pass meanwhile.
  VelmarixDriverLocks::Begin(kOpNEXT);
  VelmarixDriverLocks::End(kOpNEXT);
  VelmarixDriverLocks::Begin(kOpENDTRAN);
  VelmarixDriverLocks::End(kOpENDTRAN);
  EXPECT_FALSE(VelmarixDriverLocks::HoldsWriter());
  EXPECT_EQ(other.wait_for(kBound), std::future_status::ready);
}

TEST(VelmarixDriverLocksTest, AFailedStartranLetsGoAtOnce) {
  VelmarixDriverLocks::Begin(kOpSTARTRAN);
  VelmarixDriverLocks::End(kOpSTARTRAN, false);
  EXPECT_FALSE(VelmarixDriverLocks::HoldsWriter());
  auto other = OperationOnAnotherThread();
  EXPECT_EQ(other.wait_for(kBound), std::future_status::ready);
}

TEST(VelmarixDriverLocksTest, APauseLetsAnotherThreadOperate) {
  VelmarixDriverLocks::Begin(kOpNEXT);
  std::atomic<bool> done{false};
  auto other = std::async(std::launch::async, [&] {
    VelmarixDriverLocks::Begin(kOpNEXT);
    done = true;
    VelmarixDriverLocks::End(kOpNEXT);
  });
  // The loop ends as soon as the other thread has been inside; 3000 pauses are the limit if it
  // never gets in.
  for (int i = 0; i < 3000 && !done; ++i) VelmarixDriverLocks::Pause(10);
  EXPECT_TRUE(done);
  VelmarixDriverLocks::End(kOpNEXT);
  EXPECT_EQ(other.wait_for(kBound), std::future_status::ready);
}

TEST(VelmarixDriverLocksTest, ANestedOperationPausesWithoutLettingGo) {
  VelmarixDriverLocks::Begin(kOpNEXT);
  VelmarixDriverLocks::Begin(kOpNEXT);
  auto other = OperationOnAnotherThread();
  for (int i = 0; i < 20; ++i) VelmarixDriverLocks::Pause(10);
  // A wait of zero only polls: after 20 pauses at depth two the other thread is still outside. It
  // gets in after both End calls.
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  VelmarixDriverLocks::End(kOpNEXT);
  VelmarixDriverLocks::End(kOpNEXT);
  EXPECT_EQ(other.wait_for(kBound), std::future_status::ready);
}

}  // namespace
}  // namespace kv::engine
