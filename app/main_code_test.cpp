// Program start and end through the real program: the frame, its position
// kept between runs, the drag-full-windows setting, standard menu items, and
// the command line.
#include "app/main_code.h"

#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "app/kelvardo_test_support.h"
#include "app/window_system_factory.h"

namespace kv::app {
namespace {

using test_support::EntriesOf;
using test_support::JsonObject;
using test_support::KelvardoTest;
using test_support::NumberOf;
using test_support::ProgramRun;
using test_support::TextOf;

using MainCodeTest = KelvardoTest;

// An empty script ends at once, so this run shows the least the program does: one frame opened and
// closed on thread 1, the number IsFirstThread tests for.
TEST_F(MainCodeTest, TheFrameOpensWithItsMenusAndTheProgramEndsWhenTheScriptDoes) {
  const ProgramRun run = RunProgram("");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  // The size is asserted, not just expected, because the lines below index opened[0].
  const std::vector<JsonObject> opened = run.WindowEvents("window_open", "Application");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(TextOf(opened[0], "kind"), "frame");
  EXPECT_EQ(NumberOf(opened[0], "thread"), 1);
  EXPECT_EQ(run.WindowEvents("window_close", "Application").size(), 1u);
  for (const char* line : {"menu \"Demos\"  ?DEMOS -4",
                           "\"The QVL Way\"  ?TRIESTHEQVLWAY -12",
                           "\"E&xit\"  ?EXIT -3  (close)  -- Exit this application"}) {
    // Each line is searched for as a part of the output, so text around it may change freely, but
    // the spacing and numbers inside it must match exactly.
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
}

// Both runs use the same current directory, so the second reads the kelvardo.INI that the first
// wrote. Its own script is empty, so the 12, 34, 500 and 300 it reports come from the saved
// section.
TEST_F(MainCodeTest, TheFramesPlaceAndSizeAreFoundAgainAtTheNextStart) {
  const ProgramRun first = RunProgram("move Application 12 34\nresize Application 500 300\n");
  EXPECT_EQ(first.exit_code, 0) << first.errors;
  EXPECT_NE(test_support::ReadWholeFile("kelvardo.INI").find("[Main]"), std::string::npos);

  const ProgramRun second = RunProgram("");
  // The place is read from the close event, not the open one: Init opens the frame first and
  // restores its place afterwards, so the open event comes too early to show it.
  const std::vector<JsonObject> closed = second.WindowEvents("window_close", "Application");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(NumberOf(closed[0], "x"), 12);
  EXPECT_EQ(NumberOf(closed[0], "y"), 34);
  EXPECT_EQ(NumberOf(closed[0], "width"), 500);
  EXPECT_EQ(NumberOf(closed[0], "height"), 300);
}

// Only the second run is checked: the first maximises the frame and saves that state on closing,
// and the second reports it without any maximize command of its own.
TEST_F(MainCodeTest, TheMaximisedStateIsFoundAgainAtTheNextStart) {
  RunProgram("maximize Application\n");
  const ProgramRun second = RunProgram("");
  const std::vector<JsonObject> closed = second.WindowEvents("window_close", "Application");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(platform::test_support::BooleanOf(closed[0], "maximized"), std::optional<bool>(true));
}

// Items are chosen both by their text with its mnemonic and by their ?NAME. A demo command would
// leave a routine_start entry, so a count of 0 shows that none of the four choices started a
// routine.
TEST_F(MainCodeTest, StandardItemsRunNoCodeOfTheProgramAndExitEndsIt) {
  const ProgramRun run =
      RunProgram("choose T&ile\nchoose ?CASCADE\nchoose ?HELPINDEX\nchoose E&xit\n");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  std::vector<std::string> actions;
  for (const JsonObject& entry : EntriesOf(run.transcript, "standard_action")) {
    actions.push_back(TextOf(entry, "action"));
  }
  // Comparing whole vectors checks order and count as well: four choices give four entries, with
  // ?HELPINDEX recorded as "help contents" and Exit as "close".
  EXPECT_EQ(actions, (std::vector<std::string>{"tile", "cascade", "help contents", "close"}));
  EXPECT_EQ(EntriesOf(run.transcript, "routine_start").size(), 0u);
  EXPECT_EQ(run.WindowEvents("window_close", "Application").size(), 1u);
}

// Gives 0 when stat fails, for example because the file does not exist.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(MainCodeTest, ADragSettingThatWasOffIsNeitherChangedNorRestored) {
  SetDragSetting(false);
  // Contents and inode are both taken after SetDragSetting, which writes the file itself, so that
  // a difference later can only stem from the run.
  const std::string before = Settings();
  const ino_t inode = InodeOf(settings_path_);
  const ProgramRun run = RunProgram("choose E&xit\n");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(Settings(), before);
  // Every write replaces the file, so an unchanged inode means no write.
  EXPECT_EQ(InodeOf(settings_path_), inode);
}

// Uses a live program instead of RunProgram, which returns only after the end, when the value in
// between can no longer be seen.
TEST_F(MainCodeTest, ADragSettingThatWasOnIsOffWhileTheProgramRunsAndOnAgainAfter) {
  SetDragSetting(true);
  LiveProgram live = StartProgram("live");
  ASSERT_GT(live.pid, 0);
  // While the frame is open, the setting is off.
  EXPECT_TRUE(WaitForTranscript(live.transcript, "\"window_open\""));
  // The main code switches the setting off before it opens the frame, so once window_open is in
  // the transcript the file must already hold 0.
  EXPECT_NE(Settings().find("DragFullWindows=0"), std::string::npos) << Settings();
  // Ending the script ends the program.
  EXPECT_EQ(WaitForExit(live), 0);
  EXPECT_NE(Settings().find("DragFullWindows=1"), std::string::npos) << Settings();
}

TEST_F(MainCodeTest, AnInterruptedProgramGivesTheDragSettingBackAndEnds) {
  // Each round switches the setting on anew, so the SIGTERM round does not depend on what the
  // SIGINT round left behind.
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    SetDragSetting(true);
    LiveProgram live = StartProgram("signal" + std::to_string(signal_number));
    ASSERT_GT(live.pid, 0);
    // The signal may be sent only once the frame is open and the setting is off; earlier there
    // would be nothing to give back.
    ASSERT_TRUE(WaitForTranscript(live.transcript, "\"window_open\""));
    ASSERT_NE(Settings().find("DragFullWindows=0"), std::string::npos) << Settings();
    ASSERT_EQ(kill(live.pid, signal_number), 0);
    // The script stays open during this wait, so the end of input cannot be what ends the program.
    // The exit code follows the shell's convention: 130 for SIGINT (2) and 143 for SIGTERM (15).
    EXPECT_EQ(WaitForExitWithScriptOpen(live), 128 + signal_number);
    EXPECT_NE(Settings().find("DragFullWindows=1"), std::string::npos) << Settings();
  }
}

TEST_F(MainCodeTest, HelpPrintsTheOptionsAndTouchesNoFile) {
  const ProgramRun run = RunProgram("", {"--help"});
  EXPECT_EQ(run.exit_code, 0);
  // rfind with position 0 matches only at the very start, so this is a prefix test.
  EXPECT_EQ(run.output.rfind("Usage: kelvardo", 0), 0u) << run.output;
  // "<missing>" is what the helper gives for an absent file; no INI file means the frame never got
  // as far as saving its place.
  EXPECT_EQ(test_support::ReadWholeFile("kelvardo.INI"), "<missing>");
  EXPECT_TRUE(run.transcript.empty());
}

TEST_F(MainCodeTest, AWrongCommandLineEndsWithExitCode2AndSaysWhy) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--frobnicate"}, "kelvardo: unknown argument \"--frobnicate\" (try --help)\n"},
      {{"--console", "--gui"}, "kelvardo: --console and --gui cannot be given together\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunProgram("", c.args);
    EXPECT_EQ(run.exit_code, 2);
    // The whole error text is compared, so any further output on that stream fails the test too.
    EXPECT_EQ(run.errors, c.message);
  }
  EXPECT_EQ(test_support::ReadWholeFile("kelvardo.INI"), "<missing>");
}

// The folder in the path does not exist, so the file cannot be created. Only the prefix of the
// message is checked, and the empty output shows that no menu was printed.
TEST_F(MainCodeTest, ATranscriptThatCannotBeCreatedStopsTheProgramBeforeItStarts) {
  const ProgramRun run =
      RunProgram("", {"--console", "--transcript", dir_.Join("no/such/folder/t.jsonl")});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.errors.rfind("kelvardo: ", 0), 0u) << run.errors;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(test_support::ReadWholeFile("kelvardo.INI"), "<missing>");
}

TEST_F(MainCodeTest, GuiThatCannotRunSaysWhyAndEndsWithExitCode2) {
  // The tests run without a display; a build without a graphical back end
  // cannot show one at all.
  const ProgramRun run = RunProgram("", {"--gui"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.errors.rfind("kelvardo: ", 0), 0u) << run.errors;
  // The exit code and prefix hold for either kind of build; this reason is expected only where no
  // graphical back end was built in.
  if (!GraphicalBackendBuilt()) {
    EXPECT_NE(run.errors.find("built without a graphical back end"), std::string::npos)
        << run.errors;
  }
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(test_support::ReadWholeFile("kelvardo.INI"), "<missing>");
}

}  // namespace
}  // namespace kv::app
