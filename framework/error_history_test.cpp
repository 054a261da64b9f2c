/*
 * Tests the message history at three levels: ErrorHistory by itself, the reporter that fills it,
 * and the window that shows it. Where a window may open, RunScripted feeds it selections and
 * button presses and returns a transcript, whose entries show what was opened, captioned or
 * closed. A script_error entry means that a command of the script failed, which some tests use to
 * prove that a row or button is absent.
 */
#include "framework/error_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesvc/errors/error_state.h"
#include "framework/error_history_view.h"
#include "framework/error_history_window.h"
#include "framework/message_presentation.h"
#include "framework/reporter_test_fixture.h"

namespace kv::framework {
namespace {

using test_support::EntriesOf;
using test_support::NumberOf;
using test_support::ReporterTest;
using test_support::TextOf;

std::vector<int16_t> Ids(const std::vector<HistoryRecord>& records) {
  std::vector<int16_t> ids;
  for (const HistoryRecord& r : records) ids.push_back(r.id);
  return ids;
}

TEST(ErrorHistoryTest, APositiveThresholdMakesRoomForOneMore) {
  struct Case {
    int32_t threshold;
    size_t before;
    size_t after;
  };
  // Trim leaves one place free for the next Append: with a threshold of 3, five records shrink to
  // 2, and two stay as they are. 0 and -1 remove nothing.
  const Case cases[] = {{3, 3, 2}, {3, 5, 2}, {3, 2, 2}, {1, 4, 0}, {0, 4, 4}, {-1, 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    ErrorHistory history;
    for (size_t i = 0; i < c.before; ++i) {
      history.Append({InternedString(), std::to_string(i), static_cast<int16_t>(i)});
    }
    history.Trim(c.threshold);
    ASSERT_EQ(history.size(), c.after);
    if (c.after > 0) {
      // The newest record survives, so the trimming took the oldest.
      EXPECT_EQ(history.Snapshot().back().id, static_cast<int16_t>(c.before - 1));
    }
  }
}

TEST(ErrorHistoryTest, ARecordKeepsAtMostItsTextWidth) {
  ErrorHistory history;
  history.Append({InternedString(), std::string(2000, 't'), 1});
  EXPECT_EQ(history.Snapshot()[0].txt.size(), kHistoryTextWidth);
}

using ErrorHistoryReporterTest = ReporterTest;

TEST_F(ErrorHistoryReporterTest, TheThresholdBoundsTheHistoryAndMinusOneKeepsAll) {
  struct Case {
    int32_t threshold;
    std::vector<int16_t> ids;
  };
  // With 3, the record of message 1 goes when 5 arrives. With 0 the reporter keeps no records,
  // although Trim itself would remove nothing at 0.
  const Case cases[] = {{3, {2, 4, 5}}, {-1, {1, 2, 4, 5}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    // The cases share one reporter, so the records of the case before must go first.
    reporter().ClearHistory();
    reporter().SetHistoryThreshold(c.threshold);
    reporter().SetSilent(true);
    for (const uint16_t id : {1, 2, 4, 5}) reporter().Raise(id);
    EXPECT_EQ(Ids(reporter().HistorySnapshot()), c.ids);
  }
}

TEST_F(ErrorHistoryReporterTest, ARecordHoldsTheTextIdentifierAndCategory) {
  reporter().SetHistoryThreshold(-1);
  reporter().SetSilent(true);
  reporter().SetEntryCategory(15, InternedString("Keys"));
  reporter().RaiseWithText(15, "by State");
  reporter().Raise(25);
  const std::vector<HistoryRecord> records = reporter().HistorySnapshot();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].txt, "Adding this record creates a duplicate entry for the key: by State");
  EXPECT_EQ(records[0].category.view(), "Keys");
  EXPECT_EQ(records[1].id, 25);
  EXPECT_EQ(records[1].category.view(), "QVL");
}

TEST_F(ErrorHistoryReporterTest, WithTheHistoryOnOnlyTheViewLevelIsShown) {
  uint8_t notify = 0;
  // Starts at 99 so that the 0 below must come from Raise.
  uint8_t user = 99;
  const auto t = RunScripted("", [&] {
    reporter().SetHistoryThreshold(-1);
    notify = reporter().Raise(25);
    user = reporter().Raise(3);
  });
  EXPECT_EQ(notify, kLevelNotify);
  EXPECT_EQ(user, 0);
  EXPECT_TRUE(EntriesOf(t, "message_box").empty());
  EXPECT_TRUE(EntriesOf(t, "window_open").empty());
  EXPECT_EQ(Ids(reporter().HistorySnapshot()), (std::vector<int16_t>{25, 3}));
}

TEST_F(ErrorHistoryReporterTest, AMessageOfTheViewLevelOpensTheHistoryWindow) {
  uint8_t result = 0;
  // Row 2 can be selected only if the new message is recorded before the window opens, as the
  // first raise leaves a single record.
  const auto t = RunScripted("select ?LIST1 2\npress ?BUTTON8\n", [&] {
    reporter().SetHistoryThreshold(-1);
    reporter().SetHistoryViewLevel(kLevelNotify);
    reporter().SetHistoryResetOnView(true);
    // Silence records message 25 without opening a window, although it already reaches the view
    // level.
    reporter().SetSilent(true);
    reporter().Raise(25);
    reporter().SetSilent(false);
    result = reporter().Raise(7);
  });
  EXPECT_EQ(result, kLevelNotify);
  EXPECT_TRUE(EntriesOf(t, "script_error").empty());
  EXPECT_TRUE(EntriesOf(t, "message_box").empty());
  const auto opened = EntriesOf(t, "window_open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(TextOf(opened[0], "caption"), "Error");
  const auto captions = EntriesOf(t, "window_caption");
  ASSERT_EQ(captions.size(), 1u);
  EXPECT_EQ(TextOf(captions[0], "caption"), "Record Was Not Updated");
  EXPECT_EQ(EntriesOf(t, "window_close").size(), 1u);
  EXPECT_TRUE(reporter().HistorySnapshot().empty());
}

TEST_F(ErrorHistoryReporterTest, TheHistoryWindowListsOneRowPerRecord) {
  // Rows count from 1, so with two records row 2 exists and selecting row 3 is the one command
  // that fails.
  const auto t = RunScripted("timeout 1\nselect ?LIST1 2\nselect ?LIST1 3\nclose\n", [&] {
    reporter().SetHistoryThreshold(-1);
    reporter().SetSilent(true);
    reporter().Raise(25);
    reporter().Raise(7);
    reporter().SetSilent(false);
    reporter().ShowHistory();
  });
  ASSERT_EQ(EntriesOf(t, "script_error").size(), 1u);
  EXPECT_EQ(TextOf(EntriesOf(t, "script_error")[0], "command"), "select ?LIST1 3");
}

TEST_F(ErrorHistoryReporterTest, TheButtonsFillTheRowFromTheRight) {
  struct Case {
    uint32_t buttons;
    uint32_t default_button;
    const char* script;
    uint32_t result;
  };
  // The buttons are a bit mask. Its highest bit goes to BUTTON8 and lower ones fill the places to
  // the left: 6 is 4 + 2, so 4 is BUTTON8 and 2 is BUTTON7, while 255 fills all eight and puts 1
  // on BUTTON1. Closing the window gives the default button.
  const Case cases[] = {
      {6, 2, "press &No\n", 4},       {6, 2, "press ?BUTTON8\n", 4},
      {6, 2, "press ?BUTTON7\n", 2},  {6, 2, "press &Yes\n", 2},
      {6, 2, "close\n", 2},           {129, 1, "press ?BUTTON8\n", 128},
      {129, 1, "press Ok\n", 1},      {255, 1, "press ?BUTTON1\n", 1},
      {255, 1, "press ?BUTTON8\n", 128}, {255, 1, "press &Retry\n", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.buttons) + " " + c.script);
    uint32_t result = 0;
    const auto t = RunScripted(c.script, [&] {
      result = reporter().ShowHistoryWindow("Question", 0, c.buttons, c.default_button);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(EntriesOf(t, "script_error").empty());
  }
}

TEST_F(ErrorHistoryReporterTest, ButtonsThatAreNotOfferedStayHidden) {
  // A mask of 6 fills BUTTON7 and BUTTON8 only. Pressing BUTTON6 fails without ending the window,
  // and BUTTON7 then gives 2.
  const auto t = RunScripted("timeout 1\npress ?BUTTON6\npress ?BUTTON7\n", [&] {
    EXPECT_EQ(reporter().ShowHistoryWindow("", 0, 6, 2), 2u);
  });
  ASSERT_EQ(EntriesOf(t, "script_error").size(), 1u);
  EXPECT_EQ(TextOf(EntriesOf(t, "script_error")[0], "command"), "press ?BUTTON6");
  EXPECT_TRUE(EntriesOf(t, "window_caption").empty());
}

TEST_F(ErrorHistoryReporterTest, TheViewSelectsTheNewestRow) {
  auto ws = Backend("");
  ASSERT_NE(ws, nullptr);
  const std::vector<HistoryRecord> snapshot = {
      {InternedString("QVL"), "one", 1}, {InternedString("QVL"), "two", 2},
      {InternedString("Keys"), "three", 3}};
  int32_t selected = -2;
  ws->Run([&] {
    const platform::WindowId win = ws->OpenWindow(ErrorHistoryWindowDefinition());
    ErrorHistoryView view(reporter(), snapshot, *ws);
    view.SetWindow(win);
    platform::WindowEvent open;
    open.code = platform::kEventOpenWindow;
    EXPECT_EQ(view.HandleEvent(open), 0);
    // Must be read while the window is still open. The records run oldest first and rows count
    // from 1, so 3 is the newest.
    selected = ws->SelectedListRow(win, kHistoryList);
    ws->CloseWindow(win);
    return 0;
  });
  EXPECT_EQ(selected, 3);
}

TEST_F(ErrorHistoryReporterTest, AFatalMessageWithTheHistoryOnShowsTheWindowThenHalts) {
  // The block runs in a child process, since the halt ends the program; the parent then checks the
  // exit code and the transcript. The codes 99, 98 and 97 mark a backend that could not be had, a
  // Raise that returned and a Run that returned.
  EXPECT_EXIT(
      {
        auto ws = Backend("press ?BUTTON8\n");
        if (ws == nullptr) std::exit(99);
        ws->Run([&] {
          filesvc::ClearError();
          reporter().SetHistoryThreshold(-1);
          reporter().Raise(22);
          std::exit(98);
          return 0;
        });
        std::exit(97);
      },
      testing::ExitedWithCode(kFatalExitCode), "");
  const auto t = Transcript();
  EXPECT_TRUE(EntriesOf(t, "message_box").empty());
  ASSERT_EQ(EntriesOf(t, "window_open").size(), 1u);
  ASSERT_EQ(EntriesOf(t, "halt").size(), 1u);
  EXPECT_EQ(TextOf(EntriesOf(t, "halt")[0], "text"), "WMF Parser Error");
  EXPECT_EQ(NumberOf(EntriesOf(t, "halt")[0], "exit_code"), kFatalExitCode);
}

}  // namespace
}  // namespace kv::framework
