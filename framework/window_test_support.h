// Helpers for the framework's window tests: a console back end driven by a
// script, with its transcript and drawings in a scratch directory. Included by
// *_test.cpp files only.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/console_backend.h"
#include "platform/test_fixtures.h"
#include "platform/transcript_test_support.h"

namespace kv::framework::test_support {

using platform::test_support::EntriesOf;
using platform::test_support::JsonObject;
using platform::test_support::NumberOf;
using platform::test_support::ReadWholeFile;
using platform::test_support::ScratchDir;
using platform::test_support::TextOf;
using platform::test_support::WriteWholeFile;

// A scratch directory and console back ends whose input is a script.
class ConsoleFixture : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  void TearDown() override { CloseFds(); }

  // A back end that reads `script` to its end; each call starts a new
  // transcript "t<N>.jsonl".
  std::unique_ptr<platform::ConsoleBackend> Backend(const std::string& script) {
    CloseFds();
    ++runs_;
    EXPECT_TRUE(WriteWholeFile(dir_.Join("script"), script));
    input_fd_ = open(dir_.Join("script").c_str(), O_RDONLY | O_CLOEXEC);
    output_fd_ = open(dir_.Join("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    platform::ConsoleOptions options;
    options.input_fd = input_fd_;
    options.output_fd = output_fd_;
    options.transcript_path = TranscriptPath();
    options.interactive = false;
    options.wait_seconds = 10;
    std::string error;
    std::unique_ptr<platform::ConsoleBackend> backend =
        platform::ConsoleBackend::Create(options, &error);
    EXPECT_NE(backend, nullptr) << error;
    return backend;
  }

  // The transcript of the latest back end.
  std::vector<JsonObject> Transcript() const {
    return platform::test_support::ReadTranscript(TranscriptPath());
  }

  std::string TranscriptPath() const { return dir_.Join("t" + std::to_string(runs_) + ".jsonl"); }

  ScratchDir dir_;

 private:
  void CloseFds() {
    if (input_fd_ >= 0) close(input_fd_);
    if (output_fd_ >= 0) close(output_fd_);
    input_fd_ = output_fd_ = -1;
  }

  int input_fd_ = -1;
  int output_fd_ = -1;
  int runs_ = 0;
};

}  // namespace kv::framework::test_support
