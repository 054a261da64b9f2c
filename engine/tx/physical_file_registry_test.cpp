// PhysicalFileRegistry on real files: one PhysicalFile per name, use-counted,
// and what a discarding release leaves.
#include "engine/store/faults.h"
#include "engine/tx/transactional_file.h"
#include "engine/tx/physical_file_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/store/engine_fault.h"
#include "engine/store/record_tree.h"
#include "engine/testing/store_test_util.h"
#include "platform/test_fixtures.h"

namespace kv::engine {
namespace {

constexpr uint32_t kCreateShared = kOpenCreate | kShareDenyNone | 2;

class PhysicalFileRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  std::string Name(const std::string& base) const { return dir_.Join(base); }

  // The process registry is never destroyed, so a test has to release what it acquired; otherwise
  // the entry stays in the map after dir_ is gone.
  PhysicalFileRegistry& registry_ = PhysicalFileRegistry::Process();
  platform::test_support::ScratchDir dir_;
};

TEST_F(PhysicalFileRegistryTest, OneFilePerNameUntilTheLastRelease) {
  PhysicalFile* first = nullptr;
  PhysicalFile* second = nullptr;
  PhysicalFile* other = nullptr;
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kCreateShared, "", &first), 0);
  // Same access 2 and sharing as the open file, so the combined code equals the current one:
  // Acquire skips Reopen and raises the use count from 1 to 2.
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kShareDenyNone | 2, "", &second), 0);
  ASSERT_EQ(registry_.Acquire(Name("b.vmx"), kCreateShared, "", &other), 0);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  EXPECT_EQ(registry_.Users(Name("a.vmx")), 2);
  registry_.Release(first, false);
  EXPECT_EQ(registry_.Users(Name("a.vmx")), 1);
  // The last release closes the file and erases its entry, which destroys the PhysicalFile, so
  // neither first nor second may be used from here on.
  registry_.Release(second, false);
  registry_.Release(other, false);
  EXPECT_EQ(registry_.Users(Name("a.vmx")), 0);
  EXPECT_EQ(registry_.Users(Name("b.vmx")), 0);
}

TEST_F(PhysicalFileRegistryTest, AWriterOfAFileOpenForReadingReopensItForBoth) {
  PhysicalFile* writer = nullptr;
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kCreateShared, "", &writer), 0);
  RecordTree(writer).Insert(testing::Rec("old"));
  ASSERT_EQ(writer->Commit(), 0);
  registry_.Release(writer, false);
  PhysicalFile* reader = nullptr;
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kShareDenyNone, "", &reader), 0);
  ASSERT_EQ(reader->open_mode() & kAccessMask, 0u);
  EXPECT_EQ(testing::Contents(*reader).size(), 1u);  // pages cached by a reader
  reader->ReleaseOperationLock();  // the end of the reader's operation
  PhysicalFile* both = nullptr;
  // Access 0 against 2 combines to 2 while the sharing stays deny none. That differs from the
  // current code, so Acquire reopens the same object and reader stays valid.
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kShareDenyNone | 2, "", &both), 0);
  EXPECT_EQ(both, reader);
  EXPECT_EQ(both->open_mode(), kShareDenyNone | 2);
  EXPECT_TRUE(both->shared_access());
  both->set_read_mode(false);
  RecordTree tree(both);
  tree.Insert(testing::Rec("written"));
  EXPECT_EQ(both->Commit(), 0);
  registry_.Release(reader, false);
  registry_.Release(both, false);
  // Opened past the registry after the last release closed the shared file, so the record must
  // come from the file and not from the registry's page cache.
  TransactionalFile check;
  ASSERT_EQ(check.Open(Name("a.vmx"), kShareDenyNone, ""), 0);
  EXPECT_EQ(testing::Contents(check).count("written"), 1u);
}

TEST_F(PhysicalFileRegistryTest, AReopenKeepsTheTableAndRecordLocks) {
  PhysicalFile* reader = nullptr;
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kCreateShared, "", &reader), 0);
  registry_.Release(reader, false);
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kShareDenyNone, "", &reader), 0);
  reader->ReleaseOperationLock();
  ASSERT_EQ(reader->LockId(12), 0);
  PhysicalFile* writer = nullptr;
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kShareDenyNone | 2, "", &writer), 0);
  EXPECT_EQ(writer->IdLockCount(12), 1);
  // A second PhysicalFile of the same file, outside the registry, is refused the lock taken before
  // the reopen and gets it once writer, the same object as reader, gives it up.
  TransactionalFile other;
  ASSERT_EQ(other.Open(Name("a.vmx"), kShareDenyNone, ""), 0);
  other.ReleaseOperationLock();
  EXPECT_NE(other.LockId(12), 0);
  writer->UnlockId(12);
  EXPECT_EQ(other.LockId(12), 0);
  registry_.Release(reader, false);
  registry_.Release(writer, false);
}

TEST(CombinedOpenModeTest, ServesBothRequests) {
  struct Case {
    uint32_t a, b, combined;
  };
  // Deny write and deny read differ and neither is deny none, so they combine to deny all; access
  // 1 and 0 differ, so they combine to 2.
  const Case cases[] = {
      {kShareDenyNone | 0, kShareDenyNone | 0, kShareDenyNone | 0},
      {kShareDenyNone | 0, kShareDenyNone | 2, kShareDenyNone | 2},
      {kShareDenyNone | 1, kShareDenyNone | 0, kShareDenyNone | 2},
      {kShareDenyNone | 2, kShareDenyWrite | 2, kShareDenyWrite | 2},
      {kShareDenyWrite | 0, kShareDenyNone | 2, kShareDenyWrite | 2},
      {kShareDenyWrite | 0, kShareDenyRead | 0, kShareDenyAll | 0},
      {kShareDenyAll | 2, kShareDenyAll | 2, kShareDenyAll | 2},
      {0, 2, kShareDenyNone | 2},  // a code below 16 is deny none
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CombinedOpenMode(c.a, c.b), c.combined) << std::hex << c.a << " " << c.b;
    // Acquire passes the current mode first, so the access and share bits must not depend on who
    // opened first. Other bits would come from the first argument alone.
    EXPECT_EQ(CombinedOpenMode(c.b, c.a), c.combined) << std::hex << c.b << " " << c.a;
  }
}

TEST_F(PhysicalFileRegistryTest, EachThreadHasItsOwnFiles) {
  PhysicalFile* mine = nullptr;
  ASSERT_EQ(PhysicalFileRegistry::Thread().Acquire(Name("t.vmx"), kCreateShared, "", &mine), 0);
  mine->ReleaseOperationLock();
  PhysicalFile* theirs = nullptr;
  int users_there = 0;
  std::thread other([&] {
    PhysicalFileRegistry& registry = PhysicalFileRegistry::Thread();
    ASSERT_EQ(registry.Acquire(Name("t.vmx"), kShareDenyNone | 2, "", &theirs), 0);
    users_there = registry.Users(Name("t.vmx"));
    // Must run in this thread: the lookup goes through the calling thread's registry, and from
    // another thread it would find no entry and return 0 without releasing.
    ReleasePhysicalFile(theirs, true);
  });
  other.join();
  // A failed ASSERT leaves only the lambda, so a failed Acquire shows up here as null. The object
  // is already destroyed; only its address is compared.
  EXPECT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(users_there, 1);
  EXPECT_EQ(PhysicalFileRegistry::Thread().Users(Name("t.vmx")), 1);
  EXPECT_EQ(PhysicalFileRegistry::Process().Users(Name("t.vmx")), 0);
  ReleasePhysicalFile(mine, true);
  // With every handle closed, an exclusive open succeeds.
  TransactionalFile exclusive;
  EXPECT_EQ(exclusive.Open(Name("t.vmx"), kShareDenyAll | 2, ""), 0);
}

TEST_F(PhysicalFileRegistryTest, AMissingFileIsNotRegistered) {
  PhysicalFile* file = nullptr;
  // The mode lacks kOpenCreate, so the open fails; Acquire adds the map entry only after a
  // successful open.
  EXPECT_NE(registry_.Acquire(Name("missing.vmx"), kShareDenyNone | 2, "", &file), 0);
  EXPECT_EQ(registry_.Users(Name("missing.vmx")), 0);
}

TEST_F(PhysicalFileRegistryTest, ADiscardingReleaseDropsUncommittedChanges) {
  PhysicalFile* file = nullptr;
  PhysicalFile* kept = nullptr;
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kCreateShared, "", &file), 0);
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kShareDenyNone | 2, "", &kept), 0);
  RecordTree tree(file);
  tree.Insert(testing::Rec("committed"));
  ASSERT_EQ(file->Commit(), 0);
  tree.Insert(testing::Rec("cached"));
  // Not the last release: Discard runs first, so the commit that follows for the remaining user no
  // longer has the second record to write.
  registry_.Release(file, true);
  EXPECT_FALSE(kept->modified());
  EXPECT_EQ(testing::Contents(*kept).count("cached"), 0u);
  EXPECT_EQ(testing::Contents(*kept).count("committed"), 1u);
  registry_.Release(kept, false);
}

// The commit at a thread's end runs outside every operation: a fault there is
// a fatal runtime error naming the fault, not an exception out of the
// thread's end (which would abort the program without a word).
TEST_F(PhysicalFileRegistryTest, AFaultInTheCommitAtAThreadsEndIsAFatalRuntimeError) {
  constexpr int kAnyFault = kFaultRegions;
  // The threadsafe style runs the statement in a freshly executed process and not in a plain fork,
  // which matters because the statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string name = Name("f.vmx");
  EXPECT_EXIT(
      {
        std::thread ending([&] {
          PhysicalFile* file = nullptr;
          if (PhysicalFileRegistry::Thread().Acquire(name, kCreateShared, "", &file) != 0) {
            std::_Exit(10);
          }
          // The file stays registered with an uncommitted record, so the thread's end commits it
          // through CloseAll. The preparation then faults, and RunOutsideOperation turns that into
          // the runtime error; without it the exit code would be 0, not 2.
          RecordTree(file).Insert(testing::Rec("cached"));
          file->set_commit_preparation([](PhysicalFile&) { Fault(kAnyFault); });
        });
        ending.join();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(2), "Runtime error: Possible data corruption in file \\(1781\\)");
}

}  // namespace
}  // namespace kv::engine
