// QtBackend: the window system served with Qt 6 Widgets.
//
// Threads. Qt's event loop runs on the main thread, inside Run; the program's
// main code runs as thread 1 on a thread of its own, and every procedure on
// the thread StartProcedure gives it. No thread but the main one touches a
// widget: each call that needs one is a request to the main thread
// (main_thread_calls.h) that the caller waits for. The event queues are the
// exception: WaitEvent and PostEvent use a window's queue directly, so a
// procedure waits for its events without holding up the main thread. Run
// returns once the main code and every procedure have ended.
//
// Windows. The frame (WindowKind::kFrame) is an application window with an
// MDI area; a window defined as an MDI child opens inside the newest open
// frame, any other window is a top-level window (qt_window.h). Opening posts
// kEventOpenWindow and kEventSized and gives the new window the focus
// (kEventLoseFocus to the one before, kEventGainFocus to it); so does closing
// one, for the newest window left. The user bringing a window to the front
// moves the focus the same way. Closing the frame sends kEventCloseDown to
// every other open window; its child windows leave the area, hidden, until
// their procedures close them. A window's owner parents nothing: an owner's
// closing never takes another procedure's window with it.
//
// Standard actions are carried out here and reach no procedure: close asks
// the window to close, printer setup opens Qt's page setup dialog, cut, copy and
// paste act on the focused control (qt_clipboard.h), tile, cascade and
// arrange icons lay out the frame's child windows, the window list lists them
// in the menu, and the help actions open the help window (help_window.h).
//
// Message boxes (qt_message_box.h) are Qt message boxes shown over the
// calling thread's newest top-level window (else over the frame). A box holds
// up its own thread's windows only: it is modal to that window, and the
// thread's other windows are disabled until it is answered. The frame, the
// other routines' windows and their boxes stay usable, so boxes of several
// threads are on screen at once and a command can be chosen while an earlier
// one's box is open. A box asked for on the main thread runs its own event
// loop. Destroying the back end answers every open box with its default,
// closes every window, and waits for the procedures.
#pragma once

#include <QPointer>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/event_queue.h"
#include "platform/qt/main_thread_calls.h"
#include "platform/window_system.h"

class QApplication;
class QMenu;
class QMessageBox;
class QWidget;

namespace kv::platform::qt {

class HelpWindow;
class PrintSetup;
class QtWindow;

class QtBackend final : public WindowSystem {
 public:
  // On the main thread; `app` is the application object, owned when
  // `owned` is set.
  QtBackend(QApplication* app, bool owned);
  ~QtBackend() override;

  bool CloseWindow(WindowId window) override;
  bool SetCaption(WindowId window, std::string_view caption) override;
  std::optional<WindowPlacement> Placement(WindowId window) override;
  bool SetPosition(WindowId window, int32_t x, int32_t y) override;
  bool SetSize(WindowId window, int32_t width, int32_t height) override;
  bool SetMaximized(WindowId window, bool maximized) override;
  bool SetMinimized(WindowId window, bool minimized) override;
  bool SetControlText(WindowId window, UseNumber control, std::string_view text) override;
  bool ShowControl(WindowId window, UseNumber control, bool visible) override;
  bool EnableControl(WindowId window, UseNumber control, bool enabled) override;
  bool SetDefaultButton(WindowId window, UseNumber control) override;
  bool SetImage(WindowId window, UseNumber control, std::string_view icon) override;
  bool SetListRows(WindowId window, UseNumber control, ListRows rows) override;
  bool SelectListRow(WindowId window, UseNumber control, int32_t row) override;
  int32_t SelectedListRow(WindowId window, UseNumber control) override;
  bool Select(WindowId window, UseNumber control) override;
  UseNumber FocusedControl(WindowId window) override;
  std::optional<WindowEvent> WaitEvent(WindowId window) override;
  void DefaultAction(WindowId window, const WindowEvent& event) override;
  bool PostEvent(WindowId window, const WindowEvent& event) override;
  int32_t StartProcedure(std::string_view name, ThreadRoutine routine,
                         size_t stack_size) override;
  void SetWaitCursor(bool on) override;

  // The widget of an open window (its top-level window or MDI subwindow),
  // nullptr for none. Main thread only; for tests and screenshots.
  QWidget* WidgetOf(WindowId window) const;

 protected:
  int RunProgram(const std::function<int()>& main_code) override;
  WindowId DoOpenWindow(const WindowDefinition& definition, WindowId owner) override;
  uint32_t DoShowMessage(const MessageBoxRequest& request, const ResolvedMessageBox& box,
                         const MessageBoxContext& context) override;

 private:
  struct OpenBox;

  // Runs `call` on the main thread. `call` returns its result and sets the
  // last-error value it wants the caller to see in its argument; when the
  // main thread no longer serves calls, the answer is `failed` with 1400.
  template <typename Result, typename Call>
  Result OnMain(Result failed, Call&& call);
  // OnMain for a call on one open window.
  template <typename Result, typename Call>
  Result OnWindow(WindowId window, Result failed, Call&& call);

  // The procedures' count; the event loop ends when it drops to 0.
  void Started();
  void Finished();

  // Main thread only.
  QtWindow* Find(WindowId window) const;
  QtWindow* NewestFrame() const;
  void CloseOnMain(QtWindow& window);
  void FocusOnMain(WindowId window);
  void Post(WindowId window, int32_t code, UseNumber control = 0);
  void UserActivated(WindowId window);
  void CarryOut(WindowId window, StandardAction action);
  void ListWindows(WindowId window, QMenu* menu);
  uint32_t ShowOnMain(const MessageBoxRequest& request, const ResolvedMessageBox& box);
  // Where a box of `thread` goes and what it holds up: its parent and
  // modality, and the windows of the thread disabled until it is answered.
  struct BoxPlace {
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    std::vector<QPointer<QWidget>> disabled;
  };
  BoxPlace PlaceBox(int32_t thread);
  int32_t ThreadOf(WindowId window) const;  // the thread that opened it, 0 for none
  void AnswerAllBoxes();

  QApplication* const app_;
  const bool owns_app_;
  MainThreadCalls calls_;

  // Shared between threads.
  std::mutex mu_;
  std::condition_variable finished_cv_;
  std::map<WindowId, std::shared_ptr<EventQueue>> queues_;
  int64_t running_ = 0;  // the main code and the procedures, while they run
  WindowId next_window_ = 1;

  // The main thread's.
  std::map<WindowId, std::unique_ptr<QtWindow>> windows_;
  std::map<WindowId, int32_t> threads_;      // the thread that opened each window
  WindowId focus_ = 0;
  bool wait_cursor_ = false;
  std::vector<std::shared_ptr<OpenBox>> boxes_;
  std::unique_ptr<HelpWindow> help_;
  std::unique_ptr<PrintSetup> print_setup_;
};

}  // namespace kv::platform::qt
