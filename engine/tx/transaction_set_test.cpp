// The transaction set on simulated disks: enlisting, the commit across files
// with its control file and markers, failures at each step leaving the old
// contents of every file, rollback, and the recovery decision.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tx/transactional_file.h"
#include "engine/store/faults.h"
#include "engine/store/engine_fault.h"
#include "engine/store/byte_order.h"
#include "engine/tx/physical_file_registry.h"
#include "engine/testing/store_test_util.h"
#include "engine/table/table.h"
#include "engine/tx/transaction_control_file.h"
#include "engine/tx/transaction_marker.h"
#include "engine/tx/transaction_recovery.h"
#include "engine/tx/transaction_set.h"
#include "engine/testing/transaction_test_disks.h"
#include "filesvc/errors/error_codes.h"
#include "platform/test_fixtures.h"

namespace kv::engine {
namespace {

using testing::Contents;
using testing::DiskGroup;
using testing::KeyAt;
using testing::Rec;
using testing::ScopedControlFileOpener;
using State = std::map<std::string, std::string>;

// Both data files lie in /tx, so without a TCF option they share one default control file, which
// the tests expect in the same directory.
const std::string kA = "/tx/a.vmx";
const std::string kB = "/tx/b.vmx";
const std::string kControl = "/tx/velmarix.tcf";

class TransactionSetTest : public ::testing::Test {
 protected:
  // From here on control files open on the group's simulated disks, so the set's commits and
  // Listed() see the same control file, and its operations count in group_.ops().
  TransactionSetTest() : opener_(group_.Opener()) {}

  void SetUp() override {
    ASSERT_EQ(group_.Open(a_, kA, testing::kCreateReadWrite), 0);
    ASSERT_EQ(group_.Open(b_, kB, testing::kCreateReadWrite), 0);
    Insert(a_, 0, "old");
    Insert(b_, 0, "old");
    ASSERT_EQ(a_.Commit(), 0);
    ASSERT_EQ(b_.Commit(), 0);
    // With a fixed clock the first number a commit tries is 1000, which lets the tests name the
    // exact number in a marker or a control file.
    set_.set_clock([] { return 1000u; });
  }

  // Leaves the change uncommitted, so the caller decides whether a commit, the transaction set or
  // a rollback ends it.
  static void Insert(PhysicalFile& file, int key, const std::string& data) {
    EnterWriterMode(file);
    RecordTree(&file).Insert(Rec(KeyAt(key), data));
  }

  // Both files enlisted and changed.
  void ChangeBoth() {
    // Enlisting comes before the inserts because changes made earlier would not belong to the
    // transaction, and a rollback would keep them.
    ASSERT_EQ(set_.Enlist(a_), 0);
    ASSERT_EQ(set_.Enlist(b_), 0);
    Insert(a_, 1, "new");
    Insert(b_, 1, "new");
  }

  // The contents of `name` as a fresh open (which recovers it) sees them.
  State Reopened(const std::string& name) {
    TransactionalFile file;
    EXPECT_EQ(group_.Open(file, name, testing::kReadWrite), 0) << name;
    State state = Contents(file);
    // Erasing a key that is absent does nothing, so the result compares equal to kOld or kNew
    // whether or not a marker was left.
    state.erase(std::string(1, '\xFF'));  // the marker
    return state;
  }

  // Reads each listed number from the first four bytes of its record key, least significant byte
  // first.
  std::vector<uint32_t> Listed() {
    TransactionalFile control;
    EXPECT_EQ(OpenControlFile(control, kControl, kControlFileCheckMode), 0);
    std::vector<uint32_t> numbers;
    for (const auto& [key, data] : Contents(control)) {
      numbers.push_back(LoadLE32(reinterpret_cast<const uint8_t*>(key.data())));
    }
    return numbers;
  }

  const State kOld = {{KeyAt(0), "old"}};
  const State kNew = {{KeyAt(0), "old"}, {KeyAt(1), "new"}};
  // The order of these members matters: opener_ is made from group_, so group_ must be constructed
  // first. Destruction runs backwards, so the set goes before the files it points to, and the
  // files go before their disks.
  DiskGroup group_;
  ScopedControlFileOpener opener_;
  TransactionalFile a_;
  TransactionalFile b_;
  TransactionSet set_;
};

TEST_F(TransactionSetTest, EnlistedFilesWriteNothingUntilTheCommit) {
  ChangeBoth();
  EXPECT_TRUE(set_.enlisted(a_));
  // The count is taken after the inserts, so that equality below speaks only for Commit and
  // LeaveWriterMode.
  const size_t before = group_.ops();
  EXPECT_EQ(a_.Commit(), 0);
  LeaveWriterMode(a_);
  EXPECT_FALSE(a_.read_mode());
  EXPECT_EQ(group_.ops(), before);
  ASSERT_EQ(set_.CommitEnlisted(), 0);
  EXPECT_TRUE(set_.empty());
  EXPECT_EQ(Reopened(kA), kNew);
  EXPECT_EQ(Reopened(kB), kNew);
  EXPECT_EQ(Listed(), std::vector<uint32_t>{});
  // The marker outlives the commit. It holds the placeholder instead of a path because no TCF name
  // is set.
  const std::optional<TransactionMarker> marker = ReadTransactionMarker(a_);
  ASSERT_TRUE(marker.has_value());
  EXPECT_EQ(marker->number, 1000u);
  EXPECT_EQ(marker->control_file, kPlaceholderControlFile);
}

TEST_F(TransactionSetTest, ANumberAlreadyListedIsPassedOver) {
  {
    // The inner scope closes the control file before the commit opens it. Starting clash at true
    // makes the check below show that ListTransaction sets it.
    TransactionalFile control;
    ASSERT_EQ(OpenControlFile(control, kControl, kControlFileCommitMode), 0);
    bool clash = true;
    ASSERT_EQ(ListTransaction(control, 1000, &clash), 0);
    EXPECT_FALSE(clash);
  }
  ChangeBoth();
  ASSERT_EQ(set_.CommitEnlisted(), 0);
  EXPECT_EQ(ReadTransactionMarker(a_)->number, 1001u);
  EXPECT_EQ(ReadTransactionMarker(b_)->number, 1001u);
  // The commit takes out only its own number, 1001; the 1000 listed by someone else must stay,
  // since another transaction's recovery may depend on it.
  EXPECT_EQ(Listed(), std::vector<uint32_t>{1000});
}

TEST_F(TransactionSetTest, AFailedFirstPhaseKeepsTheOldContentsOfEveryFile) {
  ChangeBoth();
  // b's first write fails; a's first phase has ended by then.
  const size_t a_before = group_.Existing(kA)->op_count();
  // The injected code 28 must come back unchanged from CommitEnlisted, which shows that the first
  // error is the one reported.
  group_.Existing(kB)->FailWrite(1, 28);
  EXPECT_EQ(set_.CommitEnlisted(), 28);
  EXPECT_GT(group_.Existing(kA)->op_count(), a_before + 3);
  EXPECT_TRUE(set_.empty());
  EXPECT_EQ(Contents(a_), kOld);
  EXPECT_EQ(Contents(b_), kOld);
  EXPECT_EQ(Reopened(kA), kOld);
  EXPECT_EQ(Reopened(kB), kOld);
  // The failed commit also takes its number out of the control file again.
  EXPECT_EQ(Listed(), std::vector<uint32_t>{});
  // Both are usable again.
  Insert(a_, 2, "later");
  EXPECT_EQ(a_.Commit(), 0);
  // Two records remain, key 0 with "old" and key 2 with "later"; the abandoned key 1 must not come
  // back with the next commit.
  EXPECT_EQ(Reopened(kA).size(), 2u);
}

TEST_F(TransactionSetTest, AControlFileThatCannotBeUpdatedAfterThePhasesKeepsTheOldContents) {
  ChangeBoth();
  // The failure is armed only once both first phases are done, so the write it hits is the removal
  // of the number. Armed earlier, it would stop the listing instead, and no pending area would
  // exist to be discarded.
  set_.set_stage_observer([&](CommitStage stage) {
    if (stage == CommitStage::kPhase1Done) group_.Existing(kControl)->FailWrite(1, 28);
  });
  EXPECT_EQ(set_.CommitEnlisted(), 28);
  EXPECT_EQ(Contents(a_), kOld);
  EXPECT_EQ(Contents(b_), kOld);
  EXPECT_EQ(Reopened(kA), kOld);
  EXPECT_EQ(Reopened(kB), kOld);
}

TEST_F(TransactionSetTest, AControlFileThatCannotBeOpenedFailsTheCommit) {
  set_.set_tcf("/missing/ctl.tcf");
  // Takes the place of the fixture's opener for this test and refuses every control file, whatever
  // its name.
  ScopedControlFileOpener refusing(
      [](PhysicalFile&, const std::string&, uint32_t) { return static_cast<int>(platform::kOsPathNotFound); });
  ChangeBoth();
  const size_t before = group_.ops();
  EXPECT_EQ(set_.CommitEnlisted(), static_cast<int>(platform::kOsPathNotFound));
  // No disk operation at all: the control file is opened before any data file is touched.
  EXPECT_EQ(group_.ops(), before);
  EXPECT_EQ(Contents(a_), kOld);
  EXPECT_EQ(Contents(b_), kOld);
}

TEST_F(TransactionSetTest, RollbackForgetsEveryChangeAndWritesNothing) {
  ChangeBoth();
  const size_t before = group_.ops();
  set_.RollbackEnlisted();
  EXPECT_TRUE(set_.empty());
  EXPECT_EQ(group_.ops(), before);
  EXPECT_EQ(Contents(a_), kOld);
  EXPECT_EQ(Contents(b_), kOld);
  set_.RollbackEnlisted();  // an empty set
  // Committing an empty set is a success, not an error.
  EXPECT_EQ(set_.CommitEnlisted(), 0);
}

TEST_F(TransactionSetTest, AFileWhoseChangesWereDiscardedFailsTheWholeCommit) {
  ChangeBoth();
  a_.Discard();  // what the driver does after a faulted operation
  const size_t before = group_.ops();
  EXPECT_EQ(set_.CommitEnlisted(), filesvc::kFileSystemError);
  EXPECT_TRUE(set_.empty());
  // The changes of b_ were intact, yet nothing of them is written, because one file's lost changes
  // void the transaction for all.
  EXPECT_EQ(group_.ops(), before);
  EXPECT_EQ(Contents(b_), kOld);
  EXPECT_EQ(Reopened(kB), kOld);
  // The next transaction starts clean.
  ChangeBoth();
  EXPECT_EQ(set_.CommitEnlisted(), 0);
  EXPECT_EQ(Reopened(kA), kNew);
}

TEST_F(TransactionSetTest, ChangesMadeBeforeEnlistingAreNotPartOfTheTransaction) {
  Insert(a_, 5, "before");
  ASSERT_EQ(set_.Enlist(a_), 0);
  Insert(a_, 6, "inside");
  set_.RollbackEnlisted();
  // Key 5 survives in memory and on disk although the rollback itself writes nothing, so Enlist
  // must have committed the waiting change first. Key 6 came after it and is gone.
  EXPECT_EQ(Contents(a_), (State{{KeyAt(0), "old"}, {KeyAt(5), "before"}}));
  EXPECT_EQ(Reopened(kA), (State{{KeyAt(0), "old"}, {KeyAt(5), "before"}}));
}

TEST_F(TransactionSetTest, AReadOnlyFileCannotBeEnlisted) {
  TransactionalFile reader;
  ASSERT_EQ(group_.Open(reader, kA, testing::kReadOnly), 0);
  EXPECT_EQ(set_.Enlist(reader), kErrorAccessDenied);
  EXPECT_TRUE(set_.empty());
}

TEST_F(TransactionSetTest, The101stDistinctControlFileIsTheTooManyControlFilesFault) {
  std::vector<std::unique_ptr<PhysicalFile>> files;
  // Each directory has a default control file of its own, so these 101 files bring 101 distinct
  // names.
  for (int d = 0; d <= 100; ++d) {
    files.push_back(std::make_unique<TransactionalFile>());
    const std::string name = "/d" + std::to_string(d) + "/f.vmx";
    ASSERT_EQ(group_.Open(*files.back(), name, testing::kCreateReadWrite), 0);
  }
  ASSERT_EQ(set_.Enlist(a_), 0);
  ASSERT_EQ(set_.Enlist(b_), 0);  // the same directory: one name
  // /tx counts once for a_ and b_, and d0 to d98 add 99 more, which makes exactly the 100 allowed.
  for (int d = 0; d < 99; ++d) ASSERT_EQ(set_.Enlist(*files[d]), 0);
  EXPECT_EQ(set_.control_files().size(), 100u);
  try {
    set_.Enlist(*files[99]);
    ADD_FAILURE() << "no fault";
  } catch (const EngineFault& fault) {
    EXPECT_EQ(fault.number(), kFaultTooManyControlFiles);
  }
  // The fault must leave the refused file out of the set, or the transaction would cover a file
  // whose control file is not in the list.
  EXPECT_FALSE(set_.enlisted(*files[99]));
  set_.set_tcf("/shared/one.tcf");  // with TCF no default names are collected
  EXPECT_EQ(set_.Enlist(*files[100]), 0);
  set_.RollbackEnlisted();
  EXPECT_TRUE(set_.control_files().empty());
}

// The set keeps an enlisted file of the registry open: the instance that
// used it may let it go before the transaction ends.
TEST(TransactionSetRegistryTest, AnEnlistedFileOutlivesItsLastInstance) {
  platform::test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string name = dir.Join("r.vmx");
  PhysicalFileRegistry& registry = PhysicalFileRegistry::Process();
  PhysicalFile* file = nullptr;
  ASSERT_EQ(registry.Acquire(name, kOpenCreate | kShareDenyNone | 2, "", &file), 0);
  TransactionSet set;
  ASSERT_EQ(set.Enlist(*file), 0);
  // One use belongs to Acquire above, the other to the set.
  EXPECT_EQ(registry.Users(name), 2);
  // No EnterWriterMode is needed here, because Enlist has already switched the file to writer
  // mode.
  RecordTree(file).Insert(Rec(KeyAt(1), "kept"));
  registry.Release(file, false);
  EXPECT_EQ(registry.Users(name), 1);
  ASSERT_EQ(set.CommitEnlisted(), 0);
  // The commit gave back the last use, so `file` is not touched from here on; the check goes
  // through a new object.
  EXPECT_EQ(registry.Users(name), 0);
  TransactionalFile reopened;
  ASSERT_EQ(reopened.Open(name, kShareDenyNone, ""), 0);
  EXPECT_EQ(Contents(reopened), (State{{KeyAt(1), "kept"}}));
}

struct UnfinishedCase {
  const char* name;
  bool marker;
  const char* control_file;  // in the marker; the placeholder for the default
  bool listed;
  bool control_exists;
  bool unfinished;
};

// A pending area counts as unfinished when its marker's number is still listed or the control file
// it names is gone. Without a marker, or with the number no longer listed, it is finished.
TEST_F(TransactionSetTest, TheRecoveryDecision) {
  const std::string placeholder(kPlaceholderControlFile);
  const std::vector<UnfinishedCase> cases = {
      {"no marker", false, "", false, true, false},
      {"listed in the default", true, placeholder.c_str(), true, true, true},
      {"not listed", true, placeholder.c_str(), false, true, false},
      {"control file gone", true, placeholder.c_str(), false, false, true},
      {"named control file, listed", true, "/other/named.tcf", true, true, true},
      {"named control file, not listed", true, "/other/named.tcf", false, true, false},
  };
  for (const UnfinishedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // New disks for each case keep a control file of one case from deciding the next.
    DiskGroup disks;
    ScopedControlFileOpener opener(disks.Opener());
    TransactionalFile data;
    ASSERT_EQ(disks.Open(data, "/tx/d.vmx", testing::kCreateReadWrite), 0);
    RecordTree(&data).Insert(Rec(KeyAt(0), "x"));
    if (c.marker) WriteTransactionMarker(data, {77, c.control_file});
    // The placeholder stands for velmarix.tcf in the data file's own directory, here /tx; any
    // other name is used as it is.
    const std::string control_name =
        std::string(c.control_file) == placeholder ? std::string("/tx/velmarix.tcf") : c.control_file;
    if (c.control_exists) {
      TransactionalFile control;
      ASSERT_EQ(OpenControlFile(control, control_name, kControlFileCommitMode), 0);
      bool clash = false;
      // The unlisted cases list 78 instead of the marker's 77, so a control file that merely has
      // entries does not pass for a match.
      ASSERT_EQ(ListTransaction(control, c.listed ? 77 : 78, &clash), 0);
    }
    EXPECT_EQ(TransactionUnfinished(data), c.unfinished);
  }
}

}  // namespace
}  // namespace kv::engine
