// ConsoleBackend: the window system served in a terminal.
//
// Windows and menus are drawn as text on the output (platform/console_view.h)
// when they open; message boxes are printed with their buttons and answered
// by a line of input. The input is either a person typing at a terminal or a
// script (platform/console_script.h), told apart by whether the input is a
// terminal:
//
//   - A script runs its commands one after another. A command whose window,
//     entry or box is not there yet waits for it, up to the timeout (10 s by
//     default), and is reported as a script error when it never comes.
//   - A message box takes the script's next command when that is an "answer"
//     (with a caption, only when it names this box). When the next command is
//     anything else, or the script has ended, the box is answered with its
//     default button: a script that does not expect a box goes on past it.
//     Boxes are answered one at a time, oldest first.
//   - When the script has ended and the program is idle (every thread it runs
//     waits for an event, no event and no box is pending), every open window
//     gets kEventCloseDown once, so a script need not close the program.
//   - A person at a terminal is greeted with a line that says how to get
//     help, answers a box by typing a button (Enter for the default) and may
//     type any command meanwhile; a command that cannot run says why at once
//     (as an error of that line) instead of waiting, except one typed before
//     the program's first window opened, which waits as a script's does.
//     "quit" (or "exit") and the end of input count as the end of a script.
//   - "wait window" waits until the window's thread has come to wait for its
//     events, so that what the program did while setting the window up (a
//     saved position restored) is done.
//
// With a transcript (platform/transcript.h), every window opened and closed,
// every message box and halt box, every procedure started and ended, every
// standard action, wait cursor and script error, and every change the program
// makes to a window's place, size or state, is recorded as a JSON line.
// docs/console.md lists the commands and the transcript's fields. At a
// terminal, a line editor given in the options (platform/console_line_editor.h)
// edits the line at the prompt and keeps its history.
//
// The console's own thread reads the input and answers boxes; the calling
// threads change the windows under one lock and block only in WaitEvent and in
// ShowMessage. Destroying the back end answers every open box with its
// default, closes every window and waits for the procedures it started.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/console_options.h"
#include "platform/console_script.h"
#include "platform/event_queue.h"
#include "platform/transcript.h"
#include "platform/window_system.h"

namespace kv::platform {

class ConsoleBackend final : public WindowSystem {
 public:
  // Nothing, with *error set, when the transcript cannot be created.
  static std::unique_ptr<ConsoleBackend> Create(const ConsoleOptions& options, std::string* error);
  ~ConsoleBackend() override;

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

 protected:
  int RunProgram(const std::function<int()>& main_code) override;
  WindowId DoOpenWindow(const WindowDefinition& definition, WindowId owner) override;
  uint32_t DoShowMessage(const MessageBoxRequest& request, const ResolvedMessageBox& box,
                         const MessageBoxContext& context) override;

 private:
  struct Control;
  struct Window;
  struct PendingBox;
  class Input;
  enum class Outcome { kDone, kNotYet, kFailed };
  struct Result {
    Outcome outcome;
    std::string error;
  };

  ConsoleBackend(const ConsoleOptions& options, std::unique_ptr<Transcript> transcript);

  // The console thread.
  void ConsoleLoop();
  bool Step();
  bool StepBox(PendingBox& box);
  bool StepCommand();
  bool StepEndOfScript();
  const ConsoleCommand* NextCommand();
  Result Execute(const ConsoleCommand& command);
  Result Choose(const ConsoleCommand& command);
  Result Press(const ConsoleCommand& command);
  Result SelectRow(const ConsoleCommand& command);
  Result ChangeWindow(const ConsoleCommand& command);
  void CarryOut(Window& window, StandardAction action, std::string_view entry);
  void Arrange(Window& frame, StandardAction action);
  void Answer(PendingBox& box, uint32_t value, std::string_view by);
  std::optional<uint32_t> MatchButton(const PendingBox& box, std::string_view typed) const;
  bool Idle() const;
  int PollTimeoutMs() const;

  // Called with mu_ held.
  Window* Find(WindowId window);
  Window* FindByReference(std::string_view reference);
  Control* FindControl(WindowId window, UseNumber control);
  void CloseLocked(Window& window);
  void FocusLocked(WindowId window);
  void Post(Window& window, int32_t code, UseNumber control = 0);
  void Print(const std::string& text);
  void RecordWindow(std::string_view event, const Window& window);
  void RecordScriptError(int line, std::string_view source, std::string_view error);
  void RunTyped(const std::string& line, int number);
  void Prompt();
  void Wake();

  const ConsoleOptions options_;
  const bool interactive_;
  const std::unique_ptr<Transcript> transcript_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  QueueActivity activity_;

  mutable std::mutex mu_;
  std::condition_variable procedures_cv_;
  std::condition_variable answered_cv_;
  std::map<WindowId, std::unique_ptr<Window>> windows_;
  WindowId next_window_ = 1;
  WindowId focus_ = 0;
  std::deque<std::shared_ptr<PendingBox>> boxes_;
  int64_t running_ = 0;  // the main code and the procedures, while they run
  bool window_opened_ = false;  // the program has opened a window
  bool stopping_ = false;
  int wait_seconds_;

  // The console thread's own state.
  std::unique_ptr<ConsoleLineEditor> editor_;  // at a terminal, when given one
  std::unique_ptr<Input> input_;
  std::optional<ConsoleCommand> command_;
  int64_t command_deadline_ms_ = 0;
  bool need_prompt_ = true;
  std::thread console_thread_;
};

}  // namespace kv::platform
