// The progress line: its text for counts and times, and when it draws on a
// terminal (never elsewhere, not before its delay, out of the way of lines
// written between updates).
#include <gtest/gtest.h>

#include <sstream>

#include "tools/vmx/vmx_progress.h"

namespace kv::vmx {
namespace {

using std::chrono::milliseconds;

// The text is tested as a plain function of its numbers, and the drawing by comparing every byte
// that a ProgressLine writes to a string stream. FakeClock stands still unless a test moves it, so
// the elapsed times and the redraw interval are exact and no test waits. Several tests empty the
// stream between steps to look at one drawing alone, and some end the line's scope first so that
// the destructor's output is included.
struct TextCase {
  const char* name;
  uint64_t done;
  uint64_t total;
  double seconds;
  const char* text;
};

class ProgressTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgressTextTest, BarCountRateAndTimeLeft) {
  const TextCase& c = GetParam();
  EXPECT_EQ(ProgressText(c.done, c.total, "rows", c.seconds), c.text);
}

// Done takes 2.4 s for 7 rows: 2.92 a second rounds to 3 and the time to 0:02. NothingToDo has no
// rate although time has passed, because no row is done. MoreThanTotal counts 9 as 4, in the rate
// as well.
INSTANTIATE_TEST_SUITE_P(
    Texts, ProgressTextTest,
    ::testing::Values(
        TextCase{"Start", 0, 200000, 0, "[........................................]   0% 0 of 200000 rows"},
        TextCase{"Quarter", 50000, 200000, 1.25,
                 "[##########..............................]  25% 50000 of 200000 rows, "
                 "40000 rows/s, 0:04 left"},
        // The time left is rounded up: 1 row in 1 s with 100 to go is 1:40.
        TextCase{"SlowTail", 1, 101, 1.0,
                 "[........................................]   0% 1 of 101 rows, 1 rows/s, 1:40 left"},
        TextCase{"HoursLeft", 1, 7201, 1.0,
                 "[........................................]   0% 1 of 7201 rows, 1 rows/s, 2:00:00 left"},
        TextCase{"Done", 7, 7, 2.4,
                 "[########################################] 100% 7 of 7 rows, 3 rows/s, 0:02 in all"},
        TextCase{"NothingToDo", 0, 0, 0.5, "[########################################] 100% 0 of 0 rows"},
        TextCase{"MoreThanTotal", 9, 4, 1.0,
                 "[########################################] 100% 4 of 4 rows, 4 rows/s, 0:01 in all"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// A clock the test moves.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  // The function refers to this object, so later changes of now are seen, and the FakeClock must
  // outlive the ProgressLine and stay where it is.
  ProgressLine::Clock Function() {
    return [this] { return now; };
  }
};

TEST(ProgressLineTest, NothingIsDrawnAwayFromATerminal) {
  std::ostringstream out;
  FakeClock clock;
  {
    ProgressLine line(out, false, "rows", 10, milliseconds(0), clock.Function());
    line.Update(5);
    line.Stage("pages");
    // Nothing has been shown, so there is no line to clear.
    line.Interrupt();
    line.Finish(true);
  }
  EXPECT_EQ(out.str(), "");
}

TEST(ProgressLineTest, DrawsAtMostTenTimesASecondAndKeepsTheFinalLine) {
  std::ostringstream out;
  FakeClock clock;
  ProgressLine line(out, true, "rows", 100, milliseconds(0), clock.Function());
  // With no delay the constructor itself draws the empty bar.
  EXPECT_EQ(out.str(), "\r\033[K" + ProgressText(0, 100, "rows", 0));
  out.str("");
  clock.now += milliseconds(50);
  line.Update(10);  // too soon after the first drawing
  EXPECT_EQ(out.str(), "");
  // Now 100 ms after the first drawing, which is just enough; the refused update at 50 ms did not
  // restart the interval.
  clock.now += milliseconds(50);
  line.Update(20);
  EXPECT_EQ(out.str(), "\r\033[K" + ProgressText(20, 100, "rows", 0.1));
  out.str("");
  // No time has passed since the last drawing, and the last count was 20, yet the bar is drawn at
  // 100 of 100.
  line.Finish(true);
  EXPECT_EQ(out.str(), "\r\033[K" + ProgressText(100, 100, "rows", 0.1) + "\n");
}

TEST(ProgressLineTest, ABarDrawnAtItsEndIsNotDrawnAgain) {
  std::ostringstream out;
  FakeClock clock;
  ProgressLine line(out, true, "rows", 2, milliseconds(0), clock.Function());
  // Past the interval, so that the update really draws the bar at its end.
  clock.now += milliseconds(200);
  line.Update(2);
  out.str("");
  line.Finish(true);
  EXPECT_EQ(out.str(), "\n");
}

TEST(ProgressLineTest, ALineWrittenBetweenUpdatesGetsAClearedLine) {
  std::ostringstream out;
  FakeClock clock;
  ProgressLine line(out, true, "rows", 4, milliseconds(0), clock.Function());
  line.Interrupt();
  out << "row 1: refused\n";
  line.Update(1);  // drawn again at once, although within the interval
  // The clock never moves, so even the bar with one row done has no rate or time left.
  EXPECT_EQ(out.str(), "\r\033[K" + ProgressText(0, 4, "rows", 0) + "\r\033[Krow 1: refused\n" +
                           "\r\033[K" + ProgressText(1, 4, "rows", 0));
}

TEST(ProgressLineTest, AShortRunWithADelayShowsNothingAndALongOneIsCleared) {
  std::ostringstream out;
  FakeClock clock;
  {
    ProgressLine quick(out, true, "records", 3, milliseconds(300), clock.Function());
    // Short of the 300 ms delay, so neither the update nor Finish writes, though all 3 records are
    // done.
    clock.now += milliseconds(200);
    quick.Update(3);
    quick.Finish(false);
  }
  EXPECT_EQ(out.str(), "");
  ProgressLine slow(out, true, "records", 3, milliseconds(300), clock.Function());
  // The delay counts from the construction of slow, not from the clock's zero. The 0.4 s since
  // then round to 0:00.
  clock.now += milliseconds(400);
  slow.Stage("checking pages");
  EXPECT_EQ(out.str(), "\r\033[Kchecking pages, 0:00");
  slow.Finish(false);
  EXPECT_EQ(out.str(), "\r\033[Kchecking pages, 0:00\r\033[K");
}

TEST(ProgressLineTest, AnUnfinishedBarLeavesTheLineForWhatFollows) {
  std::ostringstream out;
  FakeClock clock;
  { ProgressLine line(out, true, "rows", 4, milliseconds(0), clock.Function()); }
  // The newline comes from the destructor alone, as Finish was not called.
  EXPECT_EQ(out.str(), "\r\033[K" + ProgressText(0, 4, "rows", 0) + "\n");
}

}  // namespace
}  // namespace kv::vmx
