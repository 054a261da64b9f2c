// WindowSystem: the program's window system, as one abstract interface that
// every back end (the console one here, a graphical one elsewhere) serves.
//
// Threads. Every call may be made from any thread. A back end whose window kit
// must run on one thread (a graphical kit on the main thread) turns each call
// into a request to that thread and waits for the answer; the calling thread
// never touches the kit. Each window has an event queue, which the thread that
// opened the window drains in its own event loop:
//
//   while (std::optional<WindowEvent> event = ws.WaitEvent(window)) {
//     const uint8_t level = Handle(*event);      // the procedure's handlers
//     if (level == 3) break;                     // end the loop
//     if (level != 5) ws.DefaultAction(window, *event);
//   }
//
// Windows. OpenWindow makes a window from a definition (platform/
// window_definition.h) and returns its id, never 0; the window then receives
// the events listed in platform/window_event.h. The default action of
// kEventCloseWindow and kEventCloseDown closes the window; once a window is
// closed, by the program or the window system, WaitEvent returns nothing and
// the loop ends. Closing the application frame sends kEventCloseDown to every
// other open window, so that the program can end. Window texts are in the
// program's character set (Windows-1252).
//
// Message boxes. ShowMessage blocks the calling thread until the box is
// answered and returns one of the buttons it offered (platform/message_box.h);
// other threads go on meanwhile, and boxes of several threads may be open at
// once. Halt shows a box captioned "Halt" and ends the program.
//
// Procedures and the program. StartProcedure starts a routine on a thread of
// its own (platform/thread_start.h) that the back end keeps account of. Run is
// the back end's entry point, called once by main() on the process's main
// thread: it runs the program's main code as thread 1 and returns its result
// after the main code and every procedure started with StartProcedure have
// ended. While Run runs, the back end is the active window system, and a fatal
// runtime error is shown in its message box (platform/fatal_hook.h).
//
// Failures are values: calls on a window that is not open return false (or
// nothing) with the last-error value 1400; bad arguments give 87.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"
#include "platform/thread_start.h"
#include "platform/window_definition.h"
#include "platform/window_event.h"

namespace kv::platform {

// A window's id; 0 is no window.
using WindowId = int32_t;

// The last-error value for a window that is not open.
inline constexpr uint32_t kOsInvalidWindowHandle = 1400;

// Where a window is and in what state. x, y, width and height are the window's
// normal (not maximised, not minimised) rectangle.
struct WindowPlacement {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool maximized = false;
  bool minimized = false;
  bool resizable = true;
};

// What a box is shown for.
struct MessageBoxContext {
  bool halt = false;  // the halt box: the program ends after it
  int exit_code = 0;  // the halt's exit code
};

class WindowSystem {
 public:
  WindowSystem() = default;
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;
  virtual ~WindowSystem() = default;

  // Runs the program (see above) and returns main_code's result.
  int Run(const std::function<int()>& main_code);

  // Opens a window, owned by `owner` when that is not 0. Returns 0 with the
  // last-error value 87 for a definition that CheckWindowDefinition refuses.
  WindowId OpenWindow(const WindowDefinition& definition, WindowId owner = 0);
  // Closes the window; closing a window that was already closed succeeds.
  virtual bool CloseWindow(WindowId window) = 0;
  virtual bool SetCaption(WindowId window, std::string_view caption) = 0;

  // Window properties.
  virtual std::optional<WindowPlacement> Placement(WindowId window) = 0;
  virtual bool SetPosition(WindowId window, int32_t x, int32_t y) = 0;
  // Width and height must be positive.
  virtual bool SetSize(WindowId window, int32_t width, int32_t height) = 0;
  // Maximising also restores a minimised window.
  virtual bool SetMaximized(WindowId window, bool maximized) = 0;
  virtual bool SetMinimized(WindowId window, bool minimized) = 0;

  // Controls, named by their use-numbers (87 for one the window lacks).
  virtual bool SetControlText(WindowId window, UseNumber control, std::string_view text) = 0;
  virtual bool ShowControl(WindowId window, UseNumber control, bool visible) = 0;
  virtual bool EnableControl(WindowId window, UseNumber control, bool enabled) = 0;
  virtual bool SetDefaultButton(WindowId window, UseNumber control) = 0;
  // An image's icon, as an icon code (platform/icon_code.h).
  virtual bool SetImage(WindowId window, UseNumber control, std::string_view icon) = 0;
  // A list's rows, fitted to its columns (FitListRows). The selection is kept
  // when it is still a row, else cleared.
  virtual bool SetListRows(WindowId window, UseNumber control, ListRows rows) = 0;
  // Selects row 1, 2, ... of a list (0: none).
  virtual bool SelectListRow(WindowId window, UseNumber control, int32_t row) = 0;
  // The list's selected row, 0 for none, -1 for no such list.
  virtual int32_t SelectedListRow(WindowId window, UseNumber control) = 0;
  // Gives the control the focus and posts kEventSelected for it; control 0
  // selects the whole window, which posts kEventCompleted.
  virtual bool Select(WindowId window, UseNumber control) = 0;
  // The control that has the focus in the window, 0 for none.
  virtual UseNumber FocusedControl(WindowId window) = 0;

  // The window's next event, waiting for it; nothing once the window is closed.
  virtual std::optional<WindowEvent> WaitEvent(WindowId window) = 0;
  // The window system's own handling of an event that no handler claimed.
  virtual void DefaultAction(WindowId window, const WindowEvent& event) = 0;
  // Appends an event to the window's queue.
  virtual bool PostEvent(WindowId window, const WindowEvent& event) = 0;

  // Shows a message box and returns the button pressed (see above).
  uint32_t ShowMessage(const MessageBoxRequest& request);
  // Shows `message` in the halt box, then ends the program with exit_code at
  // once: the back end's records are complete, open files are left to the
  // operating system, and no other thread runs on.
  [[noreturn]] void Halt(int exit_code, std::string_view message);

  // Starts routine on a new thread with a stack of at least stack_size bytes,
  // under `name` (for the record). Returns the thread's number, or 0 with the
  // last-error value set.
  virtual int32_t StartProcedure(std::string_view name, ThreadRoutine routine,
                                 size_t stack_size) = 0;

  // Shows the wait cursor (on) or the normal one.
  virtual void SetWaitCursor(bool on) = 0;

 protected:
  virtual int RunProgram(const std::function<int()>& main_code) = 0;
  virtual WindowId DoOpenWindow(const WindowDefinition& definition, WindowId owner) = 0;
  virtual uint32_t DoShowMessage(const MessageBoxRequest& request,
                                 const ResolvedMessageBox& box,
                                 const MessageBoxContext& context) = 0;
};

// The window system that is running the program, or nullptr. Setting one
// routes fatal runtime messages (platform/fatal_hook.h) to its message box;
// setting nullptr gives them back to the hook that was there before.
WindowSystem* ActiveWindowSystem();
void SetActiveWindowSystem(WindowSystem* window_system);

}  // namespace kv::platform
