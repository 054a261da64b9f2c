#include "filesvc/transactions/transaction_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/transactions/logout_list.h"
#include "filesvc/errors/message_overrides.h"
#include "filesvc/operations/operation_codes.h"
#include "filesvc/driver/state_rules.h"
#include "filesvc/testing/transaction_driver_test.h"
#include "filesvc/transactions/transaction_property.h"
#include "filesvc/transactions/transaction_reasons.h"
#include "filesvc/operations/open_mode_bits.h"

namespace kv::filesvc {
namespace {

using testing::RecordingDriver;
using testing::TransactionDriver;

constexpr int32_t kReadWrite = kReadWriteDenyNone;

struct Call {
  int32_t opcode;
  const FileDeclaration* file;
  bool operator==(const Call&) const = default;
};

class TransactionFramingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingDriver::Instance().Reset();
    TransactionDriver::Full().ForgetFailures();
    TransactionDriver::LineLike().ForgetFailures();
    MessageOverrides::Clear();
    ClearError();
    a_ = Opened("TXA", &TransactionDriver::FullEntry);
    b_ = Opened("TXB", &TransactionDriver::FullEntry);
    c_ = Opened("TXC", &TransactionDriver::FullEntry);
    log_ = Opened("TXLOG", &TransactionDriver::LineLikeEntry);
    RecordingDriver::Instance().ForgetCalls();
  }
  void TearDown() override {
    if (ThreadTransaction() != nullptr) RollbackTransaction();
    ThreadLogoutList().Clear();
    for (auto* decl : {&a_, &b_, &c_, &log_}) Destroy((*decl)->file(), 0);
    MessageOverrides::Clear();
  }

  static std::unique_ptr<OwnedDeclaration> Opened(const char* name, DriverEntry entry) {
    auto decl = testing::MakeTransactionFile(name, entry, kFileCreate);
    EXPECT_EQ(Create(decl->file()), 0);
    EXPECT_EQ(Open(decl->file(), kReadWrite), 0);
    return decl;
  }

  // The calls that reached the handlers, without property calls.
  static std::vector<Call> Calls() {
    std::vector<Call> calls;
    for (const auto& call : RecordingDriver::Instance().Calls()) calls.push_back({call.opcode, call.file});
    return calls;
  }

  static int32_t Priority(FileDeclaration& file) {
    return std::stoi(GetProperty(file, "29441"));
  }

  void ExpectReason(int32_t reason, const char* message, FileDeclaration& file) {
    EXPECT_EQ(ErrorCode(), kUnableToLogTransaction);
    EXPECT_EQ(FileErrorCode(), std::to_string(reason));
    EXPECT_EQ(FileErrorText(), message);
    EXPECT_EQ(ErrorFile(), &file);
    EXPECT_EQ(ThreadTransaction(), nullptr);
  }

  FileDeclaration& a() { return a_->file(); }
  FileDeclaration& b() { return b_->file(); }
  FileDeclaration& c() { return c_->file(); }
  FileDeclaration& log() { return log_->file(); }

  std::unique_ptr<OwnedDeclaration> a_, b_, c_, log_;
};

TEST_F(TransactionFramingTest, LogoutFilesEnrolsEachListedFileInOrder) {
  LogoutFiles(2, {&a(), &b(), &c()});
  ASSERT_EQ(ErrorCode(), 0);
  const std::vector<Call> expected = {
      {kOpSTARTRAN, &a()}, {kOpLOCKfilesec, &a()}, {kOpLOGOUT, &a()},
      {kOpLOCKfilesec, &b()}, {kOpLOGOUT, &b()},
      {kOpLOCKfilesec, &c()}, {kOpLOGOUT, &c()},
      {kOpENDTRAN, &a()}};
  EXPECT_EQ(Calls(), expected);
  const TransactionRecord* transaction = ThreadTransaction();
  ASSERT_NE(transaction, nullptr);
  EXPECT_EQ(transaction->count, 3);
  ASSERT_EQ(transaction->files.size(), 3u);
  EXPECT_EQ(transaction->files[2], c().activity);
  EXPECT_EQ(c().activity->transaction, transaction);
  EXPECT_EQ(Priority(a()), 1);
  EXPECT_EQ(Priority(c()), 3);
  EXPECT_NE(a().driverInstance->stateWord & kStateInTransaction, 0u);
}

TEST_F(TransactionFramingTest, CommitRunsFromTheLastEnrolledFileToTheFirst) {
  LogoutFiles(2, {&a(), &b(), &c()});
  RecordingDriver::Instance().ForgetCalls();
  CommitTransaction();
  EXPECT_EQ(ErrorCode(), 0);
  const std::vector<Call> expected = {
      {kOpSTARTRAN, &a()},
      {kOpCOMMIT, &c()}, {kOpUNLOCK, &c()},
      {kOpCOMMIT, &b()}, {kOpUNLOCK, &b()},
      {kOpCOMMIT, &a()}, {kOpUNLOCK, &a()},
      {kOpENDTRAN, &a()}};
  EXPECT_EQ(Calls(), expected);
  EXPECT_EQ(ThreadTransaction(), nullptr);
  EXPECT_EQ(a().activity->transaction, nullptr);
  EXPECT_EQ(a().driverInstance->stateWord & (kStateInTransaction | kStateLocked), 0u);
}

TEST_F(TransactionFramingTest, RollbackUndoesEveryFileAndEndsTheTransaction) {
  LogoutFiles(2, {&a(), &b()});
  RecordingDriver::Instance().ForgetCalls();
  RollbackTransaction();
  EXPECT_EQ(ErrorCode(), 0);
  const std::vector<Call> expected = {
      {kOpSTARTRAN, &a()}, {kOpROLLBACK, &b()}, {kOpUNLOCK, &b()},
      {kOpROLLBACK, &a()}, {kOpUNLOCK, &a()}, {kOpENDTRAN, &a()}};
  EXPECT_EQ(Calls(), expected);
  EXPECT_EQ(ThreadTransaction(), nullptr);
  // The files can be closed again.
  EXPECT_EQ(Close(b()), 0);
}

TEST_F(TransactionFramingTest, StartranAndEndtranCarryTheCodeOfEachPhase) {
  TransactionDriver::Full().ForgetTransactionCodes();
  LogoutFiles(2, {&a(), &b()});
  CommitTransaction();
  LogoutFiles(2, {&a()});
  RollbackTransaction();
  const std::vector<int32_t> expected = {22, 22, 8, 8, 22, 22, 40, 40};
  EXPECT_EQ(TransactionDriver::Full().TransactionCodes(), expected);
}

TEST_F(TransactionFramingTest, LogoutWhileActivePosts56AndKeepsTheTransaction) {
  LogoutFiles(2, {&a()});
  const TransactionRecord* active = ThreadTransaction();
  RecordingDriver::Instance().ForgetCalls();
  LogoutFiles(2, {&b()});
  EXPECT_EQ(ErrorCode(), kLogoutAlreadyActive);
  EXPECT_EQ(ErrorText(), "LOGOUT Already Active");
  EXPECT_EQ(ThreadTransaction(), active);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(b().activity->transaction, nullptr);
}

TEST_F(TransactionFramingTest, CommitAndRollbackWithoutTransactionPost91) {
  CommitTransaction();
  EXPECT_EQ(ErrorCode(), kLogoutNotActive);
  EXPECT_EQ(ErrorText(), "LOGOUT Not Active");
  RollbackTransaction();
  EXPECT_EQ(ErrorCode(), kLogoutNotActive);
}

TEST_F(TransactionFramingTest, NoFilesAndAnEmptyLogoutListPost48) {
  LogoutFiles(2);
  EXPECT_EQ(ErrorCode(), kUnableToLogTransaction);
  EXPECT_EQ(FileErrorCode(), "");
  EXPECT_EQ(ThreadTransaction(), nullptr);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(TransactionFramingTest, AFileListedTwiceIsEnrolledOnce) {
  LogoutFiles(2, {&a(), &a(), &b()});
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(RecordingDriver::Instance().CountCalls(kOpLOGOUT), 2u);
  EXPECT_EQ(ThreadTransaction()->count, 2);
  EXPECT_EQ(Priority(a()), 1);
  EXPECT_EQ(Priority(b()), 3);
}

TEST_F(TransactionFramingTest, WithoutFilesTheLogoutListIsEnrolledByPriority) {
  ASSERT_EQ(SetProperty(c(), "29441", "5"), 0);
  ASSERT_EQ(SetProperty(a(), "29441", "9"), 0);
  ASSERT_EQ(SetProperty(b(), "29441", "7"), 0);
  LogoutFiles(2);
  ASSERT_EQ(ErrorCode(), 0);
  const TransactionRecord* transaction = ThreadTransaction();
  ASSERT_EQ(transaction->files.size(), 3u);
  EXPECT_EQ(transaction->files[0], c().activity);
  EXPECT_EQ(transaction->files[1], b().activity);
  EXPECT_EQ(transaction->files[2], a().activity);
  EXPECT_TRUE(ThreadLogoutList().empty());
  // The numbers are the priorities.
  EXPECT_EQ(Priority(a()), 9);
  EXPECT_EQ(Priority(c()), 5);
}

TEST_F(TransactionFramingTest, ListedFilesEmptyTheLogoutListToo) {
  ASSERT_EQ(SetProperty(c(), "29441", "1"), 0);
  LogoutFiles(2, {&a()});
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_TRUE(ThreadLogoutList().empty());
  EXPECT_EQ(c().activity->transaction, nullptr);
  // Enrolled in no transaction: reads 0 while the thread has one.
  EXPECT_EQ(Priority(c()), 0);
}

TEST_F(TransactionFramingTest, AFileOfAnotherDriverFailsWithReason5AndRollsBack) {
  LogoutFiles(2, {&a(), &log()});
  ExpectReason(5, "Attempting to LOGOUT files from different file drivers", log());
  EXPECT_EQ(a().activity->transaction, nullptr);
  EXPECT_EQ(a().driverInstance->stateWord & (kStateInTransaction | kStateLocked), 0u);
  const std::vector<int32_t> codes = RecordingDriver::Instance().CallCodes(&a());
  const std::vector<int32_t> expected = {kOpSTARTRAN, kOpLOCKfilesec, kOpLOGOUT, kOpENDTRAN,
                                         kOpSTARTRAN, kOpROLLBACK, kOpUNLOCK, kOpENDTRAN};
  EXPECT_EQ(codes, expected);
  EXPECT_TRUE(RecordingDriver::Instance().CallCodes(&log()).empty());
}

TEST_F(TransactionFramingTest, AFileThatCannotLogoutFailsWithReason7AfterLockAndUnlock) {
  LogoutFiles(2, {&log()});
  ExpectReason(7, "Cannot LOGOUT file", log());
  const std::vector<int32_t> expected = {kOpSTARTRAN, kOpLOCKfilesec, kOpUNLOCK, kOpENDTRAN};
  EXPECT_EQ(RecordingDriver::Instance().CallCodes(&log()), expected);
  EXPECT_EQ(log().driverInstance->stateWord & kStateLocked, 0u);
}

TEST_F(TransactionFramingTest, AFailingLogoutIsReason7AndUnlocksTheFile) {
  TransactionDriver::Full().FailFor(&b(), kOpLOGOUT, kAccessDenied);
  LogoutFiles(2, {&a(), &b()});
  ExpectReason(7, "Cannot LOGOUT file", b());
  EXPECT_EQ(b().driverInstance->stateWord & kStateLocked, 0u);
  EXPECT_EQ(a().activity->transaction, nullptr);
  EXPECT_EQ(b().activity->transaction, nullptr);
}

TEST_F(TransactionFramingTest, AFileWithoutDriverInstanceFailsWith37) {
  auto closed = testing::MakeTransactionFile("TXNEVER", &TransactionDriver::FullEntry, 0);
  LogoutFiles(2, {&a(), &closed->file()});
  EXPECT_EQ(ErrorCode(), kFileNotOpen);
  EXPECT_EQ(ErrorFile(), &closed->file());
  EXPECT_EQ(ThreadTransaction(), nullptr);
  EXPECT_EQ(a().activity->transaction, nullptr);
}

TEST_F(TransactionFramingTest, AFileWithoutActivityRecordFailsWithReason1) {
  ActivityRecord* activity = b().activity;
  b().activity = nullptr;
  LogoutFiles(2, {&b()});
  b().activity = activity;
  ExpectReason(1, "Cannot create Log Record", b());
  // Nothing was started for it.
  EXPECT_TRUE(Calls().empty());
}

TEST_F(TransactionFramingTest, AFailingStartFailsWithReason4AndIsNotEnded) {
  TransactionDriver::Full().FailFor(&a(), kOpSTARTRAN, kAccessDenied);
  LogoutFiles(2, {&a(), &b()});
  ExpectReason(4, "Could not start transaction", a());
  const std::vector<int32_t> expected = {kOpSTARTRAN};
  EXPECT_EQ(RecordingDriver::Instance().CallCodes(), expected);
}

TEST_F(TransactionFramingTest, AFailingLockFailsWithReason6) {
  TransactionDriver::Full().FailFor(&b(), kOpLOCKfilesec, kAccessDenied);
  LogoutFiles(0, {&a(), &b()});
  ExpectReason(6, "Cannot obtain a lock on the file", b());
  EXPECT_EQ(a().driverInstance->stateWord & (kStateInTransaction | kStateLocked), 0u);
}

TEST_F(TransactionFramingTest, LockUnsupportedIsAcceptedAndNotReported) {
  TransactionDriver::Full().FailFor(&a(), kOpLOCKfilesec, kUnsupportedFunction);
  LogoutFiles(0, {&a()});
  EXPECT_EQ(ErrorCode(), 0);
  ASSERT_NE(ThreadTransaction(), nullptr);
  EXPECT_EQ(ThreadTransaction()->count, 1);
}

TEST_F(TransactionFramingTest, AFileSystemErrorKeepsTheDriversTexts) {
  TransactionDriver::Full().FailFor(&b(), kOpLOGOUT, kFileSystemError);
  LogoutFiles(2, {&a(), &b()});
  EXPECT_EQ(ErrorCode(), kUnableToLogTransaction);
  EXPECT_EQ(FileErrorCode(), "4711");
  EXPECT_EQ(FileErrorText(), "Disk gone");
  EXPECT_EQ(ErrorFile(), &b());
  EXPECT_EQ(ThreadTransaction(), nullptr);
}

TEST_F(TransactionFramingTest, ALockFileSystemErrorIs48WithoutReason) {
  TransactionDriver::Full().FailFor(&a(), kOpLOCKfilesec, kFileSystemError);
  LogoutFiles(0, {&a()});
  EXPECT_EQ(ErrorCode(), kUnableToLogTransaction);
  EXPECT_EQ(FileErrorCode(), "4711");
}

TEST_F(TransactionFramingTest, MessageOverridesReplaceTheReasonTexts) {
  MessageOverrides::Set(260005, "Mixed drivers");
  MessageOverrides::Set(260007, "No logout here");
  LogoutFiles(2, {&a(), &log()});
  ExpectReason(5, "Mixed drivers", log());
  LogoutFiles(2, {&log()});
  ExpectReason(7, "No logout here", log());
}

TEST_F(TransactionFramingTest, ReasonTextsOfEveryReason) {
  MessageOverrides::Set(260003, "Who?");
  EXPECT_EQ(LogoutReasonMessage(LogoutReason::kOtherThread), "File logged out on another thread");
  EXPECT_EQ(LogoutReasonMessage(LogoutReason::kIdentity), "Who?");
  EXPECT_EQ(LogoutReasonMessage(LogoutReason::kNone), "");
}

TEST_F(TransactionFramingTest, ACommitWhoseSecondFileFailsStillCommitsTheFirst) {
  LogoutFiles(2, {&a(), &b()});
  TransactionDriver::Full().FailFor(&b(), kOpCOMMIT, kAccessDenied);
  RecordingDriver::Instance().ForgetCalls();
  CommitTransaction();
  EXPECT_EQ(ErrorCode(), kAccessDenied);
  EXPECT_EQ(ErrorFile(), &b());
  const std::vector<Call> expected = {
      {kOpSTARTRAN, &a()},
      {kOpCOMMIT, &b()}, {kOpROLLBACK, &b()}, {kOpUNLOCK, &b()},
      {kOpCOMMIT, &a()}, {kOpUNLOCK, &a()},
      {kOpENDTRAN, &a()}};
  EXPECT_EQ(Calls(), expected);
  EXPECT_EQ(ThreadTransaction(), nullptr);
  for (FileDeclaration* file : {&a(), &b()}) {
    EXPECT_EQ(file->driverInstance->stateWord & (kStateInTransaction | kStateLocked), 0u);
    EXPECT_EQ(file->activity->transaction, nullptr);
  }
  // Nothing holds the files any more: a new transaction takes them.
  LogoutFiles(2, {&a(), &b()});
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(TransactionFramingTest, OnlyTheFirstErrorOfACommitIsReported) {
  LogoutFiles(2, {&a(), &b()});
  TransactionDriver::Full().FailFor(&b(), kOpCOMMIT, kAccessDenied);
  TransactionDriver::Full().FailFor(&a(), kOpCOMMIT, kFileAlreadyLocked);
  CommitTransaction();
  EXPECT_EQ(ErrorCode(), kAccessDenied);
  EXPECT_EQ(ErrorFile(), &b());
}

TEST_F(TransactionFramingTest, AFailingStartOfTheCommitIsReportedButEveryFileIsDone) {
  LogoutFiles(2, {&a(), &b()});
  TransactionDriver::Full().FailFor(&a(), kOpSTARTRAN, kFileAlreadyLocked);
  TransactionDriver::Full().FailFor(&a(), kOpCOMMIT, kAccessDenied);
  CommitTransaction();
  EXPECT_EQ(ErrorCode(), kFileAlreadyLocked);
  EXPECT_EQ(RecordingDriver::Instance().CountCalls(kOpCOMMIT), 2u);
  EXPECT_EQ(ThreadTransaction(), nullptr);
}

TEST_F(TransactionFramingTest, AFailingEndOfTheEnrolmentLeavesNoTransaction) {
  TransactionDriver::Full().FailFor(&a(), kOpENDTRAN, kAccessDenied);
  LogoutFiles(2, {&a(), &b()});
  EXPECT_EQ(ErrorCode(), kAccessDenied);
  EXPECT_EQ(ThreadTransaction(), nullptr);
  EXPECT_EQ(b().activity->transaction, nullptr);
}

// --- property 29441 ---------------------------------------------------------

using TransactionPropertyTest = TransactionFramingTest;

TEST_F(TransactionPropertyTest, SetPutsTheFileIntoTheLogoutListAndGetReadsThePriority) {
  ASSERT_EQ(SetProperty(a(), "29441", "4"), 0);
  EXPECT_EQ(Priority(a()), 4);
  ASSERT_EQ(SetProperty(a(), "29441", "2"), 0);  // replaces
  EXPECT_EQ(Priority(a()), 2);
  ASSERT_EQ(ThreadLogoutList().entries().size(), 1u);
  EXPECT_EQ(Priority(b()), 0);
}

TEST_F(TransactionPropertyTest, ANegativeValueRemovesTheFileOrFailsWith48) {
  ASSERT_EQ(SetProperty(a(), "29441", "1"), 0);
  EXPECT_EQ(SetProperty(a(), "29441", "-1"), 0);
  EXPECT_TRUE(ThreadLogoutList().empty());
  SetProperty(a(), "29441", "-1");
  EXPECT_EQ(ErrorCode(), kUnableToLogTransaction);
}

TEST_F(TransactionPropertyTest, SetOnAClosedFileFailsWith37) {
  ASSERT_EQ(Close(b()), 0);
  SetProperty(b(), "29441", "1");
  EXPECT_EQ(ErrorCode(), kFileNotOpen);
  EXPECT_TRUE(ThreadLogoutList().empty());
}

TEST_F(TransactionPropertyTest, LargePrioritiesAreKeptAt32767) {
  ASSERT_EQ(SetProperty(a(), "29441", "100000"), 0);
  EXPECT_EQ(Priority(a()), 32767);
}

TEST_F(TransactionPropertyTest, AfterTheTransactionTheNumberIsGone) {
  LogoutFiles(2, {&a(), &b()});
  EXPECT_EQ(Priority(b()), 2);
  CommitTransaction();
  EXPECT_EQ(Priority(b()), 0);
}

// --- LogoutList on its own ----------------------------------------------------

TEST(LogoutListTest, EqualPrioritiesKeepTheirOrderAndAFileIsInOnce) {
  FileDeclaration x, y, z;
  LogoutList list;
  list.Put(&x, 3);
  list.Put(&y, 1);
  list.Put(&z, 3);
  list.Put(&y, 3);  // moves behind the others of priority 3
  ASSERT_EQ(list.entries().size(), 3u);
  EXPECT_EQ(list.entries()[0].file, &x);
  EXPECT_EQ(list.entries()[1].file, &z);
  EXPECT_EQ(list.entries()[2].file, &y);
  EXPECT_FALSE(list.Remove(&x) && list.Remove(&x));
  EXPECT_EQ(list.PriorityOf(&x), std::nullopt);
}

}  // namespace
}  // namespace kv::filesvc
