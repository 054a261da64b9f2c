// Appends to one shared log from several processes and handles at once.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/declarations/system_declarations.h"
#include "filesvc/operations/thread_files.h"
#include "platform/file.h"
#include "platform/lock_offsets.h"
#include "textdriver/log_test_fixture.h"

namespace kv::textdriver {
namespace {

using filesvc::Add;
using filesvc::Close;
using filesvc::Create;
using filesvc::ErrorCode;
using filesvc::Open;
using platform::test_support::Child;
using test_support::kReadWriteDenyNone;

// Together with the next constant this makes 600 lines expected in the log.
constexpr int kWriters = 4;
constexpr int kLinesPerWriter = 150;

// A line long enough that two writes racing for the same end would overlap.
std::string LineText(int writer, int line) {
  // The text follows entirely from the two numbers, so CheckLines can rebuild a line and compare
  // it. Each writer has its own fill letter, 'c' for writer 2, so a mix of two writers' bytes
  // shows up.
  return "writer " + std::to_string(writer) + " line " + std::to_string(line) + " " +
         std::string(200, static_cast<char>('a' + writer));
}

// Checks that the log holds every writer's lines whole, each writer's in its
// own order; returns what is wrong, or "".
std::string CheckLines(const std::string& contents, int writers, int lines_per_writer) {
  // A writer not seen yet starts at 0, because operator[] inserts a zero value.
  std::map<int, int> next;  // writer -> next line number expected
  size_t start = 0;
  int count = 0;
  while (start < contents.size()) {
    const size_t end = contents.find("\r\n", start);
    if (end == std::string::npos) return "a line without its end: " + contents.substr(start, 40);
    const std::string line = contents.substr(start, end - start);
    int writer = -1;
    int number = -1;
    // sscanf only recovers the two numbers; the comparison with LineText is what finds damage in
    // the rest of the line.
    if (std::sscanf(line.c_str(), "writer %d line %d", &writer, &number) != 2 || writer < 0 ||
        writer >= writers || line != LineText(writer, number)) {
      return "a damaged line: " + line.substr(0, 60);
    }
    // Catches both gaps and repeats: with 3 expected, a 4 means a lost line and a 2 a duplicate.
    if (number != next[writer]) return "writer " + std::to_string(writer) + " out of order";
    ++next[writer];
    ++count;
    start = end + 2;
  }
  // The order check can't see lines missing from a writer's end, or a writer with no lines at all;
  // the total does.
  if (count != writers * lines_per_writer) return "lines: " + std::to_string(count);
  return "";
}

class SharedAppendTest : public test_support::LogTest {};

TEST_F(SharedAppendTest, ProcessesAppendingAtOnceKeepEveryLine) {
  Create(log());
  ASSERT_EQ(ErrorCode(), 0);
  // The children wait for this file to appear, so that they begin appending at nearly the same
  // time rather than one after another as they are started.
  const std::string go = dir_.Join("go");
  std::vector<std::unique_ptr<Child>> children;
  for (int w = 0; w < kWriters; ++w) {
    children.push_back(std::make_unique<Child>([&, w]() -> std::string {
      while (!filesvc::FileExists(go)) std::this_thread::sleep_for(std::chrono::microseconds(200));
      for (int i = 0; i < kLinesPerWriter; ++i) {
        // Each line is a full open, add and close, so the processes compete for the end of the
        // file on every line. The first error ends the child and becomes its report.
        if (const int32_t error = AppendAsReporter(log(), LineText(w, i), decl_->record())) {
          return "line " + std::to_string(i) + ": error " + std::to_string(error);
        }
      }
      return "";
    }));
  }
  ASSERT_TRUE(test_support::WriteWholeFile(go, ""));
  for (auto& child : children) EXPECT_EQ(child->Report(), "");
  for (auto& child : children) child->Finish();
  EXPECT_EQ(CheckLines(LogContents(), kWriters, kLinesPerWriter), "");
}

TEST_F(SharedAppendTest, HandlesOfOneProcessAppendingAtOnceKeepEveryLine) {
  // A THREAD log: each thread has its own copy, instance and handle.
  auto& templ = Keep(test_support::LogVariant(filesvc::kFileCreate | filesvc::kFileThread,
                                              filesvc::kErrorLogFileName, ""));
  // This gives the main thread a copy of its own, used only to create the log, which is why the
  // test also releases thread files at its end.
  Create(filesvc::ThreadFile(templ.file()));
  ASSERT_EQ(ErrorCode(), 0);
  // Sized before the threads start, with one element for each, so no two threads touch the same
  // string and no lock is needed. The main thread reads them after the joins.
  std::vector<std::string> failures(kWriters);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      filesvc::FileDeclaration& mine = filesvc::ThreadFile(templ.file());
      std::span<uint8_t> record(mine.recordBuffer, mine.recordLength);
      for (int i = 0; i < kLinesPerWriter && failures[w].empty(); ++i) {
        if (const int32_t error = AppendAsReporter(mine, LineText(w, i), record)) {
          failures[w] = "error " + std::to_string(error);
        }
      }
      // Called on the worker itself, since the copy obtained above belongs to this thread.
      filesvc::ReleaseThreadFiles();
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(CheckLines(LogContents(), kWriters, kLinesPerWriter), "");
  filesvc::ReleaseThreadFiles();
}

// Opening succeeds while the lock is held, as both sides use deny none; it is the Add that fails,
// and it must leave the file as it was.
TEST_F(SharedAppendTest, AppendLockKeptByAnotherProgramGives5AndWritesNothing) {
  WriteLog("kept\r\n");
  const std::string path = LogPath();
  Child holder([path]() -> std::string {
    // Static so that the open file, and the lock held through it, outlive the lambda's return and
    // last until the child is told to finish.
    static std::unique_ptr<platform::File> file;
    file = platform::File::Open(path, platform::Access::kReadWrite, platform::Share::kDenyNone,
                                platform::Disposition::kOpenExisting);
    if (file == nullptr) return "open failed";
    if (!file->Lock(platform::kTextAppendLockOffset, platform::kTextAppendLockLength,
                    platform::LockKind::kExclusive)) {
      return "lock failed";
    }
    return "";
  });
  // Ensures the lock is in place before the log is opened and the Add is tried.
  ASSERT_EQ(holder.Report(), "");
  Open(log(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  SetText("waits, then gives up");
  Add(log());
  EXPECT_EQ(ErrorCode(), filesvc::kAccessDenied);
  EXPECT_EQ(LogContents(), "kept\r\n");
  // Once the other program has let go, the same open file appends again.
  holder.Finish();
  // No reopening here: the failed Add must leave the file open and usable.
  SetText("after");
  Add(log());
  EXPECT_EQ(ErrorCode(), 0);
  Close(log());
  EXPECT_EQ(LogContents(), "kept\r\nafter\r\n");
}

// Each Add has to find the end of the file anew. After "first" this program's line ends at byte 7,
// but the other program moves the end to 14, and "third" must start there.
TEST_F(SharedAppendTest, LineAddedByAnotherProgramMeanwhileIsNotOverwritten) {
  Create(log());
  Open(log(), kReadWriteDenyNone);
  SetText("first");
  Add(log());
  ASSERT_EQ(ErrorCode(), 0);
  // Another program appends while this one keeps the log open.
  const std::string report = platform::test_support::RunInChild([&]() -> std::string {
    // The child makes its own declaration so that it appends through a separate instance and
    // handle, not through the log already open in the test.
    auto other = filesvc::MakeErrorLogDeclaration(AsciiDriverEntry);
    const int32_t error = AppendAsReporter(other->file(), "other", other->record());
    return error == 0 ? "" : "append failed: " + std::to_string(error);
  });
  ASSERT_EQ(report, "");
  SetText("third");
  Add(log());
  EXPECT_EQ(ErrorCode(), 0);
  Close(log());
  EXPECT_EQ(LogContents(), "first\r\nother\r\nthird\r\n");
}

}  // namespace
}  // namespace kv::textdriver
