// Helpers of the graphical back end's tests.
//
// The tests run real widgets on Qt's offscreen platform. One application
// object serves the whole test program; each test makes its own back end on
// it, runs a piece of program as the main code (thread 1) while the main
// thread runs the event loop, and plays the user from the main code's thread
// by handing calls to the main thread, as any other thread must. Waiting for
// something on screen polls with a generous limit, so that a fault fails the
// test instead of hanging it; no test depends on how fast anything is.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_window_system.h"
#include "platform/window_definition.h"

namespace kv::platform::qt::test_support {

// Runs `call` on the main thread and waits for it.
inline void OnGui(const std::function<void()>& call) {
  if (QThread::currentThread() == qApp->thread()) {
    call();
    return;
  }
  QMetaObject::invokeMethod(qApp, call, Qt::BlockingQueuedConnection);
}

// Asks `check` on the main thread until it holds; false when it never does.
inline bool WaitUntil(const std::function<bool()>& check) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < limit) {
    bool done = false;
    OnGui([&] { done = check(); });
    if (done) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The visible message boxes, oldest first. Main thread only.
inline std::vector<QMessageBox*> VisibleMessageBoxes() {
  std::vector<QMessageBox*> boxes;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box != nullptr && box->isVisible()) boxes.push_back(box);
  }
  return boxes;
}

// The visible box with this caption, nullptr for none. Main thread only.
inline QMessageBox* VisibleMessageBox(const QString& caption) {
  for (QMessageBox* box : VisibleMessageBoxes()) {
    if (box->windowTitle() == caption) return box;
  }
  return nullptr;
}

// Clicks the button labelled `label` of the box captioned `caption`, once it
// shows; false when it never does.
inline bool ClickBoxButton(const QString& caption, const QString& label) {
  QAbstractButton* button = nullptr;
  const bool found = WaitUntil([&] {
    QMessageBox* box = VisibleMessageBox(caption);
    if (box == nullptr) return false;
    for (QAbstractButton* candidate : box->buttons()) {
      if (candidate->text() == label) button = candidate;
    }
    return button != nullptr;
  });
  if (!found) return false;
  OnGui([&] { button->click(); });
  return true;
}

// A frame for the back end's tests: a file menu with the standard Print
// Setup and Close, two menus of commands (one with a lone "&"), and the
// standard edit, window and help actions, each entry with a status text. It
// is not the program's frame (app/frame_window.cpp), whose menus the
// program's own tests check; the use-numbers of its commands are -5 to -8 and
// -10 to -12.
inline WindowDefinition TestFrame() {
  WindowDefinition frame;
  frame.caption = "Application";
  frame.kind = WindowKind::kFrame;
  frame.width = 640;
  frame.height = 420;
  frame.menus = {
      MenuOf("&File", "?FILE",
             {MenuEntry("Page &Setup...", "?SETUP", StandardAction::kPrintSetup, "Set up the page"),
              MenuSeparator(),
              MenuEntry("&Quit", "?QUIT", StandardAction::kClose, "End the test")}),
      MenuOf("Checks", "?CHECKS",
             {MenuEntry("First Check", "?FIRST"), MenuEntry("\"Quoted\" Check", "?QUOTED"),
              MenuEntry("Third Check", "?THIRD"), MenuEntry("Fourth, last", "?FOURTH")}),
      MenuOf("Runs", "?RUNS",
             {MenuEntry("Run", "?RUN"), MenuEntry("Run & Report", "?RUNREPORT"),
              MenuEntry("The Long Run", "?LONGRUN")}),
      MenuOf("&Edit", "?EDIT",
             {MenuEntry("Cu&t", "?CUT", StandardAction::kCut, "Cut"),
              MenuEntry("&Copy", "?COPY", StandardAction::kCopy, "Copy"),
              MenuEntry("&Paste", "?PASTE", StandardAction::kPaste, "Paste")}),
      MenuOf("&Window", "",
             {MenuEntry("T&ile", "?TILE", StandardAction::kTile, "Tile the windows"),
              MenuEntry("&Cascade", "?CASCADE", StandardAction::kCascade, "Cascade the windows"),
              MenuEntry("&Arrange Icons", "?ARRANGE", StandardAction::kArrangeIcons, "Arrange the icons")},
             StandardAction::kWindowList, "The windows"),
      MenuOf("&Help", "",
             {MenuEntry("&Contents", "?CONTENTS", StandardAction::kHelpIndex, "The help"),
              MenuEntry("&Search...", "?SEARCH", StandardAction::kHelpSearch, "Search the help"),
              MenuEntry("&Using Help", "?USINGHELP", StandardAction::kHelpOnHelp, "How to use the help")},
             StandardAction::kNone, "Help"),
  };
  AssignMenuUseNumbers(frame);
  return frame;
}

// A window of the frame with a list, a button and an image.
inline WindowDefinition ChildWindow(std::string caption) {
  WindowDefinition child;
  child.caption = std::move(caption);
  child.mdi_child = true;
  child.width = 300;
  child.height = 200;
  ControlDefinition list;
  list.kind = ControlKind::kList;
  list.use_name = "?LIST";
  list.use = 1;
  list.columns = {ListColumn{"Code", 40, 2}, ListColumn{"Name", 80, 20}};
  ControlDefinition button;
  button.kind = ControlKind::kButton;
  button.text = "&Ok";
  button.use_name = "?OK";
  button.use = 2;
  button.default_button = true;
  ControlDefinition image;
  image.kind = ControlKind::kImage;
  image.use_name = "?IMAGE";
  image.use = 3;
  image.icon = std::string("\xFF\x01\x04\x7F", 4);
  child.controls = {list, button, image};
  return child;
}

// The event codes of a window until (and with) the first of code `last`.
inline std::vector<int32_t> EventsUntil(WindowSystem& ws, WindowId window, int32_t last) {
  std::vector<int32_t> codes;
  while (std::optional<WindowEvent> event = ws.WaitEvent(window)) {
    codes.push_back(event->code);
    if (event->code == last) break;
  }
  return codes;
}

// The next event of a window that is not one of the focus or size events a
// window system may send at any time.
inline std::optional<WindowEvent> NextEventBut(WindowSystem& ws, WindowId window,
                                               const std::vector<int32_t>& skipped) {
  while (std::optional<WindowEvent> event = ws.WaitEvent(window)) {
    bool skip = false;
    for (const int32_t code : skipped) skip = skip || event->code == code;
    if (!skip) return event;
  }
  return std::nullopt;
}

// Makes a back end on the test program's application object and runs
// `program` as its main code. Every window the program leaves open is
// closed and every box it leaves open is answered when it returns, so that a
// failed check cannot leave the test hanging.
class QtTest : public ::testing::Test {
 protected:
  void RunProgram(const std::function<void(QtBackend& ws)>& program) {
    int argc = 1;
    char name[] = "kv_platform_qt_tests";
    char* argv[] = {name, nullptr};
    std::string error;
    std::unique_ptr<WindowSystem> made = MakeQtWindowSystem(argc, argv, &error);
    ASSERT_NE(made, nullptr) << error;
    auto& ws = static_cast<QtBackend&>(*made);
    ws.Run([&] {
      program(ws);
      OnGui([] {
        for (QMessageBox* box : VisibleMessageBoxes()) box->done(0);
      });
      for (WindowId id = 1; id < 200; ++id) ws.CloseWindow(id);
      return 0;
    });
  }
};

// The application object of the test program, on Qt's offscreen platform
// unless the environment chose another.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[24] = "kv_platform_qt_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

}  // namespace kv::platform::qt::test_support
