// Windows and controls: placement, what the user's changes deliver, the
// controls' operations and their failures, texts, the wait cursor, and the
// back end's end.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTreeWidget>
#include <atomic>

#include "platform/os_error.h"
#include "platform/qt/qt_test_support.h"
#include "platform/qt/qt_window.h"

namespace kv::platform::qt {
namespace {

using test_support::EventsUntil;
using test_support::NextEventBut;
using test_support::OnGui;

// Runs programs against the Qt back end and checks both what they read back through its calls and
// what reaches their event queues. Window tests open a definition from TopLevel, drain the opening
// events, then act either through the back end, as a program does, or on the widgets through
// OnGui, as a user does. Widget access goes through OnGui because widgets belong to the GUI thread
// while the program body runs on its own. The last test builds and destroys a back end itself
// instead of using RunProgram.
class QtWindowTest : public test_support::QtTest {};

// The fixed rectangle is what later tests compare placements with, so changing it here breaks
// them. The tests also count on the controls that ChildWindow supplies: control 1 is a list,
// control 2 a push button and control 3 an image label.
WindowDefinition TopLevel(std::string caption) {
  WindowDefinition definition = test_support::ChildWindow(std::move(caption));
  definition.mdi_child = false;
  definition.x = 40;
  definition.y = 30;
  definition.width = 320;
  definition.height = 210;
  return definition;
}

// Posts a marker and returns the events that came before it.
std::vector<int32_t> EventsBeforeMarker(QtBackend& ws, WindowId window) {
  WindowEvent marker;
  marker.code = kEventNotify;
  EXPECT_TRUE(ws.PostEvent(window, marker));
  std::vector<int32_t> codes = EventsUntil(ws, window, kEventNotify);
  // EventsUntil includes the event it stopped at, so the last entry is the marker itself. The wait
  // ends at the first kEventNotify, so a test must not have another one pending when it calls
  // this.
  if (!codes.empty()) codes.pop_back();
  // The window system can move the focus on its own at moments a test does not control, so focus
  // events are left out. A test that cares about focus has to read the queue with EventsUntil
  // instead.
  std::erase_if(codes, [](int32_t code) {
    return code == kEventGainFocus || code == kEventLoseFocus;
  });
  return codes;
}

bool SamePlace(const WindowPlacement& p, int32_t x, int32_t y, int32_t w, int32_t h) {
  return p.x == x && p.y == y && p.width == w && p.height == h;
}

TEST_F(QtWindowTest, ThePlacementIsTheNormalRectangleAndProgramChangesPostNothing) {
  RunProgram([](QtBackend& ws) {
    const WindowId window = ws.OpenWindow(TopLevel("Placed"));
    // Besides checking the opening order, this empties the queue, so that the marker check at the
    // end sees only what the program's own changes might have posted.
    EXPECT_EQ(EventsUntil(ws, window, kEventGainFocus),
              (std::vector<int32_t>{kEventOpenWindow, kEventSized, kEventGainFocus}));
    std::optional<WindowPlacement> p = ws.Placement(window);
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(SamePlace(*p, 40, 30, 320, 210));
    EXPECT_FALSE(p->maximized);
    EXPECT_TRUE(p->resizable);

    ASSERT_TRUE(ws.SetPosition(window, 70, 60));
    ASSERT_TRUE(ws.SetSize(window, 350, 250));
    ASSERT_TRUE(ws.SetMaximized(window, true));
    p = ws.Placement(window);
    EXPECT_TRUE(p->maximized);
    EXPECT_TRUE(SamePlace(*p, 70, 60, 350, 250)) << "the normal rectangle is kept";
    // Moved and sized while maximised: the normal rectangle takes it.
    ASSERT_TRUE(ws.SetSize(window, 360, 260));
    // The size set while maximised shows only now: the window returns to 70,60 with 360 by 260,
    // not to the 350 by 250 it had before it was maximised.
    ASSERT_TRUE(ws.SetMaximized(window, false));
    p = ws.Placement(window);
    EXPECT_FALSE(p->maximized);
    EXPECT_TRUE(SamePlace(*p, 70, 60, 360, 260));
    ASSERT_TRUE(ws.SetMinimized(window, true));
    EXPECT_TRUE(ws.Placement(window)->minimized);
    ASSERT_TRUE(ws.SetMaximized(window, true));
    EXPECT_FALSE(ws.Placement(window)->minimized) << "maximising restores a minimised window";
    ASSERT_TRUE(ws.SetMaximized(window, false));
    // One check covers the whole run of position, size, maximise and minimise calls above. Events
    // arrive in order, so anything they had posted would come out ahead of the marker.
    EXPECT_EQ(EventsBeforeMarker(ws, window), std::vector<int32_t>{});

    // A zero width is refused as a bad parameter, while an unknown window gives the invalid handle
    // error, so a caller can tell a wrong value from a wrong window.
    EXPECT_FALSE(ws.SetSize(window, 0, 10));
    EXPECT_EQ(GetLastOsError(), kOsInvalidParameter);
    EXPECT_FALSE(ws.SetPosition(999, 1, 1));
    EXPECT_EQ(GetLastOsError(), kOsInvalidWindowHandle);
  });
}

// Whether a window placed at an inner rectangle stays there or comes onto
// the nearest screen, for the screen the test runs on. Frames as a window
// manager draws them (4 px sides, a 22 px title) and none at all.
TEST_F(QtWindowTest, AWindowWhoseTitleBarWouldBeOffEveryScreenIsPutOnTheNearest) {
  QRect screen;
  OnGui([&] { screen = QGuiApplication::primaryScreen()->availableGeometry(); });
  // The 200 by 100 window placed at 100,80 reaches x 300 and y 180 on a screen that starts at 0,0.
  // On a smaller screen the expected points below would not hold.
  ASSERT_GT(screen.width(), 300);
  ASSERT_GT(screen.height(), 200);
  const QMargins frame(4, 22, 4, 4);
  struct Case {
    const char* name;
    QRect inner;
    QMargins frame;
    QPoint expected;
  };
  // QRect::right() is left + width - 1, the last column inside. Adding 1 gives the first column
  // outside: 1920 for a screen 1920 wide that starts at 0. The same goes for bottom.
  const int right = screen.right() + 1;
  const int bottom = screen.bottom() + 1;
  // The points are those of the inner rectangle, so the frame is added at the edge it touches. On
  // a 1920 by 1080 screen at 0,0, the window below the screen lands at y 1080 - 4 - 100 = 976, and
  // the one with 20 px showing at x 1920 - 4 - 200 = 1716. With 60 px showing it stays, so the
  // limit lies somewhere between. An axis that needs no correction keeps its value, and a window
  // wider than the screen is aligned to the left edge.
  const Case cases[] = {
      {"inside", QRect(100, 80, 200, 100), frame, QPoint(100, 80)},
      {"partly off to the right, title reachable", QRect(right - 60, 80, 200, 100), frame,
       QPoint(right - 60, 80)},
      {"title bar above the screen", QRect(100, screen.top() - 5, 200, 100), frame,
       QPoint(100, screen.top() + 22)},
      {"far up and left", QRect(-5000, -4000, 200, 100), frame,
       QPoint(screen.left() + 4, screen.top() + 22)},
      {"below the screen", QRect(100, bottom + 300, 200, 100), frame,
       QPoint(100, bottom - 4 - 100)},
      {"too little of the title to take hold of", QRect(right - 20, 80, 200, 100), frame,
       QPoint(right - 4 - 200, 80)},
      {"larger than the screen, far right", QRect(right + 900, 50, 3 * screen.width(), 100), frame,
       QPoint(screen.left() + 4, 50)},
      {"no frame yet, far down", QRect(10, bottom + 50, 200, 100), QMargins(),
       QPoint(10, bottom - 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QPoint placed;
    OnGui([&] { placed = KeepOnScreen(c.inner, c.frame); });
    EXPECT_EQ(placed, c.expected);
  }
}

// A position that is off every screen (an INI file from another desktop)
// brings the window onto the screen; one on the screen is read back as set.
TEST_F(QtWindowTest, ThePositionReadBackIsThePositionSetUnlessItIsOffEveryScreen) {
  RunProgram([](QtBackend& ws) {
    const WindowId window = ws.OpenWindow(TopLevel("Placed"));
    EventsUntil(ws, window, kEventGainFocus);
    ASSERT_TRUE(ws.SetPosition(window, 123, 77));
    EXPECT_EQ(ws.Placement(window)->x, 123);
    EXPECT_EQ(ws.Placement(window)->y, 77);
    ASSERT_TRUE(ws.SetPosition(window, -9000, 9000));
    const WindowPlacement p = *ws.Placement(window);
    QRect screen;
    OnGui([&] { screen = QGuiApplication::primaryScreen()->availableGeometry(); });
    // Only containment is checked, because the exact point depends on the frame around the window
    // on the platform the test runs on.
    EXPECT_TRUE(screen.contains(QPoint(p.x, p.y))) << p.x << "," << p.y;
    // The last pixel inside is at x + width - 1: a window 320 wide at x 4 ends at 323. Without the
    // - 1, a window flush with the screen edge would fail.
    EXPECT_TRUE(screen.contains(QPoint(p.x + p.width - 1, p.y + p.height - 1)));
  });
}

TEST_F(QtWindowTest, TheUsersSizeAndStateChangesReachTheProcedure) {
  RunProgram([](QtBackend& ws) {
    const WindowId window = ws.OpenWindow(TopLevel("Sized"));
    EventsUntil(ws, window, kEventGainFocus);
    // Resizing the widget directly stands for the user dragging the border. The same change made
    // through SetSize would post nothing.
    OnGui([&] { ws.WidgetOf(window)->resize(400, 300); });
    EXPECT_EQ(EventsBeforeMarker(ws, window), std::vector<int32_t>{kEventSized});
    EXPECT_TRUE(SamePlace(*ws.Placement(window), 40, 30, 400, 300));
    OnGui([&] { ws.WidgetOf(window)->showMaximized(); });
    // The state event comes before the size event, so a procedure already knows that the window is
    // maximised when it handles the new size. Restoring follows the same order.
    EXPECT_EQ(EventsBeforeMarker(ws, window),
              (std::vector<int32_t>{kEventMaximized, kEventSized}));
    OnGui([&] { ws.WidgetOf(window)->showNormal(); });
    EXPECT_EQ(EventsBeforeMarker(ws, window),
              (std::vector<int32_t>{kEventRestored, kEventSized}));
    EXPECT_FALSE(ws.Placement(window)->maximized);
  });
}

TEST_F(QtWindowTest, ButtonsAndListsDeliverTheUsersChoicesByUseNumber) {
  RunProgram([](QtBackend& ws) {
    const WindowId window = ws.OpenWindow(TopLevel("Controls"));
    EventsUntil(ws, window, kEventGainFocus);
    ASSERT_TRUE(ws.SetListRows(window, 1, {{"AK", "Alaska"}, {"IL", "Illinois"}, {"NY", "New York"}}));
    // Rows count from 1 here, so 3 is New York, and 0 means that nothing is selected. Qt counts
    // from 0, which is why topLevelItem(1) below is read back as row 2.
    ASSERT_TRUE(ws.SelectListRow(window, 1, 3));
    EXPECT_EQ(ws.SelectedListRow(window, 1), 3);
    EXPECT_EQ(EventsBeforeMarker(ws, window), std::vector<int32_t>{}) << "the program's own choice";

    OnGui([&] {
      QTreeWidget* list = ws.WidgetOf(window)->findChild<QTreeWidget*>();
      list->setCurrentItem(list->topLevelItem(1));  // as a click on the row does
    });
    std::optional<WindowEvent> event = NextEventBut(ws, window, {kEventGainFocus, kEventLoseFocus});
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->code, kEventNewSelection);
    EXPECT_EQ(event->control, 1);
    EXPECT_EQ(ws.SelectedListRow(window, 1), 2);

    OnGui([&] { ws.WidgetOf(window)->findChild<QPushButton*>()->click(); });
    event = NextEventBut(ws, window, {kEventGainFocus, kEventLoseFocus});
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->code, kEventAccepted);
    EXPECT_EQ(event->control, 2);

    // New rows keep the selection while it is still a row.
    ASSERT_TRUE(ws.SetListRows(window, 1, {{"AK", "Alaska"}, {"IL", "Illinois"}}));
    EXPECT_EQ(ws.SelectedListRow(window, 1), 2);
    // Row 2 no longer exists in a list of one row, so the selection falls back to 0 instead of
    // moving to the row that is left.
    ASSERT_TRUE(ws.SetListRows(window, 1, {{"AK", "Alaska"}}));
    EXPECT_EQ(ws.SelectedListRow(window, 1), 0);

    ASSERT_TRUE(ws.Select(window, 1));
    ASSERT_TRUE(ws.Select(window, 0));
    // The list holds nothing from the two SetListRows calls either, so a selection lost through
    // new rows is not reported as a user's choice. Select with 0 leaves FocusedControl at 1.
    EXPECT_EQ(EventsBeforeMarker(ws, window), (std::vector<int32_t>{kEventSelected, kEventCompleted}));
    EXPECT_EQ(ws.FocusedControl(window), 1);
  });
}

TEST_F(QtWindowTest, ControlOperationsChangeTheWidgetsAndRefuseWhatTheWindowLacks) {
  RunProgram([](QtBackend& ws) {
    // Program texts are single-byte: \xE9 alone is the é that UTF-8 would write as two bytes. The
    // title is compared with U+00E9 below, so this checks the conversion to Qt's Unicode strings.
    const WindowId window = ws.OpenWindow(TopLevel("Caf\xE9"));
    ASSERT_TRUE(ws.SetControlText(window, 2, "&Sp\xE4ter"));
    ASSERT_TRUE(ws.EnableControl(window, 2, false));
    ASSERT_TRUE(ws.ShowControl(window, 3, false));
    ASSERT_TRUE(ws.SetImage(window, 3, std::string("\xFF\x01\x01\x7F", 4)));
    QString title;
    QString label;
    bool enabled = true;
    bool image_hidden = false;
    bool image_shown = false;
    OnGui([&] {
      QWidget* outer = ws.WidgetOf(window);
      title = outer->windowTitle();
      auto* button = outer->findChild<QPushButton*>();
      label = button->text();
      enabled = button->isEnabled();
      auto* image = outer->findChild<QLabel*>();
      // isHidden reports that the label itself was hidden. isVisible would also be false for a
      // label whose window is not on the screen yet, and so would prove less.
      image_hidden = image->isHidden();
      image_shown = !image->pixmap().isNull();
    });
    EXPECT_EQ(title, QString::fromUtf8("Caf\u00e9"));
    EXPECT_EQ(label, QString::fromUtf8("&Sp\u00e4ter"));
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(image_hidden);
    EXPECT_TRUE(image_shown);
    ASSERT_TRUE(ws.SetCaption(window, "Neu"));
    OnGui([&] { title = ws.WidgetOf(window)->windowTitle(); });
    EXPECT_EQ(title, "Neu");

    struct Case {
      const char* what;
      std::function<bool()> call;
    };
    const Case refused[] = {
        {"text of a missing control", [&] { return ws.SetControlText(window, 9, "x"); }},
        {"a list as default button", [&] { return ws.SetDefaultButton(window, 1); }},
        {"an icon on a button", [&] { return ws.SetImage(window, 2, ""); }},
        {"rows for a button", [&] { return ws.SetListRows(window, 2, {}); }},
        {"a row beyond the list", [&] { return ws.SelectListRow(window, 1, 5); }},
        {"focus on a missing control", [&] { return ws.Select(window, 9); }},
    };
    for (const Case& c : refused) {
      // Clearing the value first keeps the error left by the previous case from satisfying the
      // check for this one.
      SetLastOsError(0);
      EXPECT_FALSE(c.call()) << c.what;
      EXPECT_EQ(GetLastOsError(), kOsInvalidParameter) << c.what;
    }
    // -1 says that the control is not a list, which keeps it apart from the 0 of a list with no
    // selection.
    EXPECT_EQ(ws.SelectedListRow(window, 2), -1);
    EXPECT_TRUE(ws.SetDefaultButton(window, 2));
    EXPECT_FALSE(ws.SetControlText(window + 1, 2, "x"));
    EXPECT_EQ(GetLastOsError(), kOsInvalidWindowHandle);
  });
}

TEST_F(QtWindowTest, AButtonWithTheCloseActionAsksTheWindowToClose) {
  RunProgram([](QtBackend& ws) {
    WindowDefinition definition = TopLevel("Closable");
    // Index 1 is control 2, the push button. The action has to be in the definition before
    // OpenWindow takes it.
    definition.controls[1].action = StandardAction::kClose;
    const WindowId window = ws.OpenWindow(definition);
    OnGui([&] { ws.WidgetOf(window)->findChild<QPushButton*>()->click(); });
    // The opening events were not drained here, so they are skipped by code. The first other event
    // must be the close request, which also shows that the click does not deliver kEventAccepted
    // ahead of it.
    const std::optional<WindowEvent> event =
        NextEventBut(ws, window, {kEventOpenWindow, kEventSized, kEventGainFocus});
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->code, kEventCloseWindow);
  });
}

TEST_F(QtWindowTest, TheFocusMovesToTheWindowTheUserBringsToTheFront) {
  RunProgram([](QtBackend& ws) {
    const WindowId first = ws.OpenWindow(TopLevel("First"));
    const WindowId second = ws.OpenWindow(TopLevel("Second"));
    EXPECT_EQ(EventsUntil(ws, first, kEventLoseFocus),
              (std::vector<int32_t>{kEventOpenWindow, kEventSized, kEventGainFocus,
                                    kEventLoseFocus}));
    EXPECT_EQ(EventsUntil(ws, second, kEventGainFocus),
              (std::vector<int32_t>{kEventOpenWindow, kEventSized, kEventGainFocus}));
    // Let the window system's own activations of the new windows pass.
    ASSERT_TRUE(test_support::WaitUntil(
        [&] { return QApplication::activeWindow() == ws.WidgetOf(second); }));
    OnGui([&] { QApplication::setActiveWindow(ws.WidgetOf(first)); });
    ASSERT_TRUE(test_support::WaitUntil(
        [&] { return QApplication::activeWindow() == ws.WidgetOf(first); }));
    // A list of exactly one event shows that nothing else was delivered to the window since the
    // last read.
    EXPECT_EQ(EventsUntil(ws, first, kEventGainFocus), std::vector<int32_t>{kEventGainFocus});
    EXPECT_EQ(EventsUntil(ws, second, kEventLoseFocus), std::vector<int32_t>{kEventLoseFocus});
    // Closing the focused window gives the focus to the newest one left.
    ASSERT_TRUE(ws.CloseWindow(first));
    EXPECT_EQ(EventsUntil(ws, second, kEventGainFocus), std::vector<int32_t>{kEventGainFocus});
  });
}

TEST_F(QtWindowTest, TheWaitCursorIsShownAndTakenBackOnce) {
  RunProgram([](QtBackend& ws) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    bool overridden = true;
    ws.SetWaitCursor(true);
    // Qt keeps override cursors on a stack. If the second call pushed another one, the single
    // SetWaitCursor(false) below would leave a wait cursor behind.
    ws.SetWaitCursor(true);
    OnGui([&] { shape = QApplication::overrideCursor()->shape(); });
    EXPECT_EQ(shape, Qt::WaitCursor);
    ws.SetWaitCursor(false);
    OnGui([&] { overridden = QApplication::overrideCursor() != nullptr; });
    EXPECT_FALSE(overridden);
  });
}

TEST_F(QtWindowTest, DestroyingTheBackEndAnswersWaitingBoxesAndWaitsForProcedures) {
  // A QApplication needs argc and argv for as long as it lives. Declared before ws, they are
  // destroyed after it.
  int argc = 1;
  char name[] = "ending";
  char* argv[] = {name, nullptr};
  std::unique_ptr<WindowSystem> ws = MakeQtWindowSystem(argc, argv);
  ASSERT_NE(ws, nullptr);
  std::atomic<uint32_t> answer{0};
  std::atomic<bool> ended{false};
  // The procedure needs a pointer of its own, because reset() empties ws before it runs the
  // destructor, and the procedure may still be calling the back end at that moment.
  WindowSystem* const backend = ws.get();
  // The main thread runs no event loop here, so the box never shows.
  ws->StartProcedure(
      "Asker",
      [&, backend] {
        MessageBoxRequest request;
        request.caption = "Never answered";
        request.buttons = kButtonYes | kButtonNo;
        // The default is the second of two buttons and answer starts at 0, so reading kButtonNo at
        // the end means that the default was given as the answer.
        request.default_button = kButtonNo;
        answer = backend->ShowMessage(request);
        ended = true;
      },
      25000);
  // This must not return before the procedure has ended, since the procedure writes to locals of
  // this test by reference. The check of ended right after it, with no waiting, tests exactly
  // that.
  ws.reset();
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(answer.load(), kButtonNo);
}

}  // namespace
}  // namespace kv::platform::qt
