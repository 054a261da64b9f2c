/*
 * Runs TakeConsoleArguments on small argument lists with the environment variable set for each
 * case, and checks the returned message, the arguments left over and the transcript path. Accepted
 * and rejected command lines have a test each.
 */
#include "platform/console_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/env_test_support.h"

namespace kv::platform {
namespace {

using test_support::ScopedEnv;

TEST(ConsoleOptionsTest, TheTranscriptIsNamedByTheCommandLineOrTheEnvironment) {
  const struct {
    std::vector<std::string> args;
    const char* env;
    std::vector<std::string> rest;
    const char* transcript;
  } cases[] = {
      {{"--transcript", "t.jsonl"}, nullptr, {}, "t.jsonl"},
      {{"a", "--transcript=t.jsonl", "b"}, nullptr, {"a", "b"}, "t.jsonl"},
      {{"--transcript", "cmd.jsonl"}, "env.jsonl", {}, "cmd.jsonl"},
      {{"x"}, "env.jsonl", {"x"}, "env.jsonl"},
      {{"x"}, "", {"x"}, ""},
      {{}, nullptr, {}, ""},
      {{"--transcript", "first", "--transcript", "second"}, nullptr, {}, "second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transcript);
    ScopedEnv env("KELVARDO_TRANSCRIPT", c.env);
    std::vector<std::string> args = c.args;
    ConsoleOptions options;
    EXPECT_EQ(TakeConsoleArguments(args, &options), "");
    EXPECT_EQ(args, c.rest);
    EXPECT_EQ(options.transcript_path, c.transcript);
  }
}

TEST(ConsoleOptionsTest, ATranscriptOptionWithoutAFileIsAnError) {
  // The environment names a file here, so the empty transcript_path expected below shows that a
  // faulty option does not fall back to it.
  ScopedEnv env("KELVARDO_TRANSCRIPT", "env.jsonl");
  // Each list is copied into args because the call needs a modifiable vector and the elements of
  // an initializer list are const.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--transcript"}, {"a", "--transcript="}, {"--transcript", ""}}) {
    const std::vector<std::string> before = args;
    ConsoleOptions options;
    EXPECT_NE(TakeConsoleArguments(args, &options), "");
    EXPECT_EQ(args, before);
    EXPECT_EQ(options.transcript_path, "");
  }
}

}  // namespace
}  // namespace kv::platform
