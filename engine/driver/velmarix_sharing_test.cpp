// Sharing inside one process: table instances of one file share their
// PhysicalFile and its locks, THREAD copies on different threads lock against
// each other like separate processes, WATCH sees a change made through
// another instance, and lock failures reach the trace.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "engine/tx/transactional_file.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/operations/thread_files.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::VelmarixTest;

constexpr auto kBound = std::chrono::seconds(30);

class VelmarixSharingTest : public VelmarixTest {
 protected:
  // A second declaration of the STATES file, as another table instance of
  // this thread (its own record buffer and driver instance).
  FileDeclaration& SecondStates(const char* driver_string = nullptr) {
    FileDeclaration d = states();
    d.driverInstance = nullptr;
    d.activity = nullptr;
    d.runtimeFlags = 0;
    KeyDeclaration key = stateKey();
    key.driverKey = nullptr;
    if (driver_string != nullptr) {
      d.driverString = driver_string;
      d.driverStringLength = static_cast<int32_t>(std::strlen(driver_string));
    }
    extra_.push_back(std::make_unique<OwnedDeclaration>(
        d, std::vector<KeyDeclaration>{key}, std::vector<MemoDeclaration>{}));
    return extra_.back()->file();
  }

  static void SetCode(FileDeclaration& file, const char* code) {
    std::memcpy(file.recordBuffer, code, 2);
  }
  static std::string CodeOf(FileDeclaration& file) {
    return std::string(reinterpret_cast<const char*>(file.recordBuffer), 2);
  }

  // Runs `body` on a new thread, on that thread's own copy of STATES, and
  // returns what it answered; the copy is released before the thread ends.
  template <typename Body>
  std::future<std::string> OnThread(Body body) {
    FileDeclaration* templ = &states();
    KeyDeclaration* key = &stateKey();
    return std::async(std::launch::async, [templ, key, body] {
      FileDeclaration& copy = ThreadFile(*templ);
      KeyDeclaration& copy_key = ThreadKey(*key);
      std::string answer = body(copy, copy_key);
      ReleaseThreadFiles();
      return answer;
    });
  }

  // "open get" on another thread's copy with HOLDfilesec 0: "0" or "43".
  std::future<std::string> TryHoldOnThread(const char* code) {
    return OnThread([code](FileDeclaration& f, KeyDeclaration& k) {
      Open(f, test_support::kReadWriteDenyNone);
      HoldSeconds(f, 0);
      SetCode(f, code);
      GetFileKey(f, k);
      return std::to_string(ErrorCode());
    });
  }

  static std::string Answer(std::future<std::string>& f) {
    if (f.wait_for(kBound) != std::future_status::ready) return "no answer";
    return f.get();
  }

  void AddCode(FileDeclaration& file, const char* code) {
    SetCode(file, code);
    Add(file);
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  }
};

TEST_F(VelmarixSharingTest, TheEndOfAThreadClosesItsFiles) {
  CreateAndOpen(states());
  AddCode(states(), "AA");
  Close(states());
  FileDeclaration* templ = &states();
  std::thread user([templ] {
    FileDeclaration& copy = ThreadFile(*templ);
    Open(copy, test_support::kReadWriteDenyNone);
    std::memcpy(copy.recordBuffer, "AB", 2);
    Add(copy);
    // Ends with the table open: the thread's end closes it.
  });
  user.join();
  TransactionalFile exclusive;
  ASSERT_EQ(exclusive.Open(Path("STATES.VMX"), kShareDenyAll | 2, ""), 0)
      << "a handle of the ended thread is still open";
  exclusive.Close();
  Open(states(), test_support::kReadOnlyDenyNone);
  EXPECT_EQ(Records(states()), 2);
}

TEST_F(VelmarixSharingTest, ThreadCopiesHoldAgainstEachOtherLikeProcesses) {
  CreateAndOpen(states());
  AddCode(states(), "AA");
  Hold(states());
  SetCode(states(), "AA");
  GetFileKey(states(), stateKey());
  ASSERT_EQ(ErrorCode(), 0);
  auto refused = TryHoldOnThread("AA");
  EXPECT_EQ(Answer(refused), "43");
  Release(states());
  auto granted = TryHoldOnThread("AA");
  EXPECT_EQ(Answer(granted), "0");
}

TEST_F(VelmarixSharingTest, ANextRefusedWith43StaysOnItsRecordUntilItIsReleased) {
  CreateAndOpen(states());
  AddCode(states(), "AA");
  AddCode(states(), "AB");
  std::promise<void> held;
  std::promise<void> let_go;
  auto holder = OnThread([&](FileDeclaration& f, KeyDeclaration& k) {
    Open(f, test_support::kReadWriteDenyNone);
    Hold(f);
    SetCode(f, "AA");
    GetFileKey(f, k);
    const std::string answer = std::to_string(ErrorCode());
    held.set_value();
    let_go.get_future().wait();
    Release(f);
    return answer;
  });
  ASSERT_EQ(held.get_future().wait_for(kBound), std::future_status::ready);
  SetKey(stateKey());
  for (int i = 0; i < 2; ++i) {
    // The sequence survives the refusal, and the hold stays armed.
    HoldSeconds(states(), 0);
    Next(states());
    EXPECT_EQ(ErrorCode(), kRecordAlreadyHeld);
  }
  let_go.set_value();
  EXPECT_EQ(Answer(holder), "0");
  Next(states());
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(CodeOf(states()), "AA");
}

TEST_F(VelmarixSharingTest, InstancesOfOneFileShareEachLockUntilTheLastLetsGo) {
  CreateAndOpen(states());
  AddCode(states(), "AA");
  FileDeclaration& second = SecondStates();
  Open(second, test_support::kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  for (FileDeclaration* f : {&states(), &second}) {
    Hold(*f);
    SetCode(*f, "AA");
    GetFileKey(*f, *f->keys[0]);
    ASSERT_EQ(ErrorCode(), 0) << "instances of one process share the hold";
  }
  Release(states());
  auto still_held = TryHoldOnThread("AA");
  EXPECT_EQ(Answer(still_held), "43");
  Release(second);
  auto free_now = TryHoldOnThread("AA");
  EXPECT_EQ(Answer(free_now), "0");
}

TEST_F(VelmarixSharingTest, LockFileWaitsForAnotherThreadsUnlock) {
  CreateAndOpen(states());
  Lock(states());
  ASSERT_EQ(ErrorCode(), 0);
  auto refused = OnThread([](FileDeclaration& f, KeyDeclaration&) {
    Open(f, test_support::kReadWriteDenyNone);
    LockSeconds(f, 0);
    return std::to_string(ErrorCode());
  });
  EXPECT_EQ(Answer(refused), "32");
  auto waiting = OnThread([](FileDeclaration& f, KeyDeclaration&) {
    Open(f, test_support::kReadWriteDenyNone);
    Lock(f);
    return std::to_string(ErrorCode());
  });
  // The waiting thread lets the driver's process-wide lock go while it
  // waits, so this thread can still operate and unlock.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  Unlock(states());
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Answer(waiting), "0");
}

TEST_F(VelmarixSharingTest, CloseLetsGoOfTheTableLock) {
  CreateAndOpen(states());
  Lock(states());
  ASSERT_EQ(ErrorCode(), 0);
  Close(states());
  auto locked = OnThread([](FileDeclaration& f, KeyDeclaration&) {
    Open(f, test_support::kReadWriteDenyNone);
    LockSeconds(f, 0);
    return std::to_string(ErrorCode());
  });
  EXPECT_EQ(Answer(locked), "0");
  // And a reopened table locks afresh.
  Open(states(), test_support::kReadWriteDenyNone);
  Lock(states());
  EXPECT_EQ(ErrorCode(), 0);
  auto refused = OnThread([](FileDeclaration& f, KeyDeclaration&) {
    Open(f, test_support::kReadWriteDenyNone);
    LockSeconds(f, 0);
    return std::to_string(ErrorCode());
  });
  EXPECT_EQ(Answer(refused), "32");
}

TEST_F(VelmarixSharingTest, PutOfAWatchedRecordChangedThroughAnotherInstanceGives89) {
  CreateAndOpen(states());
  AddCode(states(), "AA");
  FileDeclaration& second = SecondStates();
  Open(second, test_support::kReadWriteDenyNone);
  Watch(states());
  SetCode(states(), "AA");
  GetFileKey(states(), stateKey());
  ASSERT_EQ(ErrorCode(), 0);
  SetCode(second, "AA");
  GetFileKey(second, *second.keys[0]);
  SetCode(second, "AB");
  Put(second);
  ASSERT_EQ(ErrorCode(), 0);
  SetCode(states(), "AC");
  Put(states());
  EXPECT_EQ(ErrorCode(), kRecordChanged);
  // Nothing was written: the other instance's change stands.
  SetCode(second, "AB");
  GetFileKey(second, *second.keys[0]);
  EXPECT_EQ(ErrorCode(), 0);
  // An unchanged record passes the check.
  Watch(second);
  GetFileKey(second, *second.keys[0]);
  SetCode(second, "AD");
  Put(second);
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(VelmarixSharingTest, ATableOpenedForWritingBesideAReaderOfItsFileCanWrite) {
  CreateAndOpen(states());
  AddCode(states(), "AA");
  Close(states());
  Open(states(), test_support::kReadOnlyDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  FileDeclaration& writer = SecondStates();
  Open(writer, test_support::kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  AddCode(writer, "AB");
  // The reader shares the file and sees the record; it still may not write.
  EXPECT_EQ(Records(states()), 2);
  SetCode(states(), "AC");
  Add(states());
  EXPECT_EQ(ErrorCode(), kAccessDenied);
  SetCode(states(), "AB");
  GetFileKey(states(), stateKey());
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(VelmarixSharingTest, AFailedLockIsWrittenToTheTrace) {
  CreateAndOpen(states());
  AddCode(states(), "AA");
  Hold(states());
  GetFileKey(states(), stateKey());
  ASSERT_EQ(ErrorCode(), 0);
  const std::string log = Path("trace.log");
  const std::string options = "/LOGFILE=" + log;
  auto traced = std::async(std::launch::async, [&] {
    FileDeclaration& copy = ThreadFile(SecondStates(options.c_str()));
    Open(copy, test_support::kReadWriteDenyNone);
    HoldSeconds(copy, 0);
    std::memcpy(copy.recordBuffer, "AA", 2);
    GetFileKey(copy, *copy.keys[0]);
    const std::string answer = std::to_string(ErrorCode());
    ReleaseThreadFiles();
    return answer;
  });
  EXPECT_EQ(Answer(traced), "43");
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("LockFile failed with error 33"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace kv::engine
