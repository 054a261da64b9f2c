// The frame and its menus: what the user sees and what choosing an entry
// delivers to the frame's procedure.
#include <QKeySequence>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <atomic>

#include "platform/os_error.h"
#include "platform/qt/qt_menus.h"
#include "platform/qt/qt_test_support.h"
#include "platform/qt/qt_text.h"

namespace kv::platform::qt {
namespace {

using test_support::TestFrame;
using test_support::EventsUntil;
using test_support::NextEventBut;
using test_support::OnGui;
using test_support::WaitUntil;

// The test bodies talk to `ws` directly but touch widgets inside OnGui, because Qt allows widget
// access from its main thread only. Results are copied into locals there and compared outside.
class QtFrameTest : public test_support::QtTest {};

// The frame's main window, found from its outer widget.
QMainWindow* MainOf(QtBackend& ws, WindowId window) {
  // Null when the window has no widget or its widget is not a QMainWindow; most callers
  // dereference the result at once, so they pass a frame that is still open.
  return qobject_cast<QMainWindow*>(ws.WidgetOf(window));
}

// Every menu as "title: item | item | ...", separators as "-".
std::vector<std::string> MenuTexts(QMainWindow* main) {
  // Every item, the last one too, is followed by " |", so a menu of "P&rint Setup...", a separator
  // and "E&xit" reads "&File: P&rint Setup... | - | E&xit |". Each entry of the bar must own a
  // menu, as its menu() is used unchecked.
  std::vector<std::string> menus;
  for (QAction* menu_action : main->menuBar()->actions()) {
    std::string line = menu_action->text().toStdString() + ":";
    for (QAction* item : menu_action->menu()->actions()) {
      line += " " + (item->isSeparator() ? std::string("-") : item->text().toStdString()) + " |";
    }
    menus.push_back(line);
  }
  return menus;
}

TEST_F(QtFrameTest, TheFrameHasEveryMenuAndItemWithItsShortcutMarks) {
  RunProgram([](QtBackend& ws) {
    const WindowId frame = ws.OpenWindow(TestFrame());
    ASSERT_NE(frame, 0);
    std::vector<std::string> menus;
    bool has_area = false;
    QString title;
    OnGui([&] {
      QMainWindow* main = MainOf(ws, frame);
      ASSERT_NE(main, nullptr);
      menus = MenuTexts(main);
      has_area = main->findChild<QMdiArea*>() != nullptr;
      title = main->windowTitle();
    });
    EXPECT_EQ(title, "Application");
    EXPECT_TRUE(has_area);
    const std::vector<std::string> expected = {
        "&File: Page &Setup... | - | &Quit |",
        "Checks: First Check | \"Quoted\" Check | Third Check | Fourth, last |",
        "Runs: Run | Run && Report | The Long Run |",
        "&Edit: Cu&t | &Copy | &Paste |",
        "&Window: T&ile | &Cascade | &Arrange Icons |",
        "&Help: &Contents | &Search... | &Using Help |",
    };
    EXPECT_EQ(menus, expected);
  });
}

// Only a "&" before a letter or digit marks a shortcut; any other "&" is
// shown as written, which Qt spells "&&". The mnemonic is what Qt makes of
// the text: the key that Alt combines with, or none.
TEST_F(QtFrameTest, AnAmpersandBeforeNoLetterOrDigitIsShownAsItself) {
  struct Case {
    const char* text;
    const char* qt_text;
    QKeySequence mnemonic;
  };
  const Case cases[] = {
      {"Try Force & Message", "Try Force && Message", QKeySequence()},
      {"E&xit", "E&xit", QKeySequence(Qt::ALT | Qt::Key_X)},
      {"&1st", "&1st", QKeySequence(Qt::ALT | Qt::Key_1)},
      {"Salt && Pepper", "Salt && Pepper", QKeySequence()},
      {"Trailing &", "Trailing &&", QKeySequence()},
      {"&-dash", "&&-dash", QKeySequence()},
      {"Both & &Keys", "Both && &Keys", QKeySequence(Qt::ALT | Qt::Key_K)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const QString qt_text = ToQtMnemonic(c.text);
    EXPECT_EQ(qt_text, QString(c.qt_text));
    EXPECT_EQ(QKeySequence::mnemonic(qt_text), c.mnemonic);
  }
}

TEST_F(QtFrameTest, EntriesShowTheirStatusTextsInTheStatusBar) {
  RunProgram([](QtBackend& ws) {
    const WindowId frame = ws.OpenWindow(TestFrame());
    struct Case {
      UseNumber use;
      const char* status;
    };
    const Case cases[] = {{-2, "Set up the page"},
                          {-3, "End the test"},
                          {-14, "Cut"},
                          {-17, "Tile the windows"},
                          {-22, "How to use the help"}};
    for (const Case& c : cases) {
      QString tip;
      QString shown;
      OnGui([&] {
        QMainWindow* main = MainOf(ws, frame);
        QAction* action = FindMenuAction(main->menuBar(), c.use);
        ASSERT_NE(action, nullptr) << c.use;
        tip = action->statusTip();
        // What a menu does when the pointer rests on the entry.
        action->showStatusText(main);
        shown = main->statusBar()->currentMessage();
      });
      EXPECT_EQ(tip, c.status) << c.use;
      EXPECT_EQ(shown, c.status) << c.use;
    }
    // The two menus without a use name carry their status texts too.
    QStringList menu_tips;
    OnGui([&] {
      for (QAction* menu : MainOf(ws, frame)->menuBar()->actions()) menu_tips << menu->statusTip();
    });
    EXPECT_EQ(menu_tips, (QStringList{"", "", "", "", "The windows", "Help"}));
  });
}

TEST_F(QtFrameTest, ChoosingACommandDeliversTheAcceptedEventWithItsUseNumber) {
  RunProgram([](QtBackend& ws) {
    const WindowId frame = ws.OpenWindow(TestFrame());
    EXPECT_EQ(EventsUntil(ws, frame, kEventGainFocus),
              (std::vector<int32_t>{kEventOpenWindow, kEventSized, kEventGainFocus}));
    for (const UseNumber use : {-5, -6, -7, -8, -10, -11, -12}) {
      OnGui([&] { FindMenuAction(MainOf(ws, frame)->menuBar(), use)->trigger(); });
      const std::optional<WindowEvent> event =
          NextEventBut(ws, frame, {kEventGainFocus, kEventLoseFocus, kEventSized});
      ASSERT_TRUE(event.has_value());
      EXPECT_EQ(event->code, kEventAccepted);
      EXPECT_EQ(event->control, use);
    }
  });
}

TEST_F(QtFrameTest, StandardEntriesReachNoProcedureButExitAsksTheFrameToClose) {
  RunProgram([](QtBackend& ws) {
    const WindowId frame = ws.OpenWindow(TestFrame());
    EventsUntil(ws, frame, kEventGainFocus);
    // Tile, cascade, arrange icons and copy are the window system's own.
    for (const UseNumber use : {-17, -18, -19, -15}) {
      OnGui([&] { FindMenuAction(MainOf(ws, frame)->menuBar(), use)->trigger(); });
    }
    WindowEvent marker;
    marker.code = kEventNotify;
    marker.notify_code = 77;
    ASSERT_TRUE(ws.PostEvent(frame, marker));
    std::optional<WindowEvent> event =
        NextEventBut(ws, frame, {kEventGainFocus, kEventLoseFocus, kEventSized});
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->code, kEventNotify);
    EXPECT_EQ(event->notify_code, 77u);

    OnGui([&] { FindMenuAction(MainOf(ws, frame)->menuBar(), -3)->trigger(); });
    event = NextEventBut(ws, frame, {kEventGainFocus, kEventLoseFocus, kEventSized});
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->code, kEventCloseWindow);
    bool still_shown = false;
    OnGui([&] { still_shown = ws.WidgetOf(frame) != nullptr && ws.WidgetOf(frame)->isVisible(); });
    EXPECT_TRUE(still_shown) << "the frame stays until its procedure closes it";
    ws.DefaultAction(frame, *event);
    EXPECT_FALSE(ws.WaitEvent(frame).has_value());
    EXPECT_FALSE(ws.Placement(frame).has_value());
    EXPECT_EQ(GetLastOsError(), kOsInvalidWindowHandle);
  });
}

TEST_F(QtFrameTest, TheUserClosingTheFrameClosesDownItsChildWindows) {
  RunProgram([](QtBackend& ws) {
    const WindowId frame = ws.OpenWindow(TestFrame());
    const WindowId child = ws.OpenWindow(test_support::ChildWindow("Child"));
    ASSERT_NE(child, 0);
    bool inside = false;
    OnGui([&] { inside = qobject_cast<QMdiSubWindow*>(ws.WidgetOf(child)) != nullptr; });
    EXPECT_TRUE(inside) << "an MDI child opens inside the frame";
    // The frame lost the focus to its new child.
    EXPECT_EQ(EventsUntil(ws, frame, kEventLoseFocus),
              (std::vector<int32_t>{kEventOpenWindow, kEventSized, kEventGainFocus,
                                    kEventLoseFocus}));
    EXPECT_EQ(EventsUntil(ws, child, kEventGainFocus),
              (std::vector<int32_t>{kEventOpenWindow, kEventSized, kEventGainFocus}));

    OnGui([&] { ws.WidgetOf(frame)->close(); });
    std::optional<WindowEvent> event =
        NextEventBut(ws, frame, {kEventGainFocus, kEventLoseFocus, kEventSized});
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->code, kEventCloseWindow);
    ws.DefaultAction(frame, *event);

    event = NextEventBut(ws, child, {kEventGainFocus, kEventLoseFocus, kEventSized});
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->code, kEventCloseDown);
    // The child outlives its frame until its procedure closes it.
    EXPECT_TRUE(ws.SetCaption(child, "Still here"));
    EXPECT_TRUE(ws.Placement(child).has_value());
    ws.DefaultAction(child, *event);
    EXPECT_FALSE(ws.WaitEvent(child).has_value());
    EXPECT_TRUE(ws.CloseWindow(child)) << "closing a closed window succeeds";
    EXPECT_FALSE(ws.CloseWindow(999));
    EXPECT_EQ(GetLastOsError(), kOsInvalidWindowHandle);
  });
}

TEST_F(QtFrameTest, ChosenItemsStartProceduresThatRunBesideTheFrame) {
  std::atomic<int> ran{0};
  RunProgram([&](QtBackend& ws) {
    const WindowId frame = ws.OpenWindow(TestFrame());
    OnGui([&] {
      QAction* action = FindMenuAction(MainOf(ws, frame)->menuBar(), -5);
      action->trigger();
      action->trigger();
    });
    int accepted = 0;
    while (accepted < 2) {
      const std::optional<WindowEvent> event = ws.WaitEvent(frame);
      ASSERT_TRUE(event.has_value());
      if (event->code != kEventAccepted) continue;
      ++accepted;
      const int32_t thread = ws.StartProcedure("ForcedError", [&] { ++ran; }, 25000);
      EXPECT_GT(thread, 0);
      EXPECT_NE(thread, CurrentThreadNumber());
    }
  });
  // Run returned only after both procedures had ended.
  EXPECT_EQ(ran.load(), 2);
}

}  // namespace
}  // namespace kv::platform::qt
