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

inline MenuItem Item(std::string text, std::string use_name,
                     StandardAction action = StandardAction::kNone, std::string status = "") {
  MenuItem item;
  item.text = std::move(text);
  item.use_name = std::move(use_name);
  item.action = action;
  item.status_text = std::move(status);
  return item;
}

inline MenuItem Separator() {
  MenuItem item;
  item.separator = true;
  return item;
}

inline Menu MenuOf(std::string text, std::string use_name, std::vector<MenuItem> items,
                   StandardAction action = StandardAction::kNone, std::string status = "") {
  Menu menu;
  menu.text = std::move(text);
  menu.use_name = std::move(use_name);
  menu.items = std::move(items);
  menu.action = action;
  menu.status_text = std::move(status);
  return menu;
}

// A frame like the demo program's: commands, standard actions, a window
// menu and a help menu.
inline WindowDefinition DemoFrame() {
  WindowDefinition frame;
  frame.caption = "Application";
  frame.kind = WindowKind::kFrame;
  frame.width = 640;
  frame.height = 420;
  frame.menus = {
      MenuOf("&File", "?FILEMENU",
             {Item("P&rint Setup...", "?PRINTSETUP", StandardAction::kPrintSetup, "Setup Printer"),
              Separator(),
              Item("E&xit", "?EXIT", StandardAction::kClose, "Exit this application")}),
      MenuOf("Demos", "?DEMOS",
             {Item("Forced Error", "?FORCEDERROR"),
              Item("\"ErrorCode\" in QVL", "?DEMOSERRORCODEINQVL"),
              Item("Another Forced Error", "?DEMOSANOTHERFORCEDERROR"),
              Item("And, another", "?DEMOSANDANOTHER")}),
      MenuOf("Tries", "?TRIES",
             {Item("Try Force", "?TRYFORCE"), Item("Try Force & Message", "?TRYFORCEMESSAGE"),
              Item("The QVL Way", "?TRIESTHEQVLWAY")}),
      MenuOf("&Edit", "?EDITMENU",
             {Item("Cu&t", "?CUT", StandardAction::kCut, "Remove item to Windows Clipboard"),
              Item("&Copy", "?COPY", StandardAction::kCopy, "Copy item to Windows Clipboard"),
              Item("&Paste", "?PASTE", StandardAction::kPaste,
                   "Paste contents of Windows Clipboard")}),
      MenuOf("&Window", "",
             {Item("T&ile", "?TILE", StandardAction::kTile, "Make all open windows visible"),
              Item("&Cascade", "?CASCADE", StandardAction::kCascade, "Stack all open windows"),
              Item("&Arrange Icons", "?ARRANGE", StandardAction::kArrangeIcons,
                   "Align all window icons")},
             StandardAction::kWindowList, "Create and Arrange windows"),
      MenuOf("&Help", "",
             {Item("&Contents", "?HELPINDEX", StandardAction::kHelpIndex,
                   "View the contents of the help file"),
              Item("&Search for Help On...", "?HELPSEARCH", StandardAction::kHelpSearch,
                   "Search for help on a subject"),
              Item("&How to Use Help", "?HELPONHELP", StandardAction::kHelpOnHelp,
                   "How to use Windows Help")},
             StandardAction::kNone, "Windows Help"),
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
