// A real process killed by SIGKILL in the middle of a commit across two
// files (the program txchild/tx_kill_child.cpp): reopening either file
// afterwards shows the old contents of both when the kill came after the
// number was listed or after every first phase, and the new contents of
// both when it came after the number left the control file again.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/tx/transactional_file.h"
#include "engine/store/file_header.h"
#include "engine/testing/store_test_util.h"
#include "platform/test_fixtures.h"

extern char** environ;

namespace kv::engine {
namespace {

constexpr int kWaitMilliseconds = 30000;

// Runs the child until it reports `stage`, then kills it. Returns what it
// wrote (empty when it did not report within the wait).
std::string RunAndKillAt(const std::string& dir, const std::string& stage) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string program = KV_TX_KILL_CHILD;
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(dir.c_str()),
                  const_cast<char*>(stage.c_str()), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string said;
  if (spawned == 0) {
    pollfd p{out[0], POLLIN, 0};
    char buffer[64];
    while (said.find('\n') == std::string::npos && poll(&p, 1, kWaitMilliseconds) > 0) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      said.append(buffer, static_cast<size_t>(n));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
  }
  close(out[0]);
  return said;
}

bool HasPendingArea(const std::string& path) {
  const std::vector<uint8_t> bytes = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  FileHeader header;
  return bytes.size() >= kHeaderBytes && DecodeHeader(bytes.data(), &header) &&
         header.pendingStart != header.pendingEnd;
}

std::map<std::string, std::string> Reopened(const std::string& path) {
  TransactionalFile file;
  EXPECT_EQ(file.Open(path, kShareDenyNone | 2, ""), 0) << path;
  const IntegrityReport report = CheckIntegrity(file);
  EXPECT_TRUE(report.ok()) << path << "\n" << testing::Problems(report);
  return testing::Contents(file);
}

std::map<std::string, std::string> Expected(bool committed) {
  std::map<std::string, std::string> state;
  for (int i = 0; i < (committed ? 20 : 10); ++i) {
    state[testing::KeyAt(i)] = committed && (i == 0 || i >= 10) ? "new" : "old";
  }
  return state;
}

// Drops the marker record (if any) so that states compare by their records.
std::map<std::string, std::string> WithoutMarker(std::map<std::string, std::string> state) {
  state.erase(std::string(1, '\xFF'));
  return state;
}

struct KillCase {
  const char* stage;
  bool committed;
};

class TransactionKillTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(TransactionKillTest, ReopenedFilesShowOneStateForBoth) {
  platform::test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string said = RunAndKillAt(dir.path(), GetParam().stage);
  ASSERT_EQ(said, std::string(GetParam().stage) + "\n");
  // Killed inside the commit: both files still carry their pending areas.
  if (std::string(GetParam().stage) != "listed") {
    EXPECT_TRUE(HasPendingArea(dir.Join("a.vmx")));
    EXPECT_TRUE(HasPendingArea(dir.Join("b.vmx")));
  }
  const auto expected = Expected(GetParam().committed);
  // Each file alone decides its recovery; then both are as one.
  EXPECT_EQ(WithoutMarker(Reopened(dir.Join("b.vmx"))), expected);
  EXPECT_EQ(WithoutMarker(Reopened(dir.Join("a.vmx"))), expected);
  EXPECT_FALSE(HasPendingArea(dir.Join("a.vmx")));
  EXPECT_FALSE(HasPendingArea(dir.Join("b.vmx")));
}

INSTANTIATE_TEST_SUITE_P(Stages, TransactionKillTest,
                         ::testing::Values(KillCase{"listed", false}, KillCase{"phase1", false},
                                           KillCase{"unlisted", true}),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                           return std::string(info.param.stage);
                         });

}  // namespace
}  // namespace kv::engine
