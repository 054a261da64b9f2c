// Helpers for the error reporter's tests: a scratch directory that is the
// current directory while a test runs (the log lands there), a reporter set
// up with the real text-line driver, and the console back end driven by a
// script, whose transcript the test reads back. Included by *_test.cpp files
// only.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/error_reporter.h"
#include "framework/error_status.h"
#include "platform/console_backend.h"
#include "platform/test_fixtures.h"
#include "platform/transcript_test_support.h"
#include "platform/scratch_dir_test.h"
#include "textdriver/ascii_driver.h"

namespace kv::framework::test_support {

using platform::test_support::EntriesOf;
using platform::test_support::JsonObject;
using platform::test_support::NumberOf;
using platform::test_support::ReadWholeFile;
using platform::test_support::TextOf;
using platform::test_support::TextsOf;
using platform::test_support::WriteWholeFile;

// The tests' status source: one status per thread, reset by each test.
inline ErrorStatus& TestStatus() {
  thread_local ErrorStatus status;
  return status;
}

class ReporterTest : public platform::test_support::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (HasFatalFailure()) return;
    TestStatus() = ErrorStatus();
    reporter_ = std::make_unique<ErrorReporter>();
    reporter_->Init(&TestStatus, textdriver::AsciiDriverEntry);
  }

  void TearDown() override {
    reporter_.reset();
    ScratchDirTest::TearDown();
  }

  // A console back end whose input is `script`, read to its end.
  std::unique_ptr<platform::ConsoleBackend> Backend(const std::string& script,
                                                    int wait_seconds = 10) {
    EXPECT_TRUE(WriteWholeFile(dir_.Join("script"), script));
    platform::ConsoleOptions options;
    options.input_fd = open(dir_.Join("script").c_str(), O_RDONLY | O_CLOEXEC);
    options.output_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    options.transcript_path = dir_.Join("t.jsonl");
    options.interactive = false;
    options.wait_seconds = wait_seconds;
    fds_.push_back(options.input_fd);
    fds_.push_back(options.output_fd);
    std::string error;
    std::unique_ptr<platform::ConsoleBackend> backend =
        platform::ConsoleBackend::Create(options, &error);
    EXPECT_NE(backend, nullptr) << error;
    return backend;
  }

  // Runs `body` as the main code of a console back end driven by `script`
  // and returns the transcript once the back end is gone.
  template <typename Body>
  std::vector<JsonObject> RunScripted(const std::string& script, Body body) {
    std::unique_ptr<platform::ConsoleBackend> ws = Backend(script);
    if (ws == nullptr) return {};
    ws->Run([&] {
      body();
      return 0;
    });
    ws.reset();
    for (int fd : fds_) close(fd);
    fds_.clear();
    return Transcript();
  }

  std::vector<JsonObject> Transcript() const {
    return platform::test_support::ReadTranscript(dir_.Join("t.jsonl"));
  }

  std::string LogContents() const { return ReadWholeFile(dir_.Join("QVLError.Log")); }

  ErrorReporter& reporter() { return *reporter_; }

  std::vector<int> fds_;
  std::unique_ptr<ErrorReporter> reporter_;
};

}  // namespace kv::framework::test_support
