// LOGOUT, COMMIT and ROLLBACK of the Velmarix driver, reached through the
// runtime's transaction framing on real files: nothing reaches the disk
// before the commit, a rollback leaves no trace, two modified files commit
// through "velmarix.tcf" (or the TCF option's file), a control file that
// cannot be made fails the commit and keeps every old content, the sample
// files of finished and unfinished transactions recover as documented, and
// the framing's edge cases hold for Velmarix files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/tx/transactional_file.h"
#include "engine/store/physical_file.h"
#include "engine/store/record_tree.h"
#include "engine/tx/transaction_marker.h"
#include "engine/tx/physical_file_registry.h"
#include "engine/tx/transaction_set.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"
#include "filesvc/transactions/transaction_framing.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/declarations/system_declarations.h"
#include "platform/os_error.h"
#include "textdriver/ascii_driver.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::kReadWriteDenyNone;

const std::string kSampleDir = std::string(KV_SOURCE_DIR) + "/engine/testing/testdata/velmarix/";

// Binary mode leaves line ends unconverted, so two results compare byte for byte with what is on
// disk, past any cache of the driver.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each line comes back without its newline, ready to compare with the lists that StateList and
// PeopleList build.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Asks the driver for the pointer of the file's current record; the operation leaves its answer in
// args.value.
int32_t Pointer(FileDeclaration& file) {
  OperationArguments args;
  FileOperation(kOpPOINTERfile, file, args);
  return args.value;
}

// The transaction numbers a control file lists (every record but the
// sentinel), read without changing it.
size_t ListedNumbers(const std::string& path) {
  // A separate object, outside the registries, so the count comes from the file on disk.
  TransactionalFile control;
  EXPECT_EQ(control.Open(path, kShareDenyNone, ""), 0) << path;
  RecordTree tree(&control);
  size_t count = 0;
  // Each search starts strictly above the record just found, so every number is counted once and
  // the loop ends when nothing lies above.
  for (const TreeRecord* r = tree.FindFirstAbove(KeyView()); r != nullptr; r = tree.FindFirstAbove(r)) {
    EXPECT_EQ(r->key().size(), 4u);
    ++count;
  }
  return count;
}

// Opens the file a second time beside the driver's own use of it, so the answer is the marker on
// disk.
std::optional<TransactionMarker> MarkerOf(const std::string& path) {
  TransactionalFile file;
  EXPECT_EQ(file.Open(path, kShareDenyNone, ""), 0) << path;
  return ReadTransactionMarker(file);
}

class VelmarixTransactionTest : public test_support::VelmarixTest {
 protected:
  // A failed assertion can leave a transaction open on this thread, and an enlisted file refuses
  // to close, so the rollback comes before the base class cleans up. The TCF name belongs to the
  // whole process and would otherwise carry over into the next test.
  void TearDown() override {
    if (ThreadTransaction() != nullptr) RollbackTransaction();
    TransactionSet::Process().set_tcf("");
    VelmarixTest::TearDown();
  }

  void AddState(std::string_view code) {
    SetState(code);
    Add(states());
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  }
  void AddPerson(int32_t id, std::string_view surname) {
    SetPerson(id, surname, "Given", "AK");
    Add(people());
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  }
  // Reads through the driver's open declaration, so it shows the file as a program sees it, while
  // Bytes shows only what was written.
  std::vector<std::string> StateList() {
    SetFile(states());
    return ReadAll(states(), true, [&] { return State(); });
  }
  std::vector<std::string> PeopleList() {
    SetFile(people());
    return ReadAll(people(), true, [&] { return Person(); });
  }
  // Both demo files, created, opened and holding one record each.
  void TwoFilesWithOneRecordEach() {
    CreateAndOpen(states());
    CreateAndOpen(people());
    AddState("AK");
    AddPerson(1, "Aalto");
  }
  void LogoutBoth() {
    LogoutFiles(1, {&states(), &people()});
    ASSERT_EQ(ErrorCode(), 0) << ErrorText() << " " << FileErrorCode();
  }
};

TEST_F(VelmarixTransactionTest, RollbackAfterSeveralAddsLeavesNoTraceAndNumbersAreIssuedAgain) {
  CreateAndOpen(states());
  AddState("AK");
  // Taken while the file is still open: the add of "AK" ran outside a transaction and was
  // committed at once.
  const std::string before = Bytes(Path("STATES.VMX"));
  LogoutFiles(1, {&states()});
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  std::vector<int32_t> issued;
  for (const char* code : {"CA", "NY", "TX", "OR"}) {
    AddState(code);
    issued.push_back(Pointer(states()));
  }
  // Inside the transaction the program sees its own adds: one record from before plus four new
  // ones.
  EXPECT_EQ(Records(states()), 5);
  EXPECT_EQ(Bytes(Path("STATES.VMX")), before) << "written inside the transaction";
  RollbackTransaction();
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(ThreadTransaction(), nullptr);
  EXPECT_EQ(Bytes(Path("STATES.VMX")), before);
  EXPECT_EQ(Records(states()), 1);
  EXPECT_EQ(StateList(), std::vector<std::string>{"AK"});
  // The rollback also takes back the record numbering, so "WA" and "ID" receive the numbers that
  // "CA" and "NY" had.
  for (size_t i = 0; i < 2; ++i) {
    AddState(i == 0 ? "WA" : "ID");
    EXPECT_EQ(Pointer(states()), issued[i]);
  }
  // Reopening shows that the adds after the rollback reached the disk and that none of the four
  // abandoned records did.
  Close(states());
  Open(states(), kReadWriteDenyNone);
  EXPECT_EQ(StateList(), (std::vector<std::string>{"AK", "WA", "ID"}));
}

TEST_F(VelmarixTransactionTest, TwoFilesCommitTogetherThroughTheDefaultControlFile) {
  TwoFilesWithOneRecordEach();
  const std::string states_before = Bytes(Path("STATES.VMX"));
  const std::string people_before = Bytes(Path("PEOPLE.VMX"));
  LogoutBoth();
  AddState("CA");
  AddPerson(2, "Berg");
  AddPerson(3, "Carr");
  EXPECT_EQ(Flush(states()), 0);  // a commit inside the transaction writes nothing
  EXPECT_EQ(Bytes(Path("STATES.VMX")), states_before);
  EXPECT_EQ(Bytes(Path("PEOPLE.VMX")), people_before);
  // Enlisting and changing files does not create the control file; only a commit that needs it
  // does.
  EXPECT_FALSE(std::filesystem::exists(Path("velmarix.tcf")));
  CommitTransaction();
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  ASSERT_TRUE(std::filesystem::exists(Path("velmarix.tcf")));
  // The control file stays on disk after the commit but lists no number, which is what marks the
  // transaction as finished.
  EXPECT_EQ(ListedNumbers(Path("velmarix.tcf")), 0u);
  // The marker stays in each file after a commit across files; a later plain commit of that file
  // removes it.
  for (const char* name : {"STATES.VMX", "PEOPLE.VMX"}) {
    const std::optional<TransactionMarker> marker = MarkerOf(Path(name));
    ASSERT_TRUE(marker.has_value()) << name;
    EXPECT_EQ(marker->control_file, kPlaceholderControlFile);
  }
  Close(states());
  Close(people());
  Open(states(), kReadWriteDenyNone);
  Open(people(), kReadWriteDenyNone);
  EXPECT_EQ(StateList(), (std::vector<std::string>{"AK", "CA"}));
  EXPECT_EQ(PeopleList().size(), 3u);
}

// Two spellings of one folder ("./PEOPLE2" and "STATES") name one control
// file: the commit lists its number there once and ends, and each data file
// is one PhysicalFile whichever way it is spelled.
TEST_F(VelmarixTransactionTest, FilesNamedWithAndWithoutTheFolderCommitThroughOneControlFile) {
  FileDeclaration& people2 = Declared(true, "./PEOPLE2");
  FileDeclaration& states2 = Declared(false, "./STATES");
  CreateAndOpen(states());
  CreateAndOpen(people2);
  Open(states2, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  // Both spellings lead to the same registry entry, so the two declarations count as two users of
  // one file.
  EXPECT_EQ(PhysicalFileRegistry::Thread().Users(Path("STATES.VMX")), 2);
  // The commit runs on a thread of its own, so that a commit that does not
  // end is reported instead of stopping the test program.
  auto commit = std::async(std::launch::async, [&] {
    LogoutFiles(1, {&states(), &people2});
    if (ErrorCode() != 0) return ErrorCode();
    SetState("AK");
    Add(states());
    SetPerson(1, "Aalto", "Given", "AK");
    Add(people2);
    CommitTransaction();
    return ErrorCode();
  });
  if (commit.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the commit did not end";
    // Leaving the test normally would not help: the destructor of a future from std::async waits
    // for its thread, so a commit that never ends would hang the program right here.
    std::_Exit(1);
  }
  EXPECT_EQ(commit.get(), 0);
  EXPECT_EQ(ListedNumbers(Path("velmarix.tcf")), 0u);
  SetFile(states2);
  // The record was added through the other spelling and is read here without reopening.
  EXPECT_EQ(ReadAll(states2, true, [&] { return State(); }), (std::vector<std::string>{"AK"}));
  Close(states2);
  Close(people2);
}

// Two files are enlisted but only STATES is modified, so the set uses an ordinary commit, which
// needs neither a control file nor a marker.
TEST_F(VelmarixTransactionTest, ATransactionThatChangedOneFileUsesNoControlFile) {
  TwoFilesWithOneRecordEach();
  LogoutBoth();
  AddState("CA");
  CommitTransaction();
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_FALSE(std::filesystem::exists(Path("velmarix.tcf")));
  EXPECT_FALSE(MarkerOf(Path("STATES.VMX")).has_value());
  EXPECT_EQ(StateList(), (std::vector<std::string>{"AK", "CA"}));
}

TEST_F(VelmarixTransactionTest, ALeftoverMarkerGoesWithTheNextPlainCommit) {
  TwoFilesWithOneRecordEach();
  LogoutBoth();
  AddState("CA");
  AddPerson(2, "Berg");
  CommitTransaction();
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  ASSERT_TRUE(MarkerOf(Path("STATES.VMX")).has_value());
  // This add is a plain commit of STATES alone, so it clears that file's marker. PEOPLE keeps its
  // marker until it is itself committed again.
  AddState("NY");
  EXPECT_FALSE(MarkerOf(Path("STATES.VMX")).has_value());
  EXPECT_TRUE(MarkerOf(Path("PEOPLE.VMX")).has_value());
}

TEST_F(VelmarixTransactionTest, TheTcfOptionNamesTheControlFileOfTheProcess) {
  TwoFilesWithOneRecordEach();
  // The name is sent through one file and read back through the other, because the set holds it
  // once for the process.
  EXPECT_EQ(Send(states(), "TCF=shared.tcf"), "");
  EXPECT_EQ(Send(people(), "TCF"), "shared.tcf");  // one name for the process
  LogoutBoth();
  AddState("CA");
  AddPerson(2, "Berg");
  CommitTransaction();
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_FALSE(std::filesystem::exists(Path("velmarix.tcf")));
  ASSERT_TRUE(std::filesystem::exists(Path("shared.tcf")));
  EXPECT_EQ(ListedNumbers(Path("shared.tcf")), 0u);
  const std::optional<TransactionMarker> marker = MarkerOf(Path("STATES.VMX"));
  ASSERT_TRUE(marker.has_value());
  // The marker keeps the resolved full path, not the text "shared.tcf", so finding the control
  // file at recovery does not depend on the current directory.
  EXPECT_EQ(std::filesystem::path(marker->control_file),
            std::filesystem::canonical(Path("shared.tcf")));
}

TEST_F(VelmarixTransactionTest, AControlFileThatCannotBeCreatedFailsTheCommitAndKeepsOldContents) {
  TwoFilesWithOneRecordEach();
  // The folder "missing" is never created, so the commit fails at making the control file, before
  // either data file has changed.
  EXPECT_EQ(Send(states(), "TCF=" + Path("missing/ctl.tcf")), "");
  LogoutBoth();
  AddState("CA");
  AddPerson(2, "Berg");
  CommitTransaction();
  EXPECT_EQ(ErrorCode(), static_cast<int32_t>(platform::kOsPathNotFound)) << ErrorText();
  // A failed commit still ends the transaction; there is nothing left to roll back.
  EXPECT_EQ(ThreadTransaction(), nullptr);
  // The old contents are checked twice, first through the files still open, which covers the
  // discarded cache, then after reopening, which covers the disk.
  EXPECT_EQ(StateList(), std::vector<std::string>{"AK"});
  EXPECT_EQ(PeopleList().size(), 1u);
  Close(states());
  Close(people());
  Open(states(), kReadWriteDenyNone);
  Open(people(), kReadWriteDenyNone);
  EXPECT_EQ(StateList(), std::vector<std::string>{"AK"});
  EXPECT_EQ(PeopleList().size(), 1u);
  // The files are usable again, and the next change commits.
  AddState("NY");
  EXPECT_EQ(StateList(), (std::vector<std::string>{"AK", "NY"}));
}

TEST_F(VelmarixTransactionTest, AnEnlistedFileIsNotClosedAndKeepsItsChangesForTheCommit) {
  TwoFilesWithOneRecordEach();
  LogoutBoth();
  AddState("CA");
  AddPerson(2, "Berg");
  // The close is refused with an error and the pending "CA" survives it, so the commit below still
  // has both files to write.
  Close(states());
  EXPECT_EQ(ErrorCode(), kLogoutAlreadyActive);
  CommitTransaction();
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  Open(states(), kReadWriteDenyNone);
  EXPECT_EQ(StateList(), (std::vector<std::string>{"AK", "CA"}));
  EXPECT_EQ(PeopleList().size(), 2u);
}

TEST_F(VelmarixTransactionTest, CommitAndRollbackOfAnEmptiedSetSucceed) {
  TwoFilesWithOneRecordEach();
  LogoutBoth();
  AddState("CA");
  CommitTransaction();
  ASSERT_EQ(ErrorCode(), 0);
  // These are the driver's own operations and succeed on an empty set, whereas the framing's
  // CommitTransaction and RollbackTransaction answer kLogoutNotActive when no transaction is open.
  Rollback(states());
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  Commit(people());
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(StateList(), (std::vector<std::string>{"AK", "CA"}));
}

TEST_F(VelmarixTransactionTest, VelmarixFilesHaveEveryTransactionCapability) {
  CreateAndOpen(states());
  // The capabilities hang on the activity record, so a missing one must stop the test before it is
  // dereferenced.
  ASSERT_NE(states().activity, nullptr);
  const ActivityCapabilities& can = states().activity->capabilities;
  EXPECT_TRUE(can.canLogout && can.canRollback && can.canCommit && can.lockBeforeLogout &&
              can.unlockAfter);
}

TEST_F(VelmarixTransactionTest, FramingEdgeCasesOnVelmarixFiles) {
  TwoFilesWithOneRecordEach();
  // Adding records outside a transaction does not open one, so both calls that end a transaction
  // are refused.
  CommitTransaction();
  EXPECT_EQ(ErrorCode(), kLogoutNotActive);
  RollbackTransaction();
  EXPECT_EQ(ErrorCode(), kLogoutNotActive);

  LogoutFiles(1, {&states(), &states()});  // listed twice, enrolled once
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  ASSERT_NE(ThreadTransaction(), nullptr);
  EXPECT_EQ(ThreadTransaction()->files.size(), 1u);
  // While the transaction is open the property reads "1" for the file enrolled through the list
  // and "0" for the one left out.
  EXPECT_EQ(GetProperty(states(), "29441"), "1");
  EXPECT_EQ(GetProperty(people(), "29441"), "0");
  // The second LOGOUT is refused without disturbing the first: its file list still has one entry
  // and can be committed.
  LogoutFiles(1, {&people()});
  EXPECT_EQ(ErrorCode(), kLogoutAlreadyActive);
  EXPECT_EQ(ThreadTransaction()->files.size(), 1u);
  CommitTransaction();
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
}

TEST_F(VelmarixTransactionTest, TheLogoutListEnrolsByPriority) {
  TwoFilesWithOneRecordEach();
  // Without a list, LogoutFiles enrols the files given a value here, the lowest first: 3 comes
  // before 7, so people() is files[0] although states() was set first.
  EXPECT_EQ(SetProperty(states(), "29441", "7"), 0);
  EXPECT_EQ(SetProperty(people(), "29441", "3"), 0);
  LogoutFiles(1);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  ASSERT_NE(ThreadTransaction(), nullptr);
  ASSERT_EQ(ThreadTransaction()->files.size(), 2u);
  EXPECT_EQ(ThreadTransaction()->files[0]->file, &people());
  EXPECT_EQ(GetProperty(states(), "29441"), "7");
  AddState("CA");
  AddPerson(2, "Berg");
  CommitTransaction();
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  // Ending the transaction resets the property, so a later LOGOUT without a list needs the values
  // set again.
  EXPECT_EQ(GetProperty(states(), "29441"), "0");
  EXPECT_EQ(StateList(), (std::vector<std::string>{"AK", "CA"}));
}

TEST_F(VelmarixTransactionTest, AFileEnrolledByAnotherThreadFailsWithReason2) {
  CreateAndOpen(states());
  // The two promises fix the order: this thread tries its LOGOUT only after the other one's has
  // run, and the other keeps its transaction open until that attempt has been checked.
  std::promise<void> enrolled, done;
  std::thread other([&] {
    LogoutFiles(1, {&states()});
    const int32_t error = ErrorCode();
    enrolled.set_value();
    done.get_future().wait();
    // The rollback has to run on this thread, because a transaction is tied to the thread that
    // opened it.
    if (error == 0) RollbackTransaction();
  });
  enrolled.get_future().wait();
  LogoutFiles(1, {&states()});
  EXPECT_EQ(ErrorCode(), kUnableToLogTransaction);
  EXPECT_EQ(FileErrorCode(), "2");
  EXPECT_EQ(ThreadTransaction(), nullptr);
  // Must come before the join, since the other thread waits for it and would otherwise never end.
  done.set_value();
  other.join();
  LogoutFiles(1, {&states()});  // free again once the other thread ended its transaction
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  RollbackTransaction();
}

TEST_F(VelmarixTransactionTest, AReadOnlyFileCannotLogoutAndIsUnlockedAgain) {
  CreateAndOpen(states());
  Close(states());
  Open(states(), test_support::kReadOnlyDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  LogoutFiles(1, {&states()});
  EXPECT_EQ(ErrorCode(), kUnableToLogTransaction);
  EXPECT_EQ(FileErrorCode(), "7");
  EXPECT_EQ(FileErrorText(), "Cannot LOGOUT file");
  EXPECT_EQ(ErrorFile(), &states());
  // The refused file leaves nothing behind: no transaction on this thread and no entry in the
  // process-wide set.
  EXPECT_EQ(ThreadTransaction(), nullptr);
  EXPECT_TRUE(TransactionSet::Process().empty());
}

// The text-line driver's error log beside a Velmarix file: a transaction
// spans the files of one driver only.
class MixedDriversTest : public VelmarixTransactionTest {
 protected:
  void SetUp() override {
    VelmarixTransactionTest::SetUp();
    // The log is declared with the text driver's entry point, which makes it a file of another
    // driver than states().
    log_ = MakeErrorLogDeclaration(textdriver::AsciiDriverEntry);
    Create(log_->file());
    Open(log_->file(), kReadWriteDenyNone);
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  }
  void TearDown() override {
    Destroy(log_->file(), 0);
    VelmarixTransactionTest::TearDown();
  }
  FileDeclaration& log() { return log_->file(); }
  std::unique_ptr<OwnedDeclaration> log_;
};

TEST_F(MixedDriversTest, TheErrorLogAfterAVelmarixFileFailsWithReason5AndRollsBack) {
  CreateAndOpen(states());
  // The order of the list matters: states() is enrolled first, so the failure at the log has to
  // undo an enrolment that had already succeeded.
  LogoutFiles(1, {&states(), &log()});
  EXPECT_EQ(ErrorCode(), kUnableToLogTransaction);
  EXPECT_EQ(FileErrorCode(), "5");
  EXPECT_EQ(FileErrorText(), "Attempting to LOGOUT files from different file drivers");
  EXPECT_EQ(ErrorFile(), &log());
  EXPECT_EQ(ThreadTransaction(), nullptr);
  EXPECT_TRUE(TransactionSet::Process().empty());  // the Velmarix file was let go
  // If states() were still enlisted, this add would stay in the cache and wait for a commit that
  // never comes.
  AddState("AK");  // and commits as usual again
  EXPECT_EQ(MarkerOf(Path("STATES.VMX")).has_value(), false);
  EXPECT_EQ(StateList(), std::vector<std::string>{"AK"});
}

// One stored sample: its folder, and whether recovery is to apply the pending area found in
// states.vmx or discard it.
struct TransactionSample {
  const char* folder;
  bool applied;
};

class TransactionSampleTest : public VelmarixTransactionTest,
                              public ::testing::WithParamInterface<TransactionSample> {};

TEST_P(TransactionSampleTest, RecoversAsDocumented) {
  const std::string folder = kSampleDir + GetParam().folder + "/";
  // Works on copies, because opening the file recovers it and would change the sample. The control
  // file must lie beside the data file, where the default name is looked up.
  std::filesystem::copy_file(folder + "states.vmx", Path("STATES.VMX"));
  std::filesystem::copy_file(folder + "velmarix.tcf", Path("velmarix.tcf"));
  // The copy takes over the sample's permissions, which may be read-only, while recovery has to
  // write.
  std::filesystem::permissions(Path("STATES.VMX"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  std::filesystem::permissions(Path("velmarix.tcf"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  // An empty control file means the transaction finished, so the pending area is applied; one
  // listed number means it did not, so the area is discarded.
  EXPECT_EQ(ListedNumbers(Path("velmarix.tcf")), GetParam().applied ? 0u : 1u);
  Open(states(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  const std::vector<std::string> expected = Lines(folder + "states.UNNAMED.tsv");
  EXPECT_EQ(StateList(), expected);
  // The marker is part of the pending area, so it appears in the file exactly when the area was
  // applied and vanishes together with a discarded one.
  EXPECT_EQ(MarkerOf(Path("STATES.VMX")).has_value(), GetParam().applied);
  Close(states());
  Open(states(), kReadWriteDenyNone);  // the decision was made once, on disk
  EXPECT_EQ(StateList(), expected);
}

INSTANTIATE_TEST_SUITE_P(Samples, TransactionSampleTest,
                         ::testing::Values(TransactionSample{"tx_done", true},
                                           TransactionSample{"tx_open", false}),
                         [](const ::testing::TestParamInfo<TransactionSample>& info) {
                           // The folder name becomes the test's suffix, so it may hold only
                           // letters, digits and underscores, as "tx_done" does.
                           return std::string(info.param.folder);
                         });

}  // namespace
}  // namespace kv::engine
