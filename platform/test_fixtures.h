// Helpers for the platform tests: a scratch directory per test and real child
// processes. Included by *_test.cpp files only.
//
// A child process runs a function that returns an empty string on success or a
// description of what went wrong; the text travels back through a pipe so that
// the parent's test reports it. Children never use GoogleTest assertions.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace kv::platform::test_support {

// A fresh directory, removed with everything in it on destruction.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = TempDirectory() + "/kv-platform-test-XXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string Join(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Creates or replaces the file with exactly `contents`; false on failure.
inline bool WriteWholeFile(const std::string& path, const std::string& contents) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = write(fd, contents.data(), contents.size()) ==
                  static_cast<ssize_t>(contents.size());
  return close(fd) == 0 && ok;
}

// The file's contents, or "<missing>" when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

inline void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0 && errno != EINTR) return;
    if (n > 0) done += static_cast<size_t>(n);
  }
}

inline std::string ReadUntilEof(int fd) {
  std::string out;
  char buf[512];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) return out;
  }
}

// Gives up root's right to ignore file permissions, so that permission tests
// mean the same for every user. Returns an empty string on success.
inline std::string DropPrivileges() {
  if (geteuid() != 0) return "";
  const gid_t nobody = 65534;
  if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
    return "cannot drop privileges";
  }
  return "";
}

// A child process in two steps: `setup` runs at once and reports back; the
// child then stays alive (holding whatever setup opened) until Finish().
class Child {
 public:
  explicit Child(std::function<std::string()> setup) {
    int report[2], go[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      KeepOnly(report[1], go[0]);
      std::string result = setup();
      WriteAll(report[1], result.empty() ? "ok" : result);
      close(report[1]);
      char c;
      while (read(go[0], &c, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(report[1]);
    close(go[0]);
    report_fd_ = report[0];
    go_fd_ = go[1];
  }
  ~Child() { Finish(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // What setup returned ("" on success); waits for it.
  std::string Report() {
    if (pid_ <= 0) return "fork failed";
    if (report_fd_ >= 0) {
      report_ = ReadUntilEof(report_fd_);
      close(report_fd_);
      report_fd_ = -1;
    }
    return report_ == "ok" ? "" : "child: " + report_;
  }

  // Lets the child end and waits for it; its handles and locks are gone after.
  void Finish() {
    if (go_fd_ >= 0) close(go_fd_);
    go_fd_ = -1;
    if (report_fd_ >= 0) close(report_fd_);
    report_fd_ = -1;
    if (pid_ > 0) {
      int status;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
  }

 private:
  // Closes every inherited descriptor but the two pipe ends, so the child never
  // keeps one of the parent's open file descriptions (and its locks) alive.
  static void KeepOnly(int a, int b) {
    if (a > b) std::swap(a, b);
    if (a > 3) close_range(3, static_cast<unsigned>(a - 1), 0);
    if (b > a + 1) close_range(static_cast<unsigned>(a + 1), static_cast<unsigned>(b - 1), 0);
    close_range(static_cast<unsigned>(b + 1), ~0u, 0);
  }

  pid_t pid_ = -1;
  int report_fd_ = -1;
  int go_fd_ = -1;
  std::string report_;
};

// Runs fn in a child process to its end and returns what it returned.
inline std::string RunInChild(std::function<std::string()> fn) {
  Child child(std::move(fn));
  return child.Report();
}

}  // namespace kv::platform::test_support
