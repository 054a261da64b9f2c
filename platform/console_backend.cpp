/*
 * Presents the program's windows, controls and message boxes as text and lets typed or scripted
 * lines operate them. Program threads change a model of the open windows under mu_, while one
 * console thread runs ConsoleLoop, which holds mu_ except while it sleeps in poll. Each round
 * takes one step: an open box first, then the current command, then the close-down at the end of
 * input. Commands become events in a window's queue, which its thread fetches with WaitEvent. A
 * thread showing a message box blocks until Answer stores a value. Wake writes to a pipe so that
 * changes made elsewhere end the poll.
 */
#include "platform/console_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>

#include "platform/charset.h"
#include "platform/console_view.h"
#include "platform/os_error.h"
#include "platform/program_help.h"

namespace kv::platform {

namespace {

// Sizes for windows whose definition leaves the geometry absent; one set is for frames, the other
// for ordinary windows.
constexpr int32_t kFrameWidth = 640;
constexpr int32_t kFrameHeight = 400;
constexpr int32_t kWindowWidth = 400;
constexpr int32_t kWindowHeight = 240;
// Shift between neighbouring windows, used both for default positions at opening and for the
// cascade in Arrange.
constexpr int32_t kCascadeStep = 24;

// Taken from the steady clock, so setting the wall clock neither shortens nor lengthens a
// command's deadline.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// write may accept only part of the text, so the loop goes on from `done`. An interrupted call is
// repeated; any other error, or a zero result, drops the rest, because callers have no use for a
// result.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Accepts a text only if all of it is a number: "2" gives 2, while "2x", " 2", an empty text and a
// value beyond int64_t give nothing.
std::optional<int64_t> ParseNumber(std::string_view text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The carriage return goes too, because Input splits at '\n' alone and a line ending in CR LF
  // would otherwise keep it.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

// The verbs that wait by their nature. StepCommand gives these their full waiting time even at a
// terminal, where other commands usually fail at once.
bool Waits(ConsoleVerb verb) {
  return verb == ConsoleVerb::kWaitWindow || verb == ConsoleVerb::kWaitClosed ||
         verb == ConsoleVerb::kWaitIdle || verb == ConsoleVerb::kAnswer;
}

int32_t OrDefault(int32_t value, int32_t fallback) {
  return value == kAbsentGeometry ? fallback : value;
}

}  // namespace

// A control as it is now. Text, icon and default-button changes are written into `definition`
// itself, whereas visibility, enabling, rows and selection are kept beside it; Window::Current
// merges the first two back for drawing.
struct ConsoleBackend::Control {
  ControlDefinition definition;
  bool visible = true;
  bool enabled = true;
  ListRows rows;
  // Row number counted from 1; 0 means that no row is selected.
  int32_t selected = 0;
};

// An open window, owned by windows_ and guarded by mu_. A pointer to it holds only as long as mu_
// stays locked, since CloseLocked destroys it.
struct ConsoleBackend::Window {
  WindowId id = 0;
  int32_t thread = 0;
  WindowId owner = 0;
  WindowId frame = 0;  // the frame a child window is shown in
  WindowDefinition definition;
  std::string caption;
  WindowPlacement placement;
  std::map<UseNumber, Control> controls;
  UseNumber focus = 0;
  // Shared, because WaitEvent blocks on the queue without holding mu_ and the window may be closed
  // and destroyed meanwhile.
  std::shared_ptr<EventQueue> queue;
  // Set by StepEndOfScript so that the end of the input sends each window close-down once;
  // close-downs sent for other reasons leave it alone.
  bool closedown_sent = false;
  // Its thread has come to wait for its events: the program has set it up
  // (a saved position restored, say), and a script that waits for it sees it
  // as it is.
  bool settled = false;

  // The definition as the window shows it now.
  WindowDefinition Current() const {
    // Works on a copy, so the stored definition keeps its opening flags. at() finds each entry
    // because DoOpenWindow fills `controls` from this same list.
    WindowDefinition current = definition;
    for (ControlDefinition& control : current.controls) {
      const Control& state = controls.at(control.use);
      control = state.definition;
      control.hidden = !state.visible;
      control.disabled = !state.enabled;
    }
    return current;
  }
};

// A message box awaiting its answer, held both by boxes_ and by the thread blocked in
// DoShowMessage. `answer` stays empty until Answer fills it, and that is the condition the thread
// waits for.
struct ConsoleBackend::PendingBox {
  int32_t thread = 0;
  MessageBoxRequest request;
  ResolvedMessageBox box;
  MessageBoxContext context;
  bool shown = false;
  std::optional<uint32_t> answer;
};

// The console's input, split into lines. Read is called only when poll says
// the descriptor is readable, so it never blocks.
class ConsoleBackend::Input {
 public:
  // Numbers start at 1 and count every line taken, blank ones and answers to boxes included, so
  // they agree with the lines of a script.
  struct Line {
    int number;
    std::string text;
  };

  // `editor`, when given, reads the terminal for it.
  Input(int fd, ConsoleLineEditor* editor) : fd_(fd), editor_(editor), ended_(fd < 0) {}

  // The descriptor to poll, -1 once the input has ended.
  int fd() const { return ended_ ? -1 : fd_; }

  void Read() {
    if (editor_ != nullptr) {
      if (!editor_->Read(&lines_)) ended_ = true;
      return;
    }
    char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    // Nothing was read, but the input has not ended; the next poll tries again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      ended_ = true;
      // A last line without a line end still counts as a line.
      if (!partial_.empty()) lines_.push_back(std::move(partial_));
      partial_.clear();
      return;
    }
    partial_.append(buffer, static_cast<size_t>(n));
    size_t newline;
    // One read may bring several lines or a piece of one. After "ab\ncd", "ab" is queued and "cd"
    // stays in partial_ until its line end or the end of the input arrives.
    while ((newline = partial_.find('\n')) != std::string::npos) {
      lines_.push_back(partial_.substr(0, newline));
      partial_.erase(0, newline + 1);
    }
  }

  std::optional<Line> Take() {
    if (lines_.empty()) return std::nullopt;
    Line line{++number_, std::move(lines_.front())};
    lines_.pop_front();
    return line;
  }

  // No line is left and none will come.
  bool exhausted() const { return ended_ && lines_.empty(); }

  // Reads no more: what is left unread is dropped.
  void End() {
    // With the queue emptied as well, exhausted() becomes true at once, and fd() turns to -1 so
    // that the descriptor is no longer polled.
    ended_ = true;
    lines_.clear();
    partial_.clear();
  }

 private:
  const int fd_;
  // Not owned: the backend holds the editor and must destroy this object first.
  ConsoleLineEditor* const editor_;
  bool ended_;
  std::string partial_;
  std::deque<std::string> lines_;
  int number_ = 0;
};

// Returns null with `error` set when the transcript or the pipe cannot be made. The constructor
// cannot report a failure itself, so a negative wake_read_ serves as its sign.
std::unique_ptr<ConsoleBackend> ConsoleBackend::Create(const ConsoleOptions& options,
                                                       std::string* error) {
  std::unique_ptr<Transcript> transcript;
  if (!options.transcript_path.empty()) {
    transcript = Transcript::Create(options.transcript_path);
    if (!transcript) {
      *error = "cannot create the transcript " + options.transcript_path + " (error " +
               std::to_string(GetLastOsError()) + ")";
      return nullptr;
    }
  }
  std::unique_ptr<ConsoleBackend> backend(new ConsoleBackend(options, std::move(transcript)));
  if (backend->wake_read_ < 0) {
    *error = "cannot create the console's wake-up pipe";
    return nullptr;
  }
  return backend;
}

// The order matters: the editor must exist before Input, which keeps a pointer to it, and the
// console thread starts last because ConsoleLoop uses everything set up before it. If the pipe
// fails, no thread is started.
ConsoleBackend::ConsoleBackend(const ConsoleOptions& options,
                               std::unique_ptr<Transcript> transcript)
    : options_(options),
      interactive_(options.interactive.value_or(isatty(options.input_fd) == 1)),
      transcript_(std::move(transcript)),
      activity_([this] { Wake(); }),
      wait_seconds_(options.wait_seconds) {
  // options.interactive can force interactive mode on a descriptor that is no terminal, so the
  // terminal test is made again before an editor is attached.
  if (interactive_ && options.line_editor && options.input_fd >= 0 &&
      isatty(options.input_fd) == 1) {
    editor_ = options.line_editor(options.input_fd, options.output_fd);
  }
  input_ = std::make_unique<Input>(options.input_fd, editor_.get());
  int fds[2];
  // Both ends must be non-blocking: Wake may run with mu_ held and must not stall on a full pipe,
  // and the draining loop in ConsoleLoop ends when a read finds the pipe empty.
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  wake_read_ = fds[0];
  wake_write_ = fds[1];
  console_thread_ = std::thread([this] { ConsoleLoop(); });
}

// Stops in a fixed order: the console thread ends, after giving open boxes their default answers,
// then the input goes, then windows are closed until no program thread is counted as running, and
// last the pipe.
ConsoleBackend::~ConsoleBackend() {
  {
    // The lock is released before the join, because the console thread needs mu_ to notice
    // stopping_ and leave its loop.
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    Wake();
  }
  if (console_thread_.joinable()) console_thread_.join();
  // Goes before the editor it points to. Print tests input_ for null, so the closing messages
  // below are written without the editor.
  input_.reset();
  editor_.reset();  // gives the terminal back as it was
  {
    std::unique_lock<std::mutex> lock(mu_);
    // Procedures may open windows while they end; close those too.
    for (;;) {
      while (!windows_.empty()) CloseLocked(*windows_.begin()->second);
      // Threads still counted here may call back into this object, so it cannot go away before
      // they have finished.
      if (running_ == 0) break;
      // Waiting releases mu_ so the procedures can proceed. The 50 ms limit is needed because
      // opening a window does not signal this condition, and the new window has to be closed in
      // the next round.
      procedures_cv_.wait_for(lock, std::chrono::milliseconds(50));
    }
  }
  // Closed only now, since a running procedure could still have called Wake.
  if (wake_read_ >= 0) close(wake_read_);
  if (wake_write_ >= 0) close(wake_write_);
}

// Makes the poll in ConsoleLoop return. It takes no lock itself, because callers such as
// CloseLocked already hold mu_.
void ConsoleBackend::Wake() {
  if (wake_write_ < 0) return;
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t n = write(wake_write_, &byte, 1);
}

// ---- The program and its procedures -------------------------------------

int ConsoleBackend::RunProgram(const std::function<int()>& main_code) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The calling thread counts as running too, so Idle waits for it to block like any procedure.
    ++running_;
  }
  const int result = main_code ? main_code() : 0;
  std::unique_lock<std::mutex> lock(mu_);
  // One running thread fewer may make the program idle, so the console thread is woken to look
  // again before this thread waits for the procedures.
  --running_;
  Wake();
  procedures_cv_.wait(lock, [this] { return running_ == 0; });
  return result;
}

// Returns the new thread's number, or 0 with the last-error value set. The thread is counted
// before it starts; otherwise RunProgram could see running_ at 0 and return while the procedure
// was just beginning.
int32_t ConsoleBackend::StartProcedure(std::string_view name, ThreadRoutine routine,
                                       size_t stack_size) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++running_;
  }
  // Read here because `body` runs on the new thread, where the same call would give that thread's
  // own number.
  const int32_t parent = CurrentThreadNumber();
  auto body = [this, name = std::string(name), routine = std::move(routine), stack_size, parent] {
    if (transcript_) {
      transcript_->Record("routine_start", JsonLine()
                                               .Number("thread", CurrentThreadNumber())
                                               .Text("routine", name)
                                               .Number("stack_size", static_cast<int64_t>(stack_size))
                                               .Number("parent_thread", parent));
    }
    if (routine) routine();
    if (transcript_) {
      transcript_->Record("routine_end",
                          JsonLine().Number("thread", CurrentThreadNumber()).Text("routine", name));
    }
  };
  // Everything happens under mu_, so a waiter cannot see running_ reach 0 and go on to destroy the
  // backend before the wake-up and the notification are done.
  auto finished = [this] {
    std::lock_guard<std::mutex> lock(mu_);
    --running_;
    Wake();
    procedures_cv_.notify_all();
  };
  const int32_t number = StartThread(std::move(body), stack_size, std::move(finished));
  // No thread was started, so the count taken above is given back. The error value is saved first
  // and restored last so that the steps between cannot change it.
  if (number == 0) {
    const uint32_t error = GetLastOsError();
    std::lock_guard<std::mutex> lock(mu_);
    --running_;
    Wake();
    procedures_cv_.notify_all();
    SetLastOsError(error);
  }
  return number;
}

// The change goes to the transcript alone; nothing is printed and no window changes.
void ConsoleBackend::SetWaitCursor(bool on) {
  if (!transcript_) return;
  transcript_->Record("cursor", JsonLine()
                                    .Number("thread", CurrentThreadNumber())
                                    .Text("cursor", on ? "wait" : "normal"));
}

// ---- Windows --------------------------------------------------------------

ConsoleBackend::Window* ConsoleBackend::Find(WindowId window) {
  // The caller holds mu_ and may use the pointer only until it releases the lock.
  auto it = windows_.find(window);
  if (it == windows_.end()) {
    SetLastOsError(kOsInvalidWindowHandle);
    return nullptr;
  }
  return it->second.get();
}

// The last-error value tells the two failures apart: an invalid handle for a missing window, an
// invalid parameter for a missing control. The caller holds mu_.
ConsoleBackend::Control* ConsoleBackend::FindControl(WindowId window, UseNumber control) {
  Window* found = Find(window);
  if (found == nullptr) return nullptr;
  auto it = found->controls.find(control);
  if (it == found->controls.end()) {
    SetLastOsError(kOsInvalidParameter);
    return nullptr;
  }
  return &it->second;
}

// The newest window the reference names ("" names the newest of all).
ConsoleBackend::Window* ConsoleBackend::FindByReference(std::string_view reference) {
  // A reference that reads as a window number is settled by number alone; if no such window is
  // open, captions are not tried.
  if (const std::optional<int32_t> number = WindowNumberReference(reference)) {
    auto it = windows_.find(*number);
    return it == windows_.end() ? nullptr : it->second.get();
  }
  // Window numbers rise with each opening and the map is ordered by them, so walking backwards
  // meets the newest window first.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (reference.empty() || TextMatches(reference, it->second->caption)) return it->second.get();
  }
  return nullptr;
}

// A refusal by the queue is ignored here, whereas PostEvent reports it to its caller.
void ConsoleBackend::Post(Window& window, int32_t code, UseNumber control) {
  WindowEvent event;
  event.code = code;
  event.control = control;
  window.queue->Post(event);
}

// Expects UTF-8, so captions and labels are converted before they get here. Callers hold mu_,
// which keeps output from several threads from mixing. An active editor is told before and after,
// so that it can make room for the text around the line being typed.
void ConsoleBackend::Print(const std::string& text) {
  const bool editing = editor_ != nullptr && input_ != nullptr && input_->fd() >= 0;
  if (editing) editor_->BeforeOutput();
  WriteAll(options_.output_fd, text);
  if (editing) editor_->AfterOutput();
  need_prompt_ = true;
}

// Writes the whole placement each time, so a record can be read without the earlier ones. Texts go
// to the transcript in Windows-1252, unlike those given to Print.
void ConsoleBackend::RecordWindow(std::string_view event, const Window& window) {
  if (!transcript_) return;
  const WindowPlacement& p = window.placement;
  transcript_->Record(event, JsonLine()
                                 .Number("thread", window.thread)
                                 .Number("window", window.id)
                                 .Text("caption", window.caption)
                                 .Text("kind", window.definition.kind == WindowKind::kFrame
                                                   ? "frame"
                                                   : "window")
                                 .Boolean("mdi_child", window.definition.mdi_child)
                                 .Number("owner", window.owner)
                                 .Number("x", p.x)
                                 .Number("y", p.y)
                                 .Number("width", p.width)
                                 .Number("height", p.height)
                                 .Boolean("maximized", p.maximized)
                                 .Boolean("minimized", p.minimized)
                                 .Boolean("resizable", p.resizable));
}

// Needs mu_. The old window hears of its loss before the new one hears of its gain; a window no
// longer in windows_ gets nothing, and 0 stands for no window.
void ConsoleBackend::FocusLocked(WindowId window) {
  if (focus_ == window) return;
  auto old = windows_.find(focus_);
  if (old != windows_.end()) Post(*old->second, kEventLoseFocus);
  focus_ = window;
  auto now = windows_.find(window);
  if (now != windows_.end()) Post(*now->second, kEventGainFocus);
}

// The new window's thread finds its events in the order open, sized, gain-focus, since the queue
// is filled before anyone else can see the window.
WindowId ConsoleBackend::DoOpenWindow(const WindowDefinition& definition, WindowId owner) {
  const int32_t thread = CurrentThreadNumber();
  std::lock_guard<std::mutex> lock(mu_);
  auto window = std::make_unique<Window>();
  window->id = next_window_++;
  window->thread = thread;
  window->owner = owner;
  window->definition = definition;
  window->caption = definition.caption;
  const bool frame = definition.kind == WindowKind::kFrame;
  // Counts the windows open now, frames included: with two already open, the third is shifted by 2
  // * 24 = 48 in both directions.
  const int32_t offset = kCascadeStep * static_cast<int32_t>(windows_.size());
  window->placement = WindowPlacement{
      OrDefault(definition.x, frame ? 0 : offset),
      OrDefault(definition.y, frame ? 0 : offset),
      OrDefault(definition.width, frame ? kFrameWidth : kWindowWidth),
      OrDefault(definition.height, frame ? kFrameHeight : kWindowHeight),
      false,
      false,
      definition.resizable};
  if (definition.mdi_child) {
    // The loop runs through rising numbers without stopping, so the newest open frame wins; with
    // no frame open the field stays 0.
    for (const auto& [id, open] : windows_) {
      if (open->definition.kind == WindowKind::kFrame) window->frame = id;
    }
  }
  for (const ControlDefinition& control : definition.controls) {
    window->controls[control.use] =
        Control{control, !control.hidden, !control.disabled, {}, 0};
  }
  // The queue reports to activity_, whose counts tell Idle whether the program's threads are
  // waiting.
  window->queue = std::make_shared<EventQueue>(&activity_);
  Print(DrawWindow({window->id, thread, window->caption, &window->definition, window->placement}));
  RecordWindow("window_open", *window);
  Post(*window, kEventOpenWindow);
  Post(*window, kEventSized);
  // Copied first, because the move into the map leaves `window` empty.
  const WindowId id = window->id;
  windows_[id] = std::move(window);
  // Stays set from the first window on, even after all are closed; StepCommand uses it to let
  // early typed commands wait.
  window_opened_ = true;
  // Must follow the insertion, since FocusLocked looks the window up in windows_ to post its
  // event.
  FocusLocked(id);
  Wake();
  return id;
}

// The caller holds mu_ and must not use the window, or an iterator to it, afterwards. A thread
// inside WaitEvent keeps its own reference to the queue, so destroying the window does not take
// the queue from under it.
void ConsoleBackend::CloseLocked(Window& window) {
  window.queue->Close();
  RecordWindow("window_close", window);
  Print("[window #" + std::to_string(window.id) + " \"" + Windows1252ToUtf8(window.caption) +
        "\" closed]\n");
  // Number and kind are copied out because they are still needed after the erase.
  const WindowId id = window.id;
  const bool frame = window.definition.kind == WindowKind::kFrame;
  windows_.erase(id);  // `window` is gone from here on
  // When the focused window goes, the newest one left takes the focus; focus_ is cleared first, so
  // 0 remains if none is left.
  if (focus_ == id) {
    focus_ = 0;
    if (!windows_.empty()) FocusLocked(windows_.rbegin()->first);
  }
  // The other windows are only asked to close. Each goes when its own thread handles the event,
  // for example through DefaultAction.
  if (frame) {
    for (auto& [other, open] : windows_) Post(*open, kEventCloseDown);
  }
  Wake();
}

bool ConsoleBackend::CloseWindow(WindowId window) {
  std::lock_guard<std::mutex> lock(mu_);
  Window* found = Find(window);
  // Closing a window a second time counts as success: any number already given out returns true,
  // one not yet given out returns false.
  if (found == nullptr) return window > 0 && window < next_window_;
  CloseLocked(*found);
  return true;
}

bool ConsoleBackend::SetCaption(WindowId window, std::string_view caption) {
  std::lock_guard<std::mutex> lock(mu_);
  Window* found = Find(window);
  if (found == nullptr) return false;
  found->caption = std::string(caption);
  if (transcript_) {
    transcript_->Record("window_caption", JsonLine()
                                              .Number("thread", found->thread)
                                              .Number("window", window)
                                              .Text("caption", found->caption));
  }
  // A waiting command may name the window by its new caption, or be waiting for the old caption to
  // disappear.
  Wake();
  return true;
}

std::optional<WindowPlacement> ConsoleBackend::Placement(WindowId window) {
  std::lock_guard<std::mutex> lock(mu_);
  Window* found = Find(window);
  if (found == nullptr) return std::nullopt;
  return found->placement;
}

// A move made by the program is recorded in the transcript but posts no event, in contrast to the
// script's changes in ChangeWindow.
bool ConsoleBackend::SetPosition(WindowId window, int32_t x, int32_t y) {
  std::lock_guard<std::mutex> lock(mu_);
  Window* found = Find(window);
  if (found == nullptr) return false;
  found->placement.x = x;
  found->placement.y = y;
  RecordWindow("window_placement", *found);
  return true;
}

// The resizable flag does not limit this call; it restrains the resize command and tiling. Zero or
// negative sizes are refused and leave the placement as it was.
bool ConsoleBackend::SetSize(WindowId window, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(mu_);
  Window* found = Find(window);
  if (found == nullptr) return false;
  if (width <= 0 || height <= 0) {
    SetLastOsError(kOsInvalidParameter);
    return false;
  }
  found->placement.width = width;
  found->placement.height = height;
  RecordWindow("window_placement", *found);
  return true;
}

// Maximizing also ends the minimized state, whereas passing false leaves that state alone. A
// record is written only if one of the two flags really changed.
bool ConsoleBackend::SetMaximized(WindowId window, bool maximized) {
  std::lock_guard<std::mutex> lock(mu_);
  Window* found = Find(window);
  if (found == nullptr) return false;
  const WindowPlacement before = found->placement;
  found->placement.maximized = maximized;
  if (maximized) found->placement.minimized = false;
  if (found->placement.maximized != before.maximized ||
      found->placement.minimized != before.minimized) {
    RecordWindow("window_placement", *found);
  }
  return true;
}

// Leaves the maximized flag as it is, so a window minimized while maximized is maximized again
// once this is undone.
bool ConsoleBackend::SetMinimized(WindowId window, bool minimized) {
  std::lock_guard<std::mutex> lock(mu_);
  Window* found = Find(window);
  if (found == nullptr) return false;
  const bool before = found->placement.minimized;
  found->placement.minimized = minimized;
  if (minimized != before) RecordWindow("window_placement", *found);
  return true;
}

// ---- Controls -------------------------------------------------------------

bool ConsoleBackend::SetControlText(WindowId window, UseNumber control, std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  Control* found = FindControl(window, control);
  if (found == nullptr) return false;
  // Replaced in the definition itself, because commands match controls by that text and Current
  // copies it.
  found->definition.text = std::string(text);
  Wake();  // a waiting script command may now find it
  return true;
}

bool ConsoleBackend::ShowControl(WindowId window, UseNumber control, bool visible) {
  std::lock_guard<std::mutex> lock(mu_);
  Control* found = FindControl(window, control);
  if (found == nullptr) return false;
  found->visible = visible;
  Wake();  // a waiting script command may now find it
  return true;
}

bool ConsoleBackend::EnableControl(WindowId window, UseNumber control, bool enabled) {
  std::lock_guard<std::mutex> lock(mu_);
  Control* found = FindControl(window, control);
  if (found == nullptr) return false;
  found->enabled = enabled;
  Wake();  // a waiting script command may now find it
  return true;
}

bool ConsoleBackend::SetDefaultButton(WindowId window, UseNumber control) {
  std::lock_guard<std::mutex> lock(mu_);
  Control* found = FindControl(window, control);
  if (found == nullptr) return false;
  if (found->definition.kind != ControlKind::kButton) {
    SetLastOsError(kOsInvalidParameter);
    return false;
  }
  // Clears every control, the chosen one included, so the flag has to be set after the loop. The
  // lookup adds no entry, since FindControl has just found the window.
  for (auto& [use, other] : windows_[window]->controls) other.definition.default_button = false;
  found->definition.default_button = true;
  return true;
}

bool ConsoleBackend::SetImage(WindowId window, UseNumber control, std::string_view icon) {
  std::lock_guard<std::mutex> lock(mu_);
  Control* found = FindControl(window, control);
  if (found == nullptr) return false;
  if (found->definition.kind != ControlKind::kImage) {
    SetLastOsError(kOsInvalidParameter);
    return false;
  }
  found->definition.icon = std::string(icon);
  return true;
}

bool ConsoleBackend::SetListRows(WindowId window, UseNumber control, ListRows rows) {
  std::lock_guard<std::mutex> lock(mu_);
  Control* found = FindControl(window, control);
  if (found == nullptr) return false;
  if (found->definition.kind != ControlKind::kList) {
    SetLastOsError(kOsInvalidParameter);
    return false;
  }
  found->rows = FitListRows(found->definition.columns, std::move(rows));
  // The selection is kept by row number, not by content: with 5 selected, five new rows keep it
  // and three reset it to 0. No event is posted.
  if (found->selected > static_cast<int32_t>(found->rows.size())) found->selected = 0;
  Print(DrawListRows(window, control, found->rows));
  Wake();  // a waiting script command may now find it
  return true;
}

bool ConsoleBackend::SelectListRow(WindowId window, UseNumber control, int32_t row) {
  std::lock_guard<std::mutex> lock(mu_);
  Control* found = FindControl(window, control);
  if (found == nullptr) return false;
  // Rows count from 1, so the row equal to the list's size is valid, and 0 clears the selection.
  if (found->definition.kind != ControlKind::kList || row < 0 ||
      row > static_cast<int32_t>(found->rows.size())) {
    SetLastOsError(kOsInvalidParameter);
    return false;
  }
  found->selected = row;
  return true;
}

// Returns 0 when nothing is selected, but -1 when the window or control is missing or is not a
// list.
int32_t ConsoleBackend::SelectedListRow(WindowId window, UseNumber control) {
  std::lock_guard<std::mutex> lock(mu_);
  Control* found = FindControl(window, control);
  if (found == nullptr || found->definition.kind != ControlKind::kList) return -1;
  return found->selected;
}

bool ConsoleBackend::Select(WindowId window, UseNumber control) {
  std::lock_guard<std::mutex> lock(mu_);
  Window* found = Find(window);
  if (found == nullptr) return false;
  // Use number 0 names no control: it posts the completed event and leaves the focused control
  // unchanged.
  if (control == 0) {
    Post(*found, kEventCompleted);
    return true;
  }
  if (found->controls.find(control) == found->controls.end()) {
    SetLastOsError(kOsInvalidParameter);
    return false;
  }
  // This is the focused control within the window, kept apart from focus_, which names the focused
  // window.
  found->focus = control;
  Post(*found, kEventSelected, control);
  return true;
}

UseNumber ConsoleBackend::FocusedControl(WindowId window) {
  std::lock_guard<std::mutex> lock(mu_);
  Window* found = Find(window);
  return found == nullptr ? 0 : found->focus;
}

// ---- Events ---------------------------------------------------------------

std::optional<WindowEvent> ConsoleBackend::WaitEvent(WindowId window) {
  // The queue is copied out under mu_ and waited on after the lock is released; blocking with mu_
  // held would stop the console thread, which is the one that delivers the script's events.
  std::shared_ptr<EventQueue> queue;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Window* found = Find(window);
    if (found == nullptr) return std::nullopt;
    queue = found->queue;
    // The first wait shows that the thread has finished setting the window up, which is what the
    // wait-window command looks for.
    if (!found->settled) {
      found->settled = true;
      Wake();  // a script waiting for the window may go on
    }
  }
  return queue->Wait();
}

// Closes the window on the two closing events and ignores the others. A window that is already
// closed causes no failure, as CloseWindow accepts that.
void ConsoleBackend::DefaultAction(WindowId window, const WindowEvent& event) {
  if (event.code == kEventCloseWindow || event.code == kEventCloseDown) CloseWindow(window);
}

bool ConsoleBackend::PostEvent(WindowId window, const WindowEvent& event) {
  std::lock_guard<std::mutex> lock(mu_);
  Window* found = Find(window);
  if (found == nullptr) return false;
  if (!found->queue->Post(event)) {
    SetLastOsError(kOsInvalidWindowHandle);
    return false;
  }
  return true;
}

// ---- Message boxes --------------------------------------------------------

uint32_t ConsoleBackend::DoShowMessage(const MessageBoxRequest& request,
                                       const ResolvedMessageBox& box,
                                       const MessageBoxContext& context) {
  auto pending = std::make_shared<PendingBox>();
  pending->thread = CurrentThreadNumber();
  pending->request = request;
  pending->box = box;
  pending->context = context;
  std::unique_lock<std::mutex> lock(mu_);
  boxes_.push_back(pending);
  // The console thread may already have left its loop, so nobody else would answer; this thread
  // prints the box and gives the default itself.
  if (stopping_) {
    Print(DrawMessageBox(pending->thread, request, box, context.halt));
    Answer(*pending, box.default_value, "default");
  }
  Wake();
  // Waiting releases mu_ so the console thread can work. One condition serves all boxes, so each
  // thread tests its own answer when woken.
  answered_cv_.wait(lock, [&] { return pending->answer.has_value(); });
  return *pending->answer;
}

// The caller holds mu_ and the box is in boxes_. Removing it there does not destroy it, because
// the blocked DoShowMessage holds a second reference and cannot go on before mu_ is released.
void ConsoleBackend::Answer(PendingBox& box, uint32_t value, std::string_view by) {
  box.answer = value;
  std::vector<std::string> labels;
  std::vector<int64_t> values;
  std::string label;
  for (const BoxButton& button : box.box.buttons) {
    labels.push_back(button.label);
    values.push_back(button.value);
    // The label stays empty when the value belongs to none of the buttons.
    if (button.value == value) label = button.label;
  }
  if (transcript_) {
    JsonLine line;
    line.Number("thread", box.thread)
        .Text("caption", box.request.caption)
        .Text("text", box.request.text)
        .Text("icon", IconName(box.request.icon))
        .Texts("buttons", labels)
        .Numbers("button_values", values)
        .Number("default", box.box.default_value)
        .Number("style", box.request.style)
        .Number("answer", value)
        .Text("answer_label", label)
        .Text("answered_by", by);
    if (box.context.halt) line.Number("exit_code", box.context.exit_code);
    transcript_->Record(box.context.halt ? "halt" : "message_box", line);
  }
  Print("  -> " + Windows1252ToUtf8(label) + " (" + std::string(by) + ")\n");
  std::erase_if(boxes_, [&box](const auto& pending) { return pending.get() == &box; });
  answered_cv_.notify_all();
}

std::optional<uint32_t> ConsoleBackend::MatchButton(const PendingBox& box,
                                                    std::string_view typed) const {
  // Tries in turn the word "default", a position, a whole label, and the beginning of a label that
  // fits exactly one button. With the labels "retry" and "return", "ret" fits both and gives
  // nothing, while "retr" gives the first.
  const std::vector<BoxButton>& buttons = box.box.buttons;
  const std::string key = MatchKey(typed);
  if (key == "default") return box.box.default_value;
  if (const std::optional<int64_t> position = ParseNumber(key)) {
    // Positions start at 1: with three buttons "3" is the last, and "4" gives nothing. A number is
    // not tried as a label.
    if (*position >= 1 && *position <= static_cast<int64_t>(buttons.size())) {
      return buttons[static_cast<size_t>(*position - 1)].value;
    }
    return std::nullopt;
  }
  std::optional<uint32_t> prefix;
  int prefixes = 0;
  for (const BoxButton& button : buttons) {
    const std::string label = MatchKey(button.label);
    // A whole label wins even after a longer one has matched as a prefix: with "no to all" before
    // "no", typing "no" gives the second. The test for an empty key matters because an empty text
    // is a prefix of every label.
    if (!key.empty() && label == key) return button.value;
    if (!key.empty() && label.rfind(key, 0) == 0) {
      prefix = button.value;
      ++prefixes;
    }
  }
  return prefixes == 1 ? prefix : std::nullopt;
}

// ---- The console thread ---------------------------------------------------

void ConsoleBackend::ConsoleLoop() {
  // Held from here on except around poll, so the functions called from this loop need no locking
  // of their own.
  std::unique_lock<std::mutex> lock(mu_);
  if (interactive_ && input_->fd() >= 0) {
    Print("kelvardo console: type help for the commands, quit to end.\n");
  }
  while (!stopping_) {
    // True means that something was done and more may be possible at once, so the loop sleeps only
    // when no step can be taken.
    if (Step()) continue;
    Prompt();
    const int timeout = PollTimeoutMs();
    const int input_fd = input_->fd();
    // Program threads can call in while this one sleeps. A Wake that comes between here and poll
    // is not lost, because its byte stays in the pipe.
    lock.unlock();
    pollfd fds[2] = {{wake_read_, POLLIN, 0}, {input_fd, POLLIN, 0}};
    const int ready = poll(fds, input_fd >= 0 ? 2 : 1, timeout);
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      char drain[256];
      // Empties the pipe, so many wake-ups together cost one round; the state itself is examined
      // again by Step.
      while (read(wake_read_, drain, sizeof drain) > 0) {
      }
    }
    lock.lock();
    // Tests for any event, not just readable data: a hang-up or an error also needs Read, which
    // then notes the end of the input.
    if (ready > 0 && input_fd >= 0 && fds[1].revents != 0) input_->Read();
  }
  // Frees the threads still blocked in boxes; without this the destructor would wait for them
  // without end. Answer removes each box, so the loop finishes.
  while (!boxes_.empty()) {
    PendingBox& box = *boxes_.front();
    if (!box.shown) Print(DrawMessageBox(box.thread, box.request, box.box, box.context.halt));
    Answer(box, box.box.default_value, "default");
  }
}

// The editor is handed the current prompt each round, whereas without an editor the prompt is
// printed only after other output.
void ConsoleBackend::Prompt() {
  if (!interactive_ || input_->fd() < 0) return;
  if (editor_ != nullptr) {
    editor_->SetPrompt(boxes_.empty() ? "> " : "answer> ");
    return;
  }
  if (!need_prompt_) return;
  // Bypasses Print, which would set need_prompt_ again and ask for another prompt each round.
  WriteAll(options_.output_fd, boxes_.empty() ? "> " : "answer> ");
  need_prompt_ = false;
}

// Without a current command there is no deadline, and -1 sleeps until a wake-up or input.
// Otherwise the time left is kept within 0 to 60000 ms: with 90000 left, poll sleeps 60000 and the
// next round asks for the rest.
int ConsoleBackend::PollTimeoutMs() const {
  if (!command_) return -1;
  const int64_t left = command_deadline_ms_ - NowMs();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 60000));
}

// An open box comes before everything else, the oldest first, so ordinary commands do not run past
// it. False sends the loop to sleep until something changes.
bool ConsoleBackend::Step() {
  if (!boxes_.empty()) return StepBox(*boxes_.front());
  if (StepCommand()) return true;
  return StepEndOfScript();
}

// The first step only prints the box; later ones look for its answer. The box must not be used
// after Answer.
bool ConsoleBackend::StepBox(PendingBox& box) {
  if (!box.shown) {
    Print(DrawMessageBox(box.thread, box.request, box.box, box.context.halt));
    box.shown = true;
    return true;
  }
  if (interactive_) {
    const std::optional<Input::Line> line = input_->Take();
    if (!line) {
      // An open input may still bring an answer, so the box waits; once it is exhausted the
      // default is given.
      if (!input_->exhausted()) return false;
      Answer(box, box.box.default_value, "default");
      return true;
    }
    // Labels are kept in Windows-1252, so the typed UTF-8 is converted before the comparison.
    const std::string typed = Utf8ToWindows1252(Trimmed(line->text));
    if (typed.empty()) {
      Answer(box, box.box.default_value, "user");
    } else if (const std::optional<uint32_t> value = MatchButton(box, typed)) {
      Answer(box, *value, "user");
    } else {
      // A line that fits no button is run as a command and the box stays open, so the window list
      // or the help can be asked for meanwhile. Buttons are tried first and win over a command of
      // the same spelling.
      RunTyped(line->text, line->number);
    }
    return true;
  }
  // Only looks at the command without using it up. An answer for this box is consumed below; any
  // other command stays current for StepCommand after the box has received its default.
  const ConsoleCommand* next = NextCommand();
  if (next != nullptr && next->verb == ConsoleVerb::kAnswer &&
      (next->window.empty() || TextMatches(next->window, box.request.caption))) {
    const std::optional<uint32_t> value = MatchButton(box, next->entry);
    if (value) {
      Answer(box, *value, "script");
    } else {
      // A misspelt button is reported and the default given, so the script continues instead of
      // hanging on the box.
      RecordScriptError(next->line, next->source, "the box has no button \"" +
                                                      Windows1252ToUtf8(next->entry) + "\"");
      Answer(box, box.box.default_value, "default");
    }
    command_.reset();
    return true;
  }
  // The next line may still arrive and be the answer, so the default is not given yet.
  if (next == nullptr && !input_->exhausted()) return false;
  Answer(box, box.box.default_value, "default");
  return true;
}

// Runs a command typed while a box waits for its answer.
void ConsoleBackend::RunTyped(const std::string& line, int number) {
  const ParsedConsoleLine parsed = ParseConsoleLine(line, number);
  if (!parsed.error.empty()) {
    RecordScriptError(number, line, parsed.error);
    return;
  }
  if (!parsed.command) return;
  const Result result = Execute(*parsed.command);
  // There is no second try here: a command that cannot run at once is reported as an error, as it
  // is not kept in command_.
  if (result.outcome != Outcome::kDone) RecordScriptError(number, line, result.error);
}

// Returns the same command until command_ is reset, which is what lets one be retried or merely
// inspected. Lines with errors are reported and skipped; lines holding no command are skipped
// silently.
const ConsoleCommand* ConsoleBackend::NextCommand() {
  if (command_) return &*command_;
  while (const std::optional<Input::Line> line = input_->Take()) {
    ParsedConsoleLine parsed = ParseConsoleLine(line->text, line->number);
    if (!parsed.error.empty()) {
      RecordScriptError(line->number, line->text, parsed.error);
      continue;
    }
    if (!parsed.command) continue;
    command_ = std::move(parsed.command);
    // Set once, when the command is taken, so retries do not extend it. The wide type keeps the
    // product from overflowing int.
    command_deadline_ms_ = NowMs() + int64_t{wait_seconds_} * 1000;
    return &*command_;
  }
  return nullptr;
}

// Runs the current command again on each round until it is done, fails or reaches its deadline.
// This relies on Execute changing nothing when it returns kNotYet.
bool ConsoleBackend::StepCommand() {
  const ConsoleCommand* command = NextCommand();
  if (command == nullptr) return false;
  Result result = Execute(*command);
  if (result.outcome == Outcome::kNotYet) {
    // Typed at a terminal, a command says at once why it cannot run, except
    // one that waits by its nature and any typed before the program's first
    // window opened, which wait as a script's do.
    const bool waits = !interactive_ || Waits(command->verb) || !window_opened_;
    if (waits && NowMs() < command_deadline_ms_) return false;
    if (waits) result.error += " (waited " + std::to_string(wait_seconds_) + " s)";
    result.outcome = Outcome::kFailed;
  }
  // A failed command is reported and dropped, and the script goes on with the next line.
  if (result.outcome == Outcome::kFailed) {
    RecordScriptError(command->line, command->source, result.error);
  }
  command_.reset();
  return true;
}

// Acts only when no input or command is left and the program is idle, so effects of the last
// command can finish first. Windows opened in response to the close-down get theirs in a later
// round, and a round that sends nothing returns false.
bool ConsoleBackend::StepEndOfScript() {
  if (!input_->exhausted() || command_ || !Idle()) return false;
  bool sent = false;
  for (auto& [id, window] : windows_) {
    if (window->closedown_sent) continue;
    window->closedown_sent = true;
    Post(*window, kEventCloseDown);
    sent = true;
  }
  if (sent) Print("[end of input: close-down]\n");
  return sent;
}

bool ConsoleBackend::Idle() const {
  const QueueActivity::Counts counts = activity_.Read();
  // With two threads running and one blocked the program is still busy. Even with both blocked, an
  // event not yet fetched by its waiter means that work is about to begin.
  return boxes_.empty() && counts.events_for_waiters == 0 && counts.blocked_threads >= running_;
}

void ConsoleBackend::RecordScriptError(int line, std::string_view source, std::string_view error) {
  // Typed at a terminal the mistake is the line's, and the line is the one
  // just typed; in a script the line number finds it.
  Print(interactive_ ? "error: " + std::string(error) + " (type help for the commands)\n"
                     : "script error, line " + std::to_string(line) + ": " + std::string(error) +
                           "\n");
  if (!transcript_) return;
  // Command and message are UTF-8 here and are turned into the character set that the transcript's
  // texts use.
  transcript_->Record("script_error",
                      JsonLine().Number("line", line).Text("command", Utf8ToWindows1252(source))
                          .Text("error", Utf8ToWindows1252(error)));
}

// ---- Script commands ------------------------------------------------------

ConsoleBackend::Result ConsoleBackend::Execute(const ConsoleCommand& command) {
  // Runs on the console thread with mu_ held. kDone and kFailed end a command, while kNotYet lets
  // StepCommand try it again.
  switch (command.verb) {
    case ConsoleVerb::kChoose: return Choose(command);
    case ConsoleVerb::kPress: return Press(command);
    case ConsoleVerb::kSelect: return SelectRow(command);
    case ConsoleVerb::kClose:
    case ConsoleVerb::kMove:
    case ConsoleVerb::kResize:
    case ConsoleVerb::kMaximize:
    case ConsoleVerb::kMinimize:
    case ConsoleVerb::kRestore: return ChangeWindow(command);
    case ConsoleVerb::kAnswer: return {Outcome::kNotYet, "no message box is open"};
    case ConsoleVerb::kWaitWindow: {
      // The newest window that fits the reference decides; an older one that is already set up
      // does not satisfy the command while a newer one is not.
      const Window* found = FindByReference(command.window);
      if (found != nullptr && found->settled) return {Outcome::kDone, ""};
      return {Outcome::kNotYet, found != nullptr ? "window " + Windows1252ToUtf8(command.window) +
                                                       " is still being set up"
                                                 : "no window " +
                                                       Windows1252ToUtf8(command.window) + " opened"};
    }
    case ConsoleVerb::kWaitClosed:
      // Also done at once if no such window was ever opened; the command does not wait for one to
      // appear first.
      if (FindByReference(command.window) == nullptr) return {Outcome::kDone, ""};
      return {Outcome::kNotYet, "window " + Windows1252ToUtf8(command.window) + " is still open"};
    case ConsoleVerb::kWaitIdle:
      if (Idle()) return {Outcome::kDone, ""};
      return {Outcome::kNotYet, "the program did not become idle"};
    case ConsoleVerb::kTimeout:
      // Applies from the next command on, because a deadline is worked out when its command is
      // taken.
      wait_seconds_ = static_cast<int>(command.first);
      return {Outcome::kDone, ""};
    case ConsoleVerb::kCloseDown:
      // Does not set closedown_sent, so a window still open at the end of the input gets another
      // close-down then.
      for (auto& [id, window] : windows_) Post(*window, kEventCloseDown);
      return {Outcome::kDone, ""};
    case ConsoleVerb::kWindows: {
      std::string list = "[" + std::to_string(windows_.size()) + " open windows]\n";
      for (const auto& [id, window] : windows_) {
        // Drawn from the present state, since texts, visibility or enabling may have changed after
        // the window was opened.
        const WindowDefinition current = window->Current();
        list += DrawWindow({id, window->thread, window->caption, &current, window->placement});
      }
      Print(list);
      return {Outcome::kDone, ""};
    }
    case ConsoleVerb::kHelp:
      Print(std::string(ConsoleHelpText()));
      return {Outcome::kDone, ""};
    case ConsoleVerb::kQuit:
      // As the end of the input: every window gets close-down once the
      // program is idle, and nothing more is read.
      input_->End();
      Print("[quit]\n");
      return {Outcome::kDone, ""};
  }
  return {Outcome::kFailed, "unknown command"};
}

ConsoleBackend::Result ConsoleBackend::Choose(const ConsoleCommand& command) {
  const std::string& typed = command.entry;
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    Window& window = *it->second;
    // A reference stands for one window, the newest that fits; an older window with the same
    // caption is not searched.
    if (!command.window.empty() && &window != FindByReference(command.window)) continue;
    for (const Menu& menu : window.definition.menus) {
      for (const MenuItem& item : menu.items) {
        if (item.separator || !EntryMatches(typed, item.use_name, item.use, item.text)) continue;
        // An entry with a standard action is carried out by the console; any other reaches the
        // program as an accepted event with its use number.
        if (item.action != StandardAction::kNone) {
          CarryOut(window, item.action, item.use_name.empty() ? item.text : item.use_name);
        } else {
          Post(window, kEventAccepted, item.use);
        }
        return {Outcome::kDone, ""};
      }
      // The menu's own name is tried after its items. Choosing a menu without a standard action
      // succeeds and has no further effect, as nothing needs to be opened.
      if (EntryMatches(typed, menu.use_name, menu.use, menu.text)) {
        if (menu.action != StandardAction::kNone) {
          CarryOut(window, menu.action, menu.use_name.empty() ? menu.text : menu.use_name);
        }
        return {Outcome::kDone, ""};
      }
    }
  }
  return {Outcome::kNotYet, "no open window has the menu item " + Windows1252ToUtf8(typed)};
}

ConsoleBackend::Result ConsoleBackend::Press(const ConsoleCommand& command) {
  std::string why = "no open window has the button " + Windows1252ToUtf8(command.entry);
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    Window& window = *it->second;
    if (!command.window.empty() && &window != FindByReference(command.window)) continue;
    for (auto& [use, control] : window.controls) {
      const ControlDefinition& definition = control.definition;
      if (definition.kind != ControlKind::kButton ||
          !EntryMatches(command.entry, definition.use_name, use, definition.text)) {
        continue;
      }
      // A hidden or disabled button does not end the search, as another one may be usable. If none
      // is, the reason is kept for the message and a script waits for the button to become
      // available.
      if (!control.visible || !control.enabled) {
        why = "the button " + Windows1252ToUtf8(command.entry) + " is " +
              (control.visible ? "disabled" : "hidden");
        continue;
      }
      if (definition.action != StandardAction::kNone) {
        CarryOut(window, definition.action,
                 definition.use_name.empty() ? definition.text : definition.use_name);
      } else {
        Post(window, kEventAccepted, use);
      }
      return {Outcome::kDone, ""};
    }
  }
  return {Outcome::kNotYet, why};
}

ConsoleBackend::Result ConsoleBackend::SelectRow(const ConsoleCommand& command) {
  std::string why = "no open window has the list " + Windows1252ToUtf8(command.entry);
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    Window& window = *it->second;
    if (!command.window.empty() && &window != FindByReference(command.window)) continue;
    for (auto& [use, control] : window.controls) {
      if (control.definition.kind != ControlKind::kList ||
          !EntryMatches(command.entry, control.definition.use_name, use, control.definition.text)) {
        continue;
      }
      // With three rows, asking for row 4 gives kNotYet, so a script waits until SetListRows
      // brings enough rows.
      if (command.first > static_cast<int64_t>(control.rows.size())) {
        why = "the list has " + std::to_string(control.rows.size()) + " rows";
        continue;
      }
      control.selected = static_cast<int32_t>(command.first);
      // Tells the program of the user's choice; the program's own SelectListRow posts no such
      // event.
      Post(window, kEventNewSelection, use);
      return {Outcome::kDone, ""};
    }
  }
  return {Outcome::kNotYet, why};
}

ConsoleBackend::Result ConsoleBackend::ChangeWindow(const ConsoleCommand& command) {
  Window* window = FindByReference(command.window);
  if (window == nullptr) {
    return {Outcome::kNotYet,
            command.window.empty() ? "no window is open"
                                   : "no window " + Windows1252ToUtf8(command.window) + " is open"};
  }
  WindowPlacement& p = window->placement;
  switch (command.verb) {
    // Only asks for the close: the window stays open until the program, or DefaultAction on its
    // behalf, closes it.
    case ConsoleVerb::kClose: Post(*window, kEventCloseWindow); break;
    case ConsoleVerb::kMove:
      p.x = static_cast<int32_t>(command.first);
      p.y = static_cast<int32_t>(command.second);
      break;
    case ConsoleVerb::kResize:
      // Fails at once instead of waiting, because nothing changes this flag after the window is
      // opened.
      if (!p.resizable) return {Outcome::kFailed, "the window's size is fixed"};
      p.width = static_cast<int32_t>(command.first);
      p.height = static_cast<int32_t>(command.second);
      Post(*window, kEventSized);
      break;
    case ConsoleVerb::kMaximize:
      p.maximized = true;
      p.minimized = false;
      Post(*window, kEventMaximized);
      Post(*window, kEventSized);
      break;
    case ConsoleVerb::kMinimize:
      // Keeps the maximized flag, whereas the restore command below clears both flags together.
      p.minimized = true;
      Post(*window, kEventSized);
      break;
    case ConsoleVerb::kRestore:
      p.maximized = false;
      p.minimized = false;
      Post(*window, kEventRestored);
      Post(*window, kEventSized);
      break;
    default: break;
  }
  return {Outcome::kDone, ""};
}

// Performs the standard actions that the console can show and says so for the others. The entry is
// recorded before acting.
void ConsoleBackend::CarryOut(Window& window, StandardAction action, std::string_view entry) {
  if (transcript_) {
    transcript_->Record("standard_action", JsonLine()
                                               .Number("window", window.id)
                                               .Text("action", StandardActionName(action))
                                               .Text("entry", entry));
  }
  switch (action) {
    case StandardAction::kClose: Post(window, kEventCloseWindow); return;
    case StandardAction::kTile:
    case StandardAction::kCascade:
    case StandardAction::kArrangeIcons: Arrange(window, action); return;
    case StandardAction::kWindowList: {
      std::string list = "[windows]\n";
      for (const auto& [id, open] : windows_) {
        list += "  " + DrawWindowLine({id, open->thread, open->caption, &open->definition,
                                       open->placement}) + "\n";
      }
      Print(list);
      return;
    }
    case StandardAction::kHelpIndex:
    case StandardAction::kHelpSearch:
    case StandardAction::kHelpOnHelp: {
      const std::string help = ProgramHelp();
      // back() is reached only for a text that is not empty; a line end is added if the help text
      // lacks one.
      Print(help.empty() ? std::string("[help: no help is available]\n")
                         : "[help]\n" + help + (help.back() == '\n' ? "" : "\n"));
      return;
    }
    default:
      Print("[" + std::string(StandardActionName(action)) + ": not available in the console]\n");
  }
}

// Lays out the child windows shown in a frame.
void ConsoleBackend::Arrange(Window& frame, StandardAction action) {
  // Gathers children in order of opening, leaving out minimized ones. If the window holding the
  // menu is not itself a frame with children, the list stays empty and nothing happens.
  std::vector<Window*> children;
  for (auto& [id, open] : windows_) {
    if (open->frame == frame.id && !open->placement.minimized) children.push_back(open.get());
  }
  if (children.empty() || action == StandardAction::kArrangeIcons) return;
  const int32_t count = static_cast<int32_t>(children.size());
  // As near to a square as the count allows: five windows give ceil(2.24) = 3 columns and (5 + 2)
  // / 3 = 2 rows.
  const int32_t columns = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  const int32_t rows = (count + columns - 1) / columns;
  for (int32_t i = 0; i < count; ++i) {
    WindowPlacement& p = children[static_cast<size_t>(i)]->placement;
    p.maximized = false;
    // Cascading moves the windows but keeps their sizes, so it posts no sized event.
    if (action == StandardAction::kCascade) {
      p.x = kCascadeStep * i;
      p.y = kCascadeStep * i;
      continue;
    }
    // Fills row by row. In a 640 by 400 frame with five windows a cell is 213 by 200, so the fifth
    // (i = 4) lands at x = 213, y = 200.
    p.x = (i % columns) * (frame.placement.width / columns);
    p.y = (i / columns) * (frame.placement.height / rows);
    // Windows of fixed size are moved to their cell but keep their size. The lower bound of 1
    // matters in a tiny frame: width 2 over 3 columns would give 0.
    if (p.resizable) {
      p.width = std::max(1, frame.placement.width / columns);
      p.height = std::max(1, frame.placement.height / rows);
      Post(*children[static_cast<size_t>(i)], kEventSized);
    }
  }
}

}  // namespace kv::platform
