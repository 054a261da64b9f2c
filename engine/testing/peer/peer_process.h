// PeerProcess: one velmarix_peer process that a sharing test drives.
//
// The process is started with its standard input and output on pipes; a
// command is one line, its answer one line. Every wait for an answer is
// bounded: an answer that does not come in time is reported as missing, and
// a process still running when its PeerProcess goes is killed. Included by
// the sharing tests only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

extern char** environ;

namespace kv::engine::test_support {

class PeerProcess {
 public:
  // Long enough for any single command of the tests on a loaded machine.
  static constexpr int kAnswerTimeoutMs = 60000;

  PeerProcess() = default;
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess() { Kill(); }

  // Starts the peer on `dir` (with `option` as its second argument when one
  // is given) and waits for its "ready".
  bool Start(const std::string& program, const std::string& dir, const std::string& option = "") {
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) return false;
    if (pipe2(from_child, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::string program_copy = program;
    std::string dir_copy = dir;
    std::string option_copy = option;
    char* argv[] = {program_copy.data(), dir_copy.data(),
                    option.empty() ? nullptr : option_copy.data(), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    if (rc != 0) {
      pid_ = -1;
      return false;
    }
    return Receive(kAnswerTimeoutMs) == std::optional<std::string>("ready");
  }

  void Send(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(in_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // The next answer, or nothing when none came within `timeout_ms`.
  std::optional<std::string> Receive(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || out_ < 0) return std::nullopt;
      pollfd p = {out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;  // the process ended
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Send, then the answer ("no answer" when none came in time).
  std::string Call(const std::string& line) {
    Send(line);
    return Receive(kAnswerTimeoutMs).value_or("no answer");
  }

  bool running() const { return pid_ > 0; }

  // Ends the process at once, as a crash would (its locks go with it).
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    CloseFds();
  }

  // Asks the process to end and waits for it; its exit status.
  int Exit() {
    Send("exit");
    if (!Receive(kAnswerTimeoutMs)) {
      Kill();
      return -1;
    }
    int status = -1;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    CloseFds();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Sends `line`, after which the process ends of its own accord (its
  // output closes), and waits for that; its exit status.
  int WaitForEndAfter(const std::string& line) {
    Send(line);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    int status = -1;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(10000);
    }
    if (pid_ > 0) {  // it did not end: a hang, reported as a failure
      Kill();
      return -1;
    }
    CloseFds();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  void CloseFds() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    in_ = out_ = -1;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace kv::engine::test_support
