/*
 * Runs the console script's parser and name matching over tables of typed input and expected
 * results. A parsed line ends in one of three ways, each with its own test: a command, neither
 * command nor error, or an error alone. The remaining tests cover how typed names are compared
 * with texts, entries and window numbers.
 */
#include "platform/console_script.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::platform {
namespace {

TEST(ConsoleScriptTest, CommandsParse) {
  // Arguments a verb does not take stay empty or 0. A lone number lands in first: "select ?LIST 3
  // in Error" gives 3 and 0, while "move #1 -10 20" fills both. The two UTF-8 bytes C3 A9 must
  // come out as the single byte E9.
  const struct {
    const char* line;
    ConsoleVerb verb;
    std::string entry;
    std::string window;
    int64_t first;
    int64_t second;
  } cases[] = {
      {"choose ?FORCEDERROR", ConsoleVerb::kChoose, "?FORCEDERROR", "", 0, 0},
      {"  CHOOSE \"Try Force & Message\"", ConsoleVerb::kChoose, "Try Force & Message", "", 0, 0},
      {"choose -5 in Application", ConsoleVerb::kChoose, "-5", "Application", 0, 0},
      {"press &Close in \"#2\"", ConsoleVerb::kPress, "&Close", "#2", 0, 0},
      {"select ?LIST 3 in Error", ConsoleVerb::kSelect, "?LIST", "Error", 3, 0},
      {"close", ConsoleVerb::kClose, "", "", 0, 0},
      {"close Caption", ConsoleVerb::kClose, "", "Caption", 0, 0},
      {"move #1 -10 20", ConsoleVerb::kMove, "", "#1", -10, 20},
      {"resize Application 800 600", ConsoleVerb::kResize, "", "Application", 800, 600},
      {"maximize Application", ConsoleVerb::kMaximize, "", "Application", 0, 0},
      {"minimize #3", ConsoleVerb::kMinimize, "", "#3", 0, 0},
      {"restore #3", ConsoleVerb::kRestore, "", "#3", 0, 0},
      {"answer Yes", ConsoleVerb::kAnswer, "Yes", "", 0, 0},
      {"answer 2 \"Duplicate Key Error\"", ConsoleVerb::kAnswer, "2", "Duplicate Key Error", 0, 0},
      {"answer \"say \\\"no\\\" \\\\\"", ConsoleVerb::kAnswer, "say \"no\" \\", "", 0, 0},
      {"wait window Caption", ConsoleVerb::kWaitWindow, "", "Caption", 0, 0},
      {"Wait Closed #4", ConsoleVerb::kWaitClosed, "", "#4", 0, 0},
      {"wait IDLE", ConsoleVerb::kWaitIdle, "", "", 0, 0},
      {"timeout 0", ConsoleVerb::kTimeout, "", "", 0, 0},
      {"timeout 30", ConsoleVerb::kTimeout, "", "", 30, 0},
      {"closedown", ConsoleVerb::kCloseDown, "", "", 0, 0},
      {"windows", ConsoleVerb::kWindows, "", "", 0, 0},
      {"help\r", ConsoleVerb::kHelp, "", "", 0, 0},
      {"answer \xC3\xA9t\xC3\xA9", ConsoleVerb::kAnswer, "\xE9t\xE9", "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedConsoleLine parsed = ParseConsoleLine(c.line, 7);
    EXPECT_EQ(parsed.error, "");
    ASSERT_TRUE(parsed.command);
    EXPECT_EQ(parsed.command->verb, c.verb);
    EXPECT_EQ(parsed.command->entry, c.entry);
    EXPECT_EQ(parsed.command->window, c.window);
    EXPECT_EQ(parsed.command->first, c.first);
    EXPECT_EQ(parsed.command->second, c.second);
    EXPECT_EQ(parsed.command->line, 7);
    // The source keeps the leading blanks and the trailing "\r" that parsing skips.
    EXPECT_EQ(parsed.command->source, c.line);
  }
}

TEST(ConsoleScriptTest, BlankLinesAndCommentsAreNoCommands) {
  // A lone "\r" counts as blank, so empty lines with CRLF ends pass too. The empty error is what
  // sets these lines apart from wrong ones.
  for (const char* line : {"", "   ", "\t", "# a comment", "   # indented comment", "\r"}) {
    const ParsedConsoleLine parsed = ParseConsoleLine(line, 1);
    EXPECT_FALSE(parsed.command) << line;
    EXPECT_EQ(parsed.error, "") << line;
  }
}

TEST(ConsoleScriptTest, WrongLinesSayWhy) {
  // Row 0 and width 0 are refused, though "timeout 0" parses. The value 99999999999 would fit the
  // 64-bit field but not 32 bits, and is refused too.
  const char* const lines[] = {
      "jump",           "choose",           "choose a b",        "choose a in",
      "choose a at b",  "press",            "select ?L",         "select ?L 0",
      "select ?L x",    "close a b",        "move #1 1",         "move #1 a 2",
      "resize #1 0 10", "resize #1 10 -1",  "maximize",          "answer",
      "answer a b c",   "wait",             "wait window",       "wait idle now",
      "wait for x",     "timeout",          "timeout -1",        "timeout soon",
      "closedown now",  "choose \"unclosed", "move #1 1 99999999999",
  };
  for (const char* line : lines) {
    const ParsedConsoleLine parsed = ParseConsoleLine(line, 1);
    EXPECT_FALSE(parsed.command) << line;
    EXPECT_NE(parsed.error, "") << line;
  }
}

TEST(ConsoleScriptTest, TypedNamesMatchTheProgramsTexts) {
  // Dropping the "&" from "Try Force & Message" leaves two blanks, which count as one, so "try
  // force message" matches. A prefix is not enough, and an empty name does not match even an empty
  // text. C9 and E9 are the capital and small form of one letter in Windows-1252, so case folding
  // goes beyond ASCII.
  const struct {
    const char* typed;
    const char* text;
    bool match;
  } cases[] = {
      {"Exit", "E&xit", true},
      {"e&xit", "E&xit", true},
      {"EXIT", "E&xit", true},
      {"Try Force & Message", "Try Force & Message", true},
      {"try force message", "Try Force & Message", true},
      {"  Forced   Error ", "Forced Error", true},
      {"Forced", "Forced Error", false},
      {"", "", false},
      {"\xC9T\xC9", "\xE9t\xE9", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextMatches(c.typed, c.text), c.match) << c.typed << " / " << c.text;
  }
}

TEST(ConsoleScriptTest, EntriesMatchByUseNameNumberOrText) {
  // The sign belongs to the use-number: "3" does not name the entry numbered -3.
  const struct {
    const char* typed;
    bool match;
  } cases[] = {
      {"?EXIT", true},  {"?exit", true}, {"?EXI", false}, {"-3", true},
      {"3", false},     {"Exit", true},  {"E&xit", true}, {"?", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EntryMatches(c.typed, "?EXIT", -3, "E&xit"), c.match) << c.typed;
  }
  // A leading "?" asks for a use name, with no fallback to an equal text. Use-number 0 means none,
  // so "0" cannot name such an entry.
  EXPECT_FALSE(EntryMatches("?X", "", 0, "?X"));
  EXPECT_FALSE(EntryMatches("0", "", 0, "zero"));
}

TEST(ConsoleScriptTest, WindowReferences) {
  EXPECT_EQ(WindowNumberReference("#1"), 1);
  EXPECT_EQ(WindowNumberReference("#42"), 42);
  // A number below 1 or too large for int32_t makes the whole reference a caption.
  for (const char* caption : {"#", "#0", "#-1", "#x", "1", "Caption", "#99999999999"}) {
    EXPECT_FALSE(WindowNumberReference(caption)) << caption;
  }
}

}  // namespace
}  // namespace kv::platform
