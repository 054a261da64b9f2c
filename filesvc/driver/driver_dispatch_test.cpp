/*
 * Runs file operations through the dispatch skeleton and checks what comes back, what was posted
 * as the error, which state bits are set and which calls reached the driver. The DispatchTest
 * cases share one recording driver, reset before each test, and a declaration made anew for each.
 * The cases at the end plug in a second driver that logs the skeleton's hooks, so that their order
 * can be compared as a list.
 */
#include "filesvc/driver/driver_dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filesvc/declarations/activity_record.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/declarations/file_name_completion.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/testing/recording_driver_test.h"
#include "filesvc/driver/state_rules.h"
#include "filesvc/operations/open_mode_bits.h"

namespace kv::filesvc {
namespace {

using testing::RecordingDriver;

constexpr int32_t kReadOnly = kReadOnlyDenyNone;
constexpr int32_t kReadWrite = kReadWriteDenyNone;

// The recording driver looks files up by completed path, so tests must ask for "DSTATES" through
// the same completion with "REC".
std::string PathOf(const char* name) {
  std::string path;
  EXPECT_EQ(CompleteFileName(name, "REC", &path), 0);
  return path;
}

class DispatchTest : public ::testing::Test {
 protected:
  // The driver and the posted error outlive a single test, so both are cleared before the
  // declaration is made.
  void SetUp() override {
    driver().Reset();
    ClearError();
    states_ = testing::MakeTestStates("DSTATES", kFileCreate);
  }
  // Frees the instance while its declaration still exists. After a test that destroyed it already,
  // this finds no instance and simply succeeds.
  void TearDown() override { Destroy(file(), 0); }

  static RecordingDriver& driver() { return RecordingDriver::Instance(); }
  FileDeclaration& file() { return states_->file(); }
  KeyDeclaration& key() { return *states_->key(0); }
  // Reads through driverInstance unchecked, so it needs an earlier operation that has built the
  // instance.
  uint32_t state() { return file().driverInstance->stateWord; }

  // A failed ASSERT leaves only this helper; the calling test carries on.
  void CreateAndOpen(int32_t mode) {
    ASSERT_EQ(Create(file()), 0);
    ASSERT_EQ(Open(file(), mode), 0);
  }

  void AddStates(std::initializer_list<const char*> codes) {
    for (const char* code : codes) {
      // Overwrites just the first two bytes of the record, so each code must have at least two
      // characters.
      std::memcpy(file().recordBuffer, code, 2);
      ASSERT_EQ(Add(file()), 0);
    }
  }

  std::unique_ptr<OwnedDeclaration> states_;
};

// No SetFile comes first, so there is no sequence to read; the zero count shows that the state
// check refused the call, not the driver.
TEST_F(DispatchTest, NextWithoutSetFailsWith33BeforeTheDriver) {
  CreateAndOpen(kReadWrite);
  AddStates({"AK"});
  driver().ForgetCalls();
  EXPECT_EQ(Next(file()), kRecordNotAvailable);
  EXPECT_EQ(ErrorCode(), kRecordNotAvailable);
  EXPECT_EQ(ErrorFile(), &file());
  EXPECT_EQ(driver().CountCalls(kOpNEXT), 0u);
}

TEST_F(DispatchTest, AddOnAReadOnlyFileFailsWith5AndWritesNothing) {
  CreateAndOpen(kReadOnly);
  EXPECT_EQ(Add(file()), kAccessDenied);
  EXPECT_EQ(driver().RecordCount(PathOf("DSTATES")), 0u);
}

// Both faults apply here, and the missing current record is reported ahead of the missing write
// access.
TEST_F(DispatchTest, PutOnAReadOnlyFileWithoutCurrentRecordGives33) {
  CreateAndOpen(kReadOnly);
  EXPECT_EQ(Put(file()), kRecordNotAvailable);
}

TEST_F(DispatchTest, CloseOfAFileNeverUsedSucceedsWithoutAnInstance) {
  // An error posted beforehand shows that this kind of success neither posts nor clears anything.
  SetError(kRecordNotFound);
  EXPECT_EQ(Close(file()), 0);
  EXPECT_EQ(file().driverInstance, nullptr);
  EXPECT_EQ(file().activity, nullptr);
  EXPECT_TRUE(driver().Calls().empty());
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
}

// The skipped call still returns -1 to its caller, but the earlier error stays and the handler
// count remains at one.
TEST_F(DispatchTest, SecondLockIsSkippedSilently) {
  CreateAndOpen(kReadWrite);
  ASSERT_EQ(Lock(file()), 0);
  SetError(kRecordNotFound);
  EXPECT_EQ(Lock(file()), -1);
  EXPECT_EQ(driver().CountCalls(kOpLOCKfile), 1u);
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
}

// Three refusals and then a success make four handler calls, while the caller sees only the final
// 0.
TEST_F(DispatchTest, LockRepeatsWhileAnotherUserHoldsTheLock) {
  CreateAndOpen(kReadWrite);
  driver().SetForeignLockTries(PathOf("DSTATES"), 3);
  EXPECT_EQ(Lock(file()), 0);
  EXPECT_EQ(driver().CountCalls(kOpLOCKfile), 4u);
  EXPECT_EQ(state() & (kStateLocked | kStateExclusive), kStateLocked | kStateExclusive);
}

// The driver would refuse 100 times, so a count of one proves that zero seconds allows a single
// try and no retry.
TEST_F(DispatchTest, LockSecondsZeroTriesOnceThenFailsWithTheDriversError) {
  CreateAndOpen(kReadWrite);
  driver().SetForeignLockTries(PathOf("DSTATES"), 100);
  EXPECT_EQ(LockSeconds(file(), 0), kFileAlreadyLocked);
  EXPECT_EQ(driver().CountCalls(kOpLOCKfilesec), 1u);
  EXPECT_EQ(ErrorCode(), kFileAlreadyLocked);
  EXPECT_EQ(state() & kStateLocked, 0u);
}

TEST_F(DispatchTest, BuildOnAClosedFileReachesTheDriver) {
  EXPECT_EQ(BuildFile(file()), 0);
  EXPECT_EQ(driver().CountCalls(kOpBUILDfile), 1u);
}

TEST_F(DispatchTest, ResetKeyWithABlankPositionGives35WithoutTheDriver) {
  CreateAndOpen(kReadWrite);
  // Create and open were logged too; without this the empty-log check below would fail.
  driver().ForgetCalls();
  EXPECT_EQ(ResetKey(key(), "    "), kRecordNotFound);
  EXPECT_TRUE(driver().Calls().empty());
}

// Watch only arms the mark: the first Next turns it into kStateWatched, and the second leaves
// neither bit set.
TEST_F(DispatchTest, WatchMarksOnlyTheNextRecordRead) {
  CreateAndOpen(kReadWrite);
  AddStates({"AK", "AL"});
  ASSERT_EQ(SetFile(file()), 0);
  ASSERT_EQ(Watch(file()), 0);
  ASSERT_EQ(Next(file()), 0);
  EXPECT_NE(state() & kStateWatched, 0u);
  ASSERT_EQ(Next(file()), 0);
  EXPECT_EQ(state() & (kStateWatched | kStateWatchArmed), 0u);
}

// A held record is an error that does not end the sequence, so the second Next works without
// another SetFile.
TEST_F(DispatchTest, ANextHeldElsewhereKeepsTheSequence) {
  CreateAndOpen(kReadWrite);
  AddStates({"AK", "AL"});
  ASSERT_EQ(SetFile(file()), 0);
  ASSERT_EQ(Hold(file()), 0);
  driver().FailNext(kOpNEXT, kRecordAlreadyHeld);
  EXPECT_EQ(Next(file()), kRecordAlreadyHeld);
  EXPECT_NE(state() & kStateInSequence, 0u);
  EXPECT_EQ(Next(file()), 0);
}

TEST_F(DispatchTest, AKeyOfAnotherFilesInstanceGives38) {
  std::unique_ptr<OwnedDeclaration> other = testing::MakeTestStates("DSTATES", kFileCreate);
  CreateAndOpen(kReadWrite);
  // Opening the second file gives its key an entry owned by that file's instance. The owner then
  // differs from the first instance, which gives 38, while the same key works with its own file.
  ASSERT_EQ(Open(other->file(), kReadWrite), 0);
  OperationArguments args;
  args.key = other->key(0);
  EXPECT_EQ(FileOperation(kOpSETkey, file(), args), kInvalidKeyFile);
  EXPECT_EQ(SetKey(*other->key(0)), 0);
  // TearDown covers only the fixture's file, so this instance has to be released here.
  Destroy(other->file(), 0);
}

TEST_F(DispatchTest, AKeyOperationWithoutAKeyGives78) {
  CreateAndOpen(kReadWrite);
  OperationArguments args;
  EXPECT_EQ(FileOperation(kOpSETkey, file(), args), kInvalidNumberOfParameters);
}

// One row holds the mode passed to Open, the expected access and exclusive bits, and the mode
// expected in the activity record.
struct ModeCase {
  int32_t mode;
  uint32_t bits;
  int32_t recorded;
};

// In these rows a low digit of 2 gives write access and a high digit of 1 or 2 gives exclusive
// use, so 0x22 sets both bits and 0x32 only the first. Mode 0x00 is recorded as 0x40 in the
// activity record, while the instance keeps the value as passed.
TEST_F(DispatchTest, OpenModeSetsAccessAndExclusiveBits) {
  const ModeCase cases[] = {
      {0x00, 0, 0x40},
      {0x40, 0, 0x40},
      {0x42, kStateWriteAccess, 0x42},
      {0x22, kStateWriteAccess | kStateExclusive, 0x22},
      {0x10, kStateExclusive, 0x10},
      {0x32, kStateWriteAccess, 0x32},
      {0x02, kStateWriteAccess, 0x02},
  };
  ASSERT_EQ(Create(file()), 0);
  for (const ModeCase& c : cases) {
    ASSERT_EQ(Open(file(), c.mode), 0);
    // The mode is printed in decimal on failure, so 0x42 shows as 66.
    EXPECT_EQ(state() & (kStateWriteAccess | kStateExclusive), c.bits) << c.mode;
    EXPECT_EQ(file().activity->openMode, c.recorded) << c.mode;
    EXPECT_EQ(file().driverInstance->openMode, c.mode);
    // Closing inside the loop lets the next row open the file again, as opening needs a closed
    // file.
    ASSERT_EQ(Close(file()), 0);
    EXPECT_EQ(file().activity->openMode, 0);
  }
}

TEST_F(DispatchTest, NameFollowsTheDeclarationWhileClosedUntilAssigned) {
  EXPECT_EQ(Name(file()), "DSTATES");
  file().name = "RENAMED   ";
  // The length counts the three trailing blanks, which the name taken over must not contain.
  file().nameLength = 10;
  EXPECT_EQ(Name(file()), "RENAMED");
  // From this assignment on the instance's own name wins, so the later change of the declaration
  // to AGAIN has no effect.
  ASSERT_EQ(SetProperty(file(), "29462", "FIXED"), 0);
  file().name = "AGAIN";
  file().nameLength = 5;
  EXPECT_EQ(Name(file()), "FIXED");
}

TEST_F(DispatchTest, SuccessClearsTheErrorOnlyWhenTheRuleSaysSo) {
  SetError(kRecordNotFound);
  Name(file());
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
  ASSERT_EQ(Create(file()), 0);
  EXPECT_EQ(ErrorCode(), 0);
}

// The failed instance stays attached but broken. The next operation first sends DESTROY for it and
// then runs CREATE on a fresh one, hence the two logged codes.
TEST_F(DispatchTest, AFailedCreateIsRebuiltAtTheNextOperation) {
  driver().FailNext(kOpCREATE, kAccessDenied);
  EXPECT_EQ(Create(file()), kAccessDenied);
  ASSERT_NE(file().driverInstance, nullptr);
  EXPECT_TRUE(file().driverInstance->broken);
  driver().ForgetCalls();
  EXPECT_EQ(Create(file()), 0);
  EXPECT_EQ(driver().CallCodes(), (std::vector<int32_t>{kOpDESTROY, kOpCREATE}));
  EXPECT_FALSE(file().driverInstance->broken);
}

// This CREATE fails before its handler runs, so it must not mark the instance broken as a failed
// handler would.
TEST_F(DispatchTest, ACreateRefusedByTheStateCheckLeavesTheOpenFileAlone) {
  CreateAndOpen(kReadWrite);
  EXPECT_EQ(Create(file()), kFileAlreadyOpen);
  EXPECT_FALSE(file().driverInstance->broken);
  EXPECT_NE(state() & kStateOpen, 0u);
}

// The view query is tested first because it must build no instance; the next code does build one,
// which would spoil that check.
TEST_F(DispatchTest, CodesTheFrameworkAnswersItself) {
  OperationArguments view;
  EXPECT_EQ(FileOperation(kOpQUERY_VIEW, file(), view), 0);
  EXPECT_EQ(file().driverInstance, nullptr);

  OperationArguments identity;
  EXPECT_EQ(FileOperation(kOpInternal91, file(), identity), driver().identity());
  OperationArguments bare;
  EXPECT_EQ(FileOperation(kOpBareInstance, file(), bare), kUnsupportedFunction);
  EXPECT_TRUE(driver().Calls().empty());
}

TEST_F(DispatchTest, AnUnknownCodeGives80FromTheDriver) {
  OperationArguments args;
  EXPECT_EQ(FileOperation(kOpSQLCALLBACK, file(), args), kUnsupportedFunction);
  EXPECT_EQ(driver().CountCalls(kOpSQLCALLBACK), 1u);
  EXPECT_EQ(ErrorCode(), kUnsupportedFunction);
}

// The identity comes back both as the number and as text. The instance is left broken, so the
// harmless Name call is what triggers the DESTROY.
TEST_F(DispatchTest, RegisterAnswersTheDriverAndRebuildsAClosedInstance) {
  OperationArguments args;
  args.text = "REGISTER";
  EXPECT_EQ(FileOperation(kOpSEND, file(), args), driver().identity());
  EXPECT_EQ(args.result, std::to_string(driver().identity()));
  EXPECT_TRUE(file().driverInstance->broken);
  EXPECT_EQ(driver().CountCalls(kOpSEND), 0u);
  Name(file());
  EXPECT_EQ(driver().CountCalls(kOpDESTROY), 1u);
}

// The hook is a plain function pointer and cannot capture, so the warnings are gathered in a
// global.
std::vector<std::string> g_warnings;
void RecordWarning(const char* title, const char* text) {
  g_warnings.push_back(std::string(title) + "|" + text);
}

TEST_F(DispatchTest, ImportFileWarnsOnAClosedFileAndGives37) {
  g_warnings.clear();
  DriverWarningHook previous = SetDriverWarningHook(&RecordWarning);
  EXPECT_EQ(Send(file(), "IMPORTFILE"), "");
  EXPECT_EQ(ErrorCode(), kFileNotOpen);
  // Once open, the file still gets 37 but no second warning, and the lower-case command is
  // recognised as well.
  CreateAndOpen(kReadWrite);
  Send(file(), "importfile");
  EXPECT_EQ(ErrorCode(), kFileNotOpen);
  // Restored so that later tests do not write into g_warnings.
  SetDriverWarningHook(previous);
  EXPECT_EQ(g_warnings,
            (std::vector<std::string>{"File Import|File Driver does not support File Import"}));
}

TEST_F(DispatchTest, ANameTooLongToCompleteGives45) {
  const std::string name(256, 'N');
  file().name = name.c_str();
  file().nameLength = static_cast<int32_t>(name.size());
  EXPECT_EQ(Create(file()), kInvalidFilename);
  EXPECT_EQ(ErrorCode(), kInvalidFilename);
  // The declaration only borrows the local string's characters, so the instance is destroyed and
  // the old name put back before the string goes.
  Destroy(file(), 0);
  file().name = "DSTATES";
  file().nameLength = 7;
}

// The return value is just 1; the reason, 33, is found in the posted error.
TEST_F(DispatchTest, AFailedBoundaryTestAnswers1) {
  CreateAndOpen(kReadWrite);
  OperationArguments args;
  EXPECT_EQ(FileOperation(kOpEOF, file(), args), 1);
  EXPECT_EQ(ErrorCode(), kRecordNotAvailable);
}

// The key's link must go too, or it would point into freed memory.
TEST_F(DispatchTest, DestroyClosesAndReleasesTheInstance) {
  CreateAndOpen(kReadWrite);
  EXPECT_EQ(Destroy(file(), 0), 0);
  EXPECT_EQ(file().driverInstance, nullptr);
  EXPECT_EQ(file().activity, nullptr);
  EXPECT_EQ(key().driverKey, nullptr);
  EXPECT_EQ(driver().CountCalls(kOpDESTROY), 1u);
}

// Counts and yes/no answers share the return value with error codes, so 5 records or a duplicate
// answer of 1 must leave the posted error at 0.
TEST_F(DispatchTest, NumericResultsAreNotPostedAsErrors) {
  CreateAndOpen(kReadWrite);
  AddStates({"AK", "AL", "AZ", "CA", "CO"});
  EXPECT_EQ(Records(file()), 5);
  EXPECT_EQ(ErrorCode(), 0);
  std::memcpy(file().recordBuffer, "AK", 2);
  EXPECT_EQ(DuplicateKey(key()), 1);
  EXPECT_EQ(ErrorCode(), 0);
}

// --- The driver's additions to the skeleton -------------------------------------

// A driver that logs the skeleton's calls to its hooks.
class HookedDriver : public Driver {
 public:
  const char* name() const override { return "HOOKED"; }
  bool AcceptsFieldType(uint8_t) const override { return true; }
  // Succeeds for OPEN alone, so even DESTROY is answered as unsupported; the instance must be
  // freed all the same.
  int32_t Handle(int32_t opcode, DriverInstance&, FileDeclaration&,
                 OperationArguments&) override {
    log.push_back("handle " + std::to_string(opcode));
    return opcode == kOpOPEN ? 0 : kUnsupportedFunction;
  }
  void BeginOperation(int32_t opcode, FileDeclaration&) override {
    log.push_back("begin " + std::to_string(opcode));
  }
  void EndOperation(int32_t opcode, FileDeclaration&) override {
    log.push_back("end " + std::to_string(opcode));
  }
  // Reports damage for NEXT, which must end that operation before the guard and the handler.
  int32_t CheckDamaged(int32_t opcode, DriverInstance&, FileDeclaration&) override {
    log.push_back("damaged " + std::to_string(opcode));
    return opcode == kOpNEXT ? kFileSystemError : 0;
  }
  int32_t RunHandler(int32_t opcode, DriverInstance&, FileDeclaration&,
                     const std::function<int32_t()>& handler) override {
    log.push_back("guard " + std::to_string(opcode));
    return handler();
  }
  // Turns a successful OPEN into a failure and passes other results through, to show that this
  // step has the last word.
  int32_t AfterOperationStep(int32_t opcode, DriverInstance&, FileDeclaration&,
                             int32_t result) override {
    log.push_back("after " + std::to_string(opcode));
    return result == 0 && opcode == kOpOPEN ? kAccessDenied : result;
  }

  std::vector<std::string> log;
};

// Created at first use and not deleted, so it stays valid for instances that refer to it.
HookedDriver& Hooked() {
  static HookedDriver* driver = new HookedDriver;
  return *driver;
}

int32_t HookedEntry(int32_t opcode, FileDeclaration& file, OperationArguments& args) {
  return Dispatch(Hooked(), opcode, file, args);
}

TEST(DispatchHooksTest, TheDriversStepsRunInOrderAndMayFailTheOperation) {
  std::unique_ptr<OwnedDeclaration> decl = testing::MakeTestStates("HOOKED", 0);
  decl->file().driverEntry = &HookedEntry;
  Hooked().log.clear();
  EXPECT_EQ(Open(decl->file(), kReadWrite), kAccessDenied);
  // The handler returned 0, yet the file must not count as open, because the state update uses the
  // result of the after step.
  EXPECT_EQ(Hooked().log, (std::vector<std::string>{"begin 25", "damaged 25", "guard 25",
                                                    "handle 25", "after 25", "end 25"}));
  EXPECT_EQ(decl->file().driverInstance->stateWord & kStateOpen, 0u);

  Hooked().log.clear();
  EXPECT_EQ(Next(decl->file()), kFileSystemError);
  // Damage skips the guard, handler and after steps, but the end hook still runs to match the
  // begin hook.
  EXPECT_EQ(Hooked().log, (std::vector<std::string>{"begin 24", "damaged 24", "end 24"}));
  Hooked().log.clear();
  Destroy(decl->file(), 0);
  EXPECT_EQ(Hooked().log.front(), "begin 104");
  EXPECT_EQ(decl->file().driverInstance, nullptr);
}

// An empty log means that not even the begin and end hooks ran.
TEST(DispatchHooksTest, CodeSeventyFourNeverReachesTheDriver) {
  std::unique_ptr<OwnedDeclaration> decl = testing::MakeTestStates("HOOKED", 0);
  decl->file().driverEntry = &HookedEntry;
  Hooked().log.clear();
  OperationArguments args;
  EXPECT_EQ(FileOperation(kOpQUERY_VIEW, decl->file(), args), 0);
  EXPECT_TRUE(Hooked().log.empty());
}

}  // namespace
}  // namespace kv::filesvc
