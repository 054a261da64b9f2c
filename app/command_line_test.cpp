/*
 * Checks parsing and back-end choice as plain function calls, without starting the program or
 * opening a window. Parsing reads the process environment, which the tests here share, so those
 * that depend on a variable clear or set it first, and those that set one remove it again at the
 * end. The back-end choice needs no such care, because its inputs are passed as arguments.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace kv::app {
namespace {

TEST(CommandLineTest, OptionsChooseTheBackEndHelpAndTranscript) {
  // A value inherited from the shell would fill transcript_path in the rows that expect it empty.
  unsetenv("KELVARDO_TRANSCRIPT");
  struct Case {
    std::vector<std::string> args;
    BackendRequest backend;
    bool help;
    std::string transcript;
  };
  const std::vector<Case> cases = {
      {{}, BackendRequest::kAuto, false, ""},
      {{"--console"}, BackendRequest::kConsole, false, ""},
      {{"--gui"}, BackendRequest::kGraphical, false, ""},
      {{"--help"}, BackendRequest::kAuto, true, ""},
      {{"-h", "--console"}, BackendRequest::kConsole, true, ""},
      {{"--transcript", "t.jsonl", "--console"}, BackendRequest::kConsole, false, "t.jsonl"},
      {{"--transcript=x.jsonl"}, BackendRequest::kAuto, false, "x.jsonl"},
  };
  // One loop serves the whole table; the argument count is printed on failure as a hint to the
  // row, for example 3 for the row with "--transcript", "t.jsonl" and "--console".
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.error, "") << c.args.size();
    EXPECT_EQ(line.backend, c.backend) << c.args.size();
    EXPECT_EQ(line.help, c.help);
    EXPECT_EQ(line.console.transcript_path, c.transcript);
  }
}

TEST(CommandLineTest, TheEnvironmentNamesTheTranscriptUnlessTheCommandLineDoes) {
  // The final 1 makes setenv replace a value that is already there.
  setenv("KELVARDO_TRANSCRIPT", "env.jsonl", 1);
  EXPECT_EQ(ParseCommandLine({}).console.transcript_path, "env.jsonl");
  EXPECT_EQ(ParseCommandLine({"--transcript", "cli.jsonl"}).console.transcript_path, "cli.jsonl");
  // The checks above are EXPECT, not ASSERT, so a failure still reaches this cleanup and the
  // variable does not leak into later tests.
  unsetenv("KELVARDO_TRANSCRIPT");
}

TEST(CommandLineTest, TheDatabaseComesFromTheOptionElseTheEnvironment) {
  unsetenv("KELVARDO_DATABASE");
  EXPECT_EQ(ParseCommandLine({}).database, "");
  EXPECT_EQ(ParseCommandLine({"--database", "host=a dbname=b"}).database, "host=a dbname=b");
  // Only the first equals sign belongs to the option, and what follows it is kept unchanged,
  // slashes included.
  EXPECT_EQ(ParseCommandLine({"--database=postgresql://db/x", "--console"}).database, "postgresql://db/x");
  // Naming a database does not pick a back end; the request stays automatic.
  EXPECT_EQ(ParseCommandLine({"--database", "x"}).backend, BackendRequest::kAuto);
  setenv("KELVARDO_DATABASE", "host=env", 1);
  EXPECT_EQ(ParseCommandLine({}).database, "host=env");
  EXPECT_EQ(ParseCommandLine({"--database", "host=cli"}).database, "host=cli");
  unsetenv("KELVARDO_DATABASE");
  // The two forms fail at different checks, the first for want of a following argument and the
  // second for an empty value, yet must give the same message.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--database"}, std::vector<std::string>{"--database="}}) {
    EXPECT_EQ(ParseCommandLine(wrong).error, "--database needs a connection string");
  }
}

TEST(CommandLineTest, AWrongCommandLineSaysWhatIsWrong) {
  unsetenv("KELVARDO_TRANSCRIPT");
  EXPECT_EQ(ParseCommandLine({"--bogus"}).error, "unknown argument \"--bogus\" (try --help)");
  EXPECT_EQ(ParseCommandLine({"extra"}).error, "unknown argument \"extra\" (try --help)");
  // This message comes from the console option step that runs before the parsing loop, which would
  // otherwise have called the argument unknown.
  EXPECT_EQ(ParseCommandLine({"--transcript"}).error, "--transcript needs a file name");
  EXPECT_EQ(ParseCommandLine({"--gui", "--console"}).error,
            "--console and --gui cannot be given together");
}

TEST(CommandLineTest, TheBackEndFollowsTheRequestTheBuildAndTheDisplay) {
  struct Case {
    BackendRequest request;
    bool built;
    bool display;
    Backend backend;
    bool fails;
  };
  // The automatic request needs both the build and the display to go graphical, hence its four
  // combinations. A forced graphical request fails only when the program was built without that
  // back end; with the display missing, the last row still expects no error.
  const std::vector<Case> cases = {
      {BackendRequest::kAuto, false, false, Backend::kConsole, false},
      {BackendRequest::kAuto, false, true, Backend::kConsole, false},
      {BackendRequest::kAuto, true, false, Backend::kConsole, false},
      {BackendRequest::kAuto, true, true, Backend::kGraphical, false},
      {BackendRequest::kConsole, true, true, Backend::kConsole, false},
      {BackendRequest::kGraphical, true, true, Backend::kGraphical, false},
      {BackendRequest::kGraphical, false, true, Backend::kGraphical, true},
      {BackendRequest::kGraphical, true, false, Backend::kGraphical, false},
  };
  for (const Case& c : cases) {
    const BackendChoice choice = ChooseBackend(c.request, c.built, c.display);
    EXPECT_EQ(choice.backend, c.backend);
    // The double negation turns "has an error text" into a bool to compare with fails; the wording
    // itself is not checked.
    EXPECT_EQ(!choice.error.empty(), c.fails) << choice.error;
  }
}

TEST(CommandLineTest, TheUsageTextNamesEveryOption) {
  const std::string usage = UsageText();
  // The options that take a value are searched together with its placeholder, so the help must
  // show that a value is expected.
  for (const char* option : {"--console", "--gui", "--transcript FILE", "--database CONNINFO", "--help"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace kv::app
