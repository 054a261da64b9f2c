/*
 * Exercises thread copies against the recording driver: separate buffers and driver instances per
 * thread, a single copy per template, release order, and the callbacks dropped with a copy. The
 * driver and the callback table are shared by the whole process, so the tests reset the driver
 * first and compare table counts relatively. Copies belong to the thread that asks for them, and
 * most tests use only the test's own.
 */
#include "filesvc/operations/thread_files.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <thread>
#include <vector>

#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_callback_table.h"
#include "filesvc/declarations/file_name_completion.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/testing/recording_driver_test.h"

namespace kv::filesvc {
namespace {

using testing::RecordingDriver;

class ThreadFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingDriver::Instance().Reset();
    ClearError();
    states_ = testing::MakeTestStates("TFSTATES", kFileCreate | kFileThread);
    people_ = testing::MakeTestPeople("TFPEOPLE", kFileCreate | kFileThread);
  }
  // The test thread outlives each test, so its copies must go now, before the fixture frees the
  // templates whose addresses identify them.
  void TearDown() override { ReleaseThreadFiles(); }

  FileDeclaration& states() { return states_->file(); }
  FileDeclaration& people() { return people_->file(); }

  std::unique_ptr<OwnedDeclaration> states_;
  std::unique_ptr<OwnedDeclaration> people_;
};

// What a worker saw, kept for comparison after the join. By then the copies are freed, so the
// pointers may be compared but not followed.
struct ThreadView {
  FileDeclaration* file = nullptr;
  uint8_t* buffer = nullptr;
  DriverInstance* instance = nullptr;
  int32_t added = -1;
};

TEST_F(ThreadFilesTest, TwoThreadsAddThroughTheirOwnBuffersAndInstances) {
  ASSERT_EQ(Create(ThreadFile(states())), 0);
  // Drops the copy that created the table and then its logged calls, so that the DESTROY count
  // below covers the two workers alone.
  ReleaseThreadFiles();
  RecordingDriver::Instance().ForgetCalls();

  // Without the meeting, one thread could end before the other makes its copy, and the allocator
  // could hand out the same addresses again.
  std::barrier meet(2);
  ThreadView views[2];
  auto work = [&](ThreadView* view, const char* code) {
    FileDeclaration& file = ThreadFile(states());
    Open(file, 0x42);
    std::memcpy(file.recordBuffer, code, 2);
    view->added = Add(file);
    view->file = &file;
    view->buffer = file.recordBuffer;
    view->instance = file.driverInstance;
    meet.arrive_and_wait();  // both copies alive at once
  };
  std::thread first(work, &views[0], "AK");
  std::thread second(work, &views[1], "NY");
  // A join returns after the thread's pthread destructors have run, so both DESTROY calls are
  // logged by then.
  first.join();
  second.join();

  EXPECT_EQ(views[0].added, 0);
  EXPECT_EQ(views[1].added, 0);
  EXPECT_NE(views[0].file, views[1].file);
  EXPECT_NE(views[0].buffer, views[1].buffer);
  EXPECT_NE(views[0].instance, views[1].instance);
  EXPECT_NE(views[0].file, &states());
  std::string path;
  ASSERT_EQ(CompleteFileName("TFSTATES", "REC", &path), 0);
  EXPECT_EQ(RecordingDriver::Instance().RecordCount(path), 2u);
  // Each thread's end destroyed its copy.
  EXPECT_EQ(RecordingDriver::Instance().CountCalls(kOpDESTROY), 2u);
  EXPECT_EQ(states().driverInstance, nullptr);
}

TEST_F(ThreadFilesTest, ReleaseDestroysEveryCopyNewestFirst) {
  FileDeclaration& s = ThreadFile(states());
  FileDeclaration& p = ThreadFile(people());
  Name(s);
  Name(p);
  EXPECT_EQ(ThreadFileCount(), 2u);
  RecordingDriver::Instance().ForgetCalls();
  std::vector<const FileDeclaration*> destroyed;
  ReleaseThreadFiles();
  for (const testing::RecordedCall& call : RecordingDriver::Instance().Calls()) {
    if (call.opcode == kOpDESTROY) destroyed.push_back(call.file);
  }
  // The states copy was made first, so it is destroyed last.
  EXPECT_EQ(destroyed, (std::vector<const FileDeclaration*>{&p, &s}));
  EXPECT_EQ(ThreadFileCount(), 0u);
  EXPECT_EQ(FindThreadCopy(states()), nullptr);
}

// Lets every operation through; the test needs only an object to register.
class AcceptingCallback : public FileCallback {
 public:
  bool BeforeOperation(int32_t, uint32_t, OperationParameters&, char*, uint32_t, char*, uint32_t,
                       const uint8_t*) override {
    return true;
  }
  bool AfterOperation(int32_t, uint32_t, OperationParameters&, char*, uint32_t, char*, uint32_t,
                      const uint8_t*) override {
    return true;
  }
};

TEST_F(ThreadFilesTest, CallbacksOfAFreedCopyAreForgotten) {
  AcceptingCallback callback;
  FileDeclaration& copy = ThreadFile(states());
  SetFileCallback(copy, &callback, false);
  const size_t files = FileCallbackTable::Instance().FileCount();
  ReleaseThreadFiles();
  EXPECT_EQ(FileCallbackTable::Instance().FileCount(), files - 1);
}

TEST_F(ThreadFilesTest, ACopyIsMadeOnceAndStaysTheThreads) {
  FileDeclaration& copy = ThreadFile(states());
  EXPECT_EQ(&ThreadFile(states()), &copy);
  // Asking with the copy itself must not make a copy of the copy.
  EXPECT_EQ(&ThreadFile(copy), &copy);
  EXPECT_EQ(ThreadFileCount(), 1u);
  EXPECT_EQ(&FindThreadCopy(states())->file(), &copy);
}

TEST_F(ThreadFilesTest, ADeclarationWithoutThreadIsShared) {
  std::unique_ptr<OwnedDeclaration> shared = testing::MakeTestStates("TFSHARED", kFileCreate);
  EXPECT_EQ(&ThreadFile(shared->file()), &shared->file());
  EXPECT_EQ(&ThreadKey(*shared->key(0)), shared->key(0));
  EXPECT_EQ(ThreadFileCount(), 0u);
}

TEST_F(ThreadFilesTest, ThreadKeyNamesTheKeyOfTheThreadsCopy) {
  // The key is asked for first, so this call makes the file copy and the next line finds it.
  KeyDeclaration& key = ThreadKey(*people_->key(1));
  FileDeclaration& copy = ThreadFile(people());
  EXPECT_EQ(&key, copy.keys[1]);
  EXPECT_EQ(key.file, &copy);
}

}  // namespace
}  // namespace kv::filesvc
