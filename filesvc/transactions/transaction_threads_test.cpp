/*
 * Checks that a logout list, an active transaction and the enrolment of a file belong to the
 * thread that made them. The fixture creates and opens two files, and each test compares what a
 * second thread sees with what the test's own thread sees. Where both transactions must overlap,
 * Turns passes control back and forth through a counter, so the checks run at a known point of the
 * other thread's work.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/transactions/logout_list.h"
#include "filesvc/testing/transaction_driver_test.h"
#include "filesvc/transactions/transaction_framing.h"

namespace kv::filesvc {
namespace {

using testing::RecordingDriver;
using testing::TransactionDriver;

// One step after the other across two threads.
class Turns {
 public:
  // The predicate is tested before sleeping, so a Pass made earlier is not lost. It asks for
  // equality: a thread waiting for a turn that has already gone by would block for good.
  void Wait(int turn) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return turn_ == turn; });
  }
  void Pass() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++turn_;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int turn_ = 0;
};

class TransactionThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingDriver::Instance().Reset();
    TransactionDriver::Full().ForgetFailures();
    ClearError();
    shared_ = testing::MakeTransactionFile("TXSHARED", &TransactionDriver::FullEntry, kFileCreate);
    other_ = testing::MakeTransactionFile("TXOTHER", &TransactionDriver::FullEntry, kFileCreate);
    ASSERT_EQ(Create(shared_->file()), 0);
    ASSERT_EQ(Open(shared_->file(), 0x42), 0);
    ASSERT_EQ(Create(other_->file()), 0);
    ASSERT_EQ(Open(other_->file(), 0x42), 0);
  }
  void TearDown() override {
    Destroy(shared_->file(), 0);
    Destroy(other_->file(), 0);
  }
  std::unique_ptr<OwnedDeclaration> shared_, other_;
};

TEST_F(TransactionThreadsTest, EachThreadHasItsOwnLogoutList) {
  FileDeclaration& file = shared_->file();
  ASSERT_EQ(SetProperty(file, "29441", "3"), 0);
  std::string seenThere;
  // Starts at a value the check does not expect, so a 0 below must have come from the thread.
  size_t entriesThere = 99;
  std::thread([&] {
    seenThere = GetProperty(file, "29441");
    entriesThere = ThreadLogoutList().entries().size();
    LogoutFiles(2);  // an empty list of its own
    seenThere += "/" + std::to_string(ErrorCode());
  }).join();
  // "0" is the property as the other thread reads it, 48 the error code its LogoutFiles leaves
  // with nothing listed.
  EXPECT_EQ(seenThere, "0/48");
  EXPECT_EQ(entriesThere, 0u);
  EXPECT_EQ(GetProperty(file, "29441"), "3");
  // The list belongs to the thread rather than to the fixture, so it is emptied here before
  // another test uses it.
  ThreadLogoutList().Clear();
}

TEST_F(TransactionThreadsTest, AFileEnrolledByAnotherThreadFailsWithReason2) {
  FileDeclaration& file = shared_->file();
  Turns turns;
  int32_t commitError = -1;
  std::thread owner([&] {
    LogoutFiles(2, {&file});
    turns.Pass();  // 1: enrolled
    turns.Wait(2);
    CommitTransaction();
    commitError = ErrorCode();
  });
  turns.Wait(1);
  // The free file stands before the refused one, so the checks below also show that a failed
  // logout leaves no file enrolled.
  LogoutFiles(2, {&other_->file(), &file});
  EXPECT_EQ(ErrorCode(), kUnableToLogTransaction);
  EXPECT_EQ(FileErrorCode(), "2");
  EXPECT_EQ(FileErrorText(), "File logged out on another thread");
  EXPECT_EQ(ErrorFile(), &file);
  EXPECT_EQ(ThreadTransaction(), nullptr);
  EXPECT_EQ(other_->file().activity->transaction, nullptr);
  turns.Pass();  // 2: let the owner commit
  // Joining first makes commitError readable without a lock.
  owner.join();
  EXPECT_EQ(commitError, 0);
  // Now this thread may enrol it.
  LogoutFiles(2, {&file});
  EXPECT_EQ(ErrorCode(), 0);
  RollbackTransaction();
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(TransactionThreadsTest, AnotherThreadsTransactionIsNotActiveHere) {
  Turns turns;
  std::thread owner([&] {
    LogoutFiles(2, {&shared_->file()});
    turns.Pass();
    turns.Wait(2);
    RollbackTransaction();
  });
  turns.Wait(1);
  // The owner's transaction is still open at this point, yet a commit here finds none.
  CommitTransaction();
  EXPECT_EQ(ErrorCode(), kLogoutNotActive);
  LogoutFiles(2, {&other_->file()});
  EXPECT_EQ(ErrorCode(), 0);
  CommitTransaction();
  EXPECT_EQ(ErrorCode(), 0);
  turns.Pass();
  owner.join();
}

}  // namespace
}  // namespace kv::filesvc
