// A deny-none reader's slot kept between operations, on a real file with two
// handles of this process (their locks conflict as two processes' do).
#include "engine/store/kept_reader_slot.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/store/physical_file.h"
#include "engine/testing/store_test_util.h"
#include "platform/file.h"
#include "platform/lock_offsets.h"
#include "platform/test_fixtures.h"

namespace kv::engine {
namespace {

using testing::Contents;
using testing::KeyAt;
using testing::kSharedReadOnly;
using testing::kSharedReadWrite;
using testing::Rec;

class KeptReaderSlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_EQ(writer_.Open(path_, kOpenCreate | kSharedReadWrite, ""), 0);
    AddAndCommit(0, 10);
  }

  void AddAndCommit(int first, int count) {
    writer_.set_read_mode(false);
    RecordTree tree(&writer_);
    for (int i = first; i < first + count; ++i) tree.Insert(Rec(KeyAt(i), "d"));
    ASSERT_EQ(writer_.Commit(), 0);
    writer_.set_read_mode(true);
    writer_.ReleaseOperationLock();
  }

  // One reading operation of `file`: the records, then the operation's end.
  static size_t ReadAll(PhysicalFile& file) {
    const size_t n = Contents(file).size();
    file.ReleaseOperationLock();
    return n;
  }

  // Whether a third handle can take the commit lock at once: no reader slot
  // is held by anyone.
  bool CommitLockFree() {
    auto raw = platform::File::Open(path_, platform::Access::kReadWrite, platform::Share::kDenyNone,
                                    platform::Disposition::kOpenExisting);
    if (raw == nullptr) return false;
    const bool free = raw->Lock(platform::kVmxCommitLockOffset, platform::kVmxCommitLockLength,
                                platform::LockKind::kExclusive);
    if (free) raw->Unlock(platform::kVmxCommitLockOffset, platform::kVmxCommitLockLength);
    return free;
  }

  platform::test_support::ScratchDir dir_;
  const std::string path_ = dir_.Join("kept.vmx");
  PhysicalFile writer_;
};

// The writer's commit waits for the reader's kept slot, which the keeper
// gives up while the reader is idle; the reader's next operation then reads
// the header again and sees the commit.
TEST_F(KeptReaderSlotTest, ACommitWaitsForTheKeeperAndTheNextReadSeesIt) {
  PhysicalFile reader;
  ASSERT_EQ(reader.Open(path_, kSharedReadOnly, ""), 0);
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(ReadAll(reader), 10u + 5u * round);
    EXPECT_TRUE(reader.reader_slot_kept());
    AddAndCommit(10 + 5 * round, 5);
  }
  // Reads one after the other go on with the slot they keep.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ReadAll(reader), 110u);
  reader.Close();
  EXPECT_TRUE(CommitLockFree());
}

// Every way out of plain reading gives a kept slot up at once: nothing of it
// stays locked, and the file goes on with a lock of its own.
TEST_F(KeptReaderSlotTest, LeavingReadingGivesTheKeptSlotUp) {
  struct Case {
    const char* what;
    uint32_t mode;
    std::function<void(PhysicalFile&)> leave;
  };
  const Case cases[] = {
      {"close", kSharedReadOnly, [](PhysicalFile& f) { f.Close(); }},
      {"writer mode", kSharedReadWrite, [](PhysicalFile& f) { f.set_read_mode(false); }},
      {"a transaction", kSharedReadWrite, [](PhysicalFile& f) { f.set_in_transaction(true); }},
      {"a reopen", kSharedReadOnly, [](PhysicalFile& f) { ASSERT_EQ(f.Reopen(kSharedReadWrite), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhysicalFile file;
    ASSERT_EQ(file.Open(path_, c.mode, ""), 0);
    file.set_read_mode(true);
    file.ReleaseOperationLock();  // the open's lock: the writer byte when opened for writing
    ASSERT_EQ(ReadAll(file), 10u);
    ASSERT_TRUE(file.reader_slot_kept());
    c.leave(file);
    EXPECT_FALSE(file.reader_slot_kept());
    EXPECT_TRUE(CommitLockFree()) << "the kept slot is still locked";
    if (file.opened()) {
      // The next operation takes a lock of its own.
      EXPECT_EQ(Contents(file).size(), 10u);
      file.set_in_transaction(false);
      file.Close();
    }
  }
}

// A forked child shares its parent's open file descriptions, and with them the
// parent's kept slot. It must neither hang on the keeper's mutex nor count
// on the parent's keeper, and it starts no thread of its own after the fork of
// a process whose keeper runs: a file it opens itself reads lock by lock and
// leaves nothing locked once the child is idle.
TEST_F(KeptReaderSlotTest, AForkedChildOfAKeepingProcessReadsLockByLock) {
  PhysicalFile reader;
  ASSERT_EQ(reader.Open(path_, kSharedReadOnly, ""), 0);
  ASSERT_EQ(ReadAll(reader), 10u);
  ASSERT_TRUE(reader.reader_slot_kept());  // the keeper runs
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PhysicalFile own;
    if (own.Open(path_, kSharedReadOnly, "") != 0 || ReadAll(own) != 10u) _exit(2);
    if (own.reader_slot_kept()) _exit(3);
    // Idle: the parent's keeper gives its slot up; the child holds none.
    for (int i = 0; i < 2000 && !CommitLockFree(); ++i) usleep(1000);
    _exit(CommitLockFree() ? 0 : 4);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the child could not read, 3: it kept a slot, "
                                       "4: a slot stayed locked while the child was idle";
  // The parent goes on reading, and sees the writer's next commit.
  AddAndCommit(10, 5);
  EXPECT_EQ(ReadAll(reader), 15u);
}

// The keeper gives up an idle slot and the owner resumes it, each without the
// other's help, and their attempts meet when the owner comes back just as the
// window ends. Pauses around one window make them meet over and over: every
// operation still holds a reader slot while it runs (no commit lock can be
// had), and a slot the keeper took is taken again, never lost to a late
// unlock; an operation that runs longer than a window keeps its slot too.
// Once idle, nothing stays locked.
TEST_F(KeptReaderSlotTest, AResumeThatMeetsTheKeepersGiveUpStillHoldsASlot) {
  PhysicalFile reader;
  ASSERT_EQ(reader.Open(path_, kSharedReadOnly, ""), 0);
  const auto window_us =
      std::chrono::duration_cast<std::chrono::microseconds>(KeptReaderSlot::kWindow).count();
  for (int i = 0; i < 200; ++i) {
    usleep(static_cast<useconds_t>(window_us * (i % 7) / 3));  // 0 .. 2 windows
    ASSERT_EQ(Contents(reader).size(), 10u) << "operation " << i;
    if (i % 4 == 0) usleep(static_cast<useconds_t>(2 * window_us));  // a long operation
    ASSERT_FALSE(CommitLockFree()) << "operation " << i << " ran without its reader slot";
    reader.ReleaseOperationLock();
  }
  for (int i = 0; i < 2000 && !CommitLockFree(); ++i) usleep(1000);
  EXPECT_TRUE(CommitLockFree()) << "the idle reader's slot stayed locked";
  EXPECT_EQ(ReadAll(reader), 10u);
}

}  // namespace
}  // namespace kv::engine
