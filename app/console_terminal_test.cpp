// kelvardo's console typed at a terminal: the real program on a pseudo-
// terminal of its own, driven by keys as a person types them. The line at
// the prompt can be edited and an earlier line recalled with Up; what was
// never entered never runs.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "app/kelvardo_test_support.h"

namespace kv::app {
namespace {

using test_support::EntriesOf;

class ConsoleTerminalTest : public test_support::KelvardoTest {
 protected:
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    KelvardoTest::TearDown();
  }

  // Starts the program on a new pseudo-terminal.
  bool Start() {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 120;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) ExecProgram(transcript_, {"--console"});
    return pid_ > 0;
  }

  void Type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

  // Reads the terminal until `text` has shown `times` times in all; false
  // when it does not within a generous while.
  bool AwaitScreen(const std::string& text, int times = 1) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
      int found = 0;
      for (size_t at = screen_.find(text); at != std::string::npos; at = screen_.find(text, at + 1)) {
        ++found;
      }
      if (found >= times) return true;
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      screen_.append(buffer, static_cast<size_t>(n));
    }
    return false;
  }

  int WaitForExit() {
    int status = 0;
    // The terminal must be read for the program to finish writing to it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      AwaitScreen("\x01never\x01");  // drains for a moment
    }
    return -1;
  }

  const std::string transcript_ = dir_.Join("terminal.jsonl");
  pid_t pid_ = -1;
  int master_ = -1;
  std::string screen_;
};

TEST_F(ConsoleTerminalTest, TheLineAtThePromptCanBeEditedAndAnEarlierOneRecalled) {
#ifndef KV_HAVE_LINE_EDITING
  GTEST_SKIP() << "this build has no line editing (libedit is not installed)";
#endif
  ASSERT_TRUE(Start());
  ASSERT_TRUE(AwaitScreen("kelvardo console: type help for the commands, quit to end."))
      << screen_;
  ASSERT_TRUE(AwaitScreen("[window #1 \"Application\" frame")) << screen_;
  // "windoss", two Backspaces, "ws": the command run is "windows".
  Type("windoss\x7f\x7fws\r");
  ASSERT_TRUE(AwaitScreen("[1 open windows]")) << screen_;
  // Up brings the line back; Enter runs it again.
  Type("\x1b[A\r");
  ASSERT_TRUE(AwaitScreen("[1 open windows]", 2)) << screen_;
  Type("quit\r");
  EXPECT_EQ(WaitForExit(), 0) << screen_;
  const std::vector<test_support::JsonObject> transcript =
      platform::test_support::ReadTranscript(transcript_);
  EXPECT_TRUE(EntriesOf(transcript, "script_error").empty())
      << "a line typed and edited away never ran";
  EXPECT_EQ(EntriesOf(transcript, "window_close").size(), 1u) << "quit closed the frame";
}

}  // namespace
}  // namespace kv::app
