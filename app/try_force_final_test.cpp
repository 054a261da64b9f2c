// "The QVL Way" through the real program: the quiet insert tried while the
// window is set up, the message from what the error reporter kept, and the
// window that is found again where it was left.
#include "app/try_force_final.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/kelvardo_test_support.h"

namespace kv::app {
namespace {

using test_support::Box;
using test_support::EntriesOf;
using test_support::JsonObject;
using test_support::KelvardoTest;
using test_support::NumberOf;
using test_support::OwnBox;
using test_support::ProgramRun;
using test_support::TextOf;

using TryForceFinalTest = KelvardoTest;

// Common start of the scripts. It has no answer line, yet the second run of
// TheWindowIsFoundAgainWhereItWasLeft uses it although the message comes up there: the run gets
// past the box without the script's help.
constexpr char kChoose[] = "choose \"The QVL Way\"\nwait window Caption\n";

int64_t SeqOf(const JsonObject& entry) { return NumberOf(entry, "seq"); }

TEST_F(TryForceFinalTest, WithoutAkTheInsertSucceedsAndTheWindowOpensWithoutAMessage) {
  const ProgramRun run = RunProgram(std::string(kChoose) + "press &Close\nwait closed Caption\n");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.Boxes(), std::vector<Box>{});
  const std::vector<JsonObject> opened = run.WindowEvents("window_open", "Caption");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(TextOf(opened[0], "kind"), "window");
  EXPECT_EQ(run.WindowEvents("window_close", "Caption").size(), 1u);
  // The exact list matters: it shows that the insert stored one record and that the table held no
  // other state.
  EXPECT_EQ(StoredStates(), std::vector<std::string>{"AK"});
}

// PrepareStates stores AK beforehand, so the procedure's own insert meets a duplicate key, which
// the message reports as code 40.
TEST_F(TryForceFinalTest, WithAkTheMessageShowsCode40BeforeTheWindowOpens) {
  PrepareStates({"AK"});
  const ProgramRun run = RunProgram(std::string("choose \"The QVL Way\"\nanswer Ok \"Warning Ostrevaln\"\n") +
                             "wait window Caption\npress &Close\n");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.Boxes(), std::vector<Box>{OwnBox(40, "Creates Duplicate Key")});
  const std::vector<JsonObject> boxes = EntriesOf(run.transcript, "message_box");
  const std::vector<JsonObject> opened = run.WindowEvents("window_open", "Caption");
  ASSERT_EQ(boxes.size(), 1u);
  ASSERT_EQ(opened.size(), 1u);
  // A lower seq means an earlier transcript entry, so the box has to come up before the window
  // does.
  EXPECT_LT(SeqOf(boxes[0]), SeqOf(opened[0]));
  EXPECT_EQ(TextOf(boxes[0], "answered_by"), "script");
  const std::vector<int64_t> threads = run.RoutineThreads("TryForceFinal");
  ASSERT_EQ(threads.size(), 1u);
  // Box and window must both carry the number of the one thread that ran the routine: the message
  // is shown by the procedure itself, not by the main thread on its behalf.
  EXPECT_EQ(NumberOf(boxes[0], "thread"), threads[0]);
  EXPECT_EQ(NumberOf(opened[0], "thread"), threads[0]);
}

// Two program runs share one INI file. The first moves and resizes the window and saves its place
// on closing; the second must put the window back there without any move of its own.
TEST_F(TryForceFinalTest, TheWindowIsFoundAgainWhereItWasLeft) {
  const ProgramRun first = RunProgram(std::string(kChoose) +
                               "move Caption 40 30\nresize Caption 260 110\npress &Close\n"
                               "wait closed Caption\n");
  EXPECT_EQ(first.exit_code, 0) << first.errors;
  const std::string ini = test_support::ReadWholeFile("kelvardo.INI");
  EXPECT_NE(ini.find("[TryForceFinal]"), std::string::npos) << ini;

  const ProgramRun second =
      RunProgram(std::string(kChoose) + "windows\npress &Close\nwait closed Caption\n");
  EXPECT_EQ(second.exit_code, 0) << second.errors;
  // The window opens, then the procedure restores it: the transcript says so
  // before the script's wait is over, and the window list shows it there.
  const std::vector<JsonObject> opened = second.WindowEvents("window_open", "Caption");
  const std::vector<JsonObject> placed = second.WindowEvents("window_placement", "Caption");
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_FALSE(placed.empty());
  // The last placement entry counts, since a run may record several. It must follow the opening,
  // because the procedure restores the place of a window that is already open.
  EXPECT_GT(SeqOf(placed.back()), SeqOf(opened[0]));
  EXPECT_EQ(NumberOf(placed.back(), "x"), 40);
  EXPECT_EQ(NumberOf(placed.back(), "y"), 30);
  EXPECT_EQ(NumberOf(placed.back(), "width"), 260);
  EXPECT_EQ(NumberOf(placed.back(), "height"), 110);
  const size_t listed = second.output.find("open windows]");
  ASSERT_NE(listed, std::string::npos) << second.output;
  // The search starts at the window list, so that an earlier mention of the caption in the output
  // is not taken for the list entry.
  const size_t caption = second.output.find("\"Caption\" child window", listed);
  ASSERT_NE(caption, std::string::npos) << second.output;
  // The place must be the last thing before the first bracket that closes the caption's entry. The
  // text "40,30 260x110" has 13 characters, so with that bracket at position 200 the match must
  // begin at 187. The same place in a later window's entry would be found further on and fail the
  // comparison.
  EXPECT_EQ(second.output.find("40,30 260x110]", caption),
            second.output.find(']', caption) - std::string("40,30 260x110").size())
      << second.output;
  const std::vector<JsonObject> closed = second.WindowEvents("window_close", "Caption");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(NumberOf(closed[0], "x"), 40);
  EXPECT_EQ(NumberOf(closed[0], "y"), 30);
  EXPECT_EQ(NumberOf(closed[0], "width"), 260);
  EXPECT_EQ(NumberOf(closed[0], "height"), 110);
  // The second run met the duplicate the first one left.
  EXPECT_EQ(second.Boxes(), std::vector<Box>{OwnBox(40, "Creates Duplicate Key")});
}

// Both windows have the same caption, so the script tells them apart by number. Waiting for #3
// before pressing anything keeps both open at once.
TEST_F(TryForceFinalTest, ChosenTwiceItOpensTwoWindowsOnTwoThreads) {
  PrepareStates({"AK"});
  const ProgramRun run = RunProgram(
      "choose \"The QVL Way\"\nchoose \"The QVL Way\"\nwait window #3\n"
      "press &Close in #3\npress &Close in #2\n");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  const std::vector<int64_t> threads = run.RoutineThreads("TryForceFinal");
  ASSERT_EQ(threads.size(), 2u);
  const std::vector<JsonObject> opened = run.WindowEvents("window_open", "Caption");
  ASSERT_EQ(opened.size(), 2u);
  // Sets are compared because the order of the openings need not be that of the routine starts.
  // Alone this would also pass if both routines ran on one thread, say {5} against {5}; the
  // comparison of the two boxes' threads below rules that out.
  EXPECT_EQ((std::set<int64_t>{NumberOf(opened[0], "thread"), NumberOf(opened[1], "thread")}),
            (std::set<int64_t>(threads.begin(), threads.end())));
  EXPECT_EQ(run.WindowEvents("window_close", "Caption").size(), 2u);
  const std::vector<Box> boxes = run.Boxes(true);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].thread, boxes[1].thread);
  // Both inserts met the stored AK, and neither left a second record.
  EXPECT_EQ(StoredStates(), std::vector<std::string>{"AK"});
}

}  // namespace
}  // namespace kv::app
