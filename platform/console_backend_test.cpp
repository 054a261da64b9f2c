/*
 * Exercises ConsoleBackend from the outside: a test gives it a script file or a pipe as input,
 * runs a small windowed program on it, and checks the values the program got back, the printed
 * output and the JSON transcript. The fixture opens the input and output in a scratch directory
 * and builds the back end on them; the helpers above it supply a frame, a child window, a question
 * box and an event loop. Tests that read the transcript of a back end in this process destroy that
 * back end first, because destruction closes the windows and waits for the procedures, and so
 * completes the record.
 */
#include "platform/console_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fatal_hook.h"
#include "platform/icon_code.h"
#include "platform/os_error.h"
#include "platform/program_help.h"
#include "platform/test_fixtures.h"
#include "platform/transcript_test_support.h"

namespace kv::platform {
namespace {

using test_support::BooleanOf;
using test_support::EntriesOf;
using test_support::JsonObject;
using test_support::NumberOf;
using test_support::ReadTranscript;
using test_support::ReadWholeFile;
using test_support::ScratchDir;
using test_support::TextOf;
using test_support::TextsOf;
using test_support::WriteWholeFile;

// ---- A small program of the kind the framework builds -------------------

MenuItem Item(std::string text, std::string use_name,
              StandardAction action = StandardAction::kNone) {
  // An item left with kNone reaches the program as kEventAccepted carrying its use number. With
  // any standard action the window system does the work itself and the procedure sees no accepted
  // event, which the standard action test checks.
  MenuItem item;
  item.text = std::move(text);
  item.use_name = std::move(use_name);
  item.action = action;
  return item;
}

// Builds the frame used by most scripts here: File and Demos for choosing and closing, Window for
// a menu that is itself a standard action, and Help for the help text. The Window menu has no use
// name, so a script has to choose it by its text.
WindowDefinition Frame() {
  WindowDefinition frame;
  frame.caption = "Application";
  frame.kind = WindowKind::kFrame;
  Menu file{"&File", "?FILEMENU", 0, StandardAction::kNone, "", {}};
  file.items = {Item("E&xit", "?EXIT", StandardAction::kClose)};
  Menu demos{"Demos", "?DEMOS", 0, StandardAction::kNone, "", {}};
  demos.items = {Item("Ask", "?ASK"), Item("Child", "?CHILD")};
  Menu window{"&Window", "", 0, StandardAction::kWindowList, "", {}};
  window.items = {Item("T&ile", "?TILE", StandardAction::kTile),
                  Item("&Cascade", "?CASCADE", StandardAction::kCascade)};
  Menu help{"&Help", "?HELPMENU", 0, StandardAction::kNone, "", {}};
  help.items = {Item("&Contents", "?HELPINDEX", StandardAction::kHelpIndex)};
  frame.menus = {file, demos, window, help};
  // Has to run after the menus are stored in the frame, since it numbers the entries it finds
  // there.
  AssignMenuUseNumbers(frame);
  return frame;
}

// These must agree with the numbers AssignMenuUseNumbers gives. Counting down from -1 through each
// menu and then its items yields File -1, Exit -2, Demos -3, Ask -4 and Child -5, so an entry
// added before them in Frame() shifts both constants.
constexpr UseNumber kAsk = -4;
constexpr UseNumber kChild = -5;

// Builds a window whose one control is a button with a nonzero use number; OpenWindow refuses a
// control numbered 0, which the bad calls test provokes by changing this definition.
WindowDefinition ChildWindow() {
  WindowDefinition child;
  child.caption = "Child";
  child.mdi_child = true;
  ControlDefinition close;
  close.text = "&Close";
  close.use_name = "?CLOSE";
  close.use = 1;
  close.action = StandardAction::kClose;
  child.controls = {close};
  return child;
}

// Asks with Yes as the default, so a No seen by a test can only have come from the input. The
// doubled bar in the text is expected to reach the transcript unchanged.
MessageBoxRequest Question(const char* caption = "Question") {
  MessageBoxRequest request;
  request.caption = caption;
  request.text = "Line one||Line three";
  request.icon = StandardIconCode(kIconQuestion);
  request.buttons = kButtonYes | kButtonNo;
  request.default_button = kButtonYes;
  return request;
}

// An event loop the way a window procedure runs one: `handle` may end the
// loop (3) or claim an event (5); every event is noted.
std::vector<WindowEvent> RunLoop(WindowSystem& ws, WindowId window,
                                 const std::function<int(const WindowEvent&)>& handle = {}) {
  std::vector<WindowEvent> seen;
  // WaitEvent yields nothing once the window is closed, so a loop without a handler ends after the
  // default action of its last close event has closed the window.
  while (std::optional<WindowEvent> event = ws.WaitEvent(window)) {
    seen.push_back(*event);
    const int level = handle ? handle(*event) : 0;
    // Leaves before the default action, with the event already noted and the window still open; a
    // caller that ends its loop this way has to call CloseWindow itself.
    if (level == 3) break;
    if (level != 5) ws.DefaultAction(window, *event);
  }
  return seen;
}

std::vector<int32_t> Codes(const std::vector<WindowEvent>& events) {
  std::vector<int32_t> codes;
  for (const WindowEvent& event : events) codes.push_back(event.code);
  return codes;
}

// Keeps order and repeats, so comparing the result with a vector of one element also proves that
// the control was accepted exactly once.
std::vector<UseNumber> Accepted(const std::vector<WindowEvent>& events) {
  std::vector<UseNumber> controls;
  for (const WindowEvent& event : events) {
    if (event.code == kEventAccepted) controls.push_back(event.control);
  }
  return controls;
}

// The number of the entry's position in the transcript (its seq).
int64_t Seq(const JsonObject& entry) { return NumberOf(entry, "seq"); }

// Owns the scratch directory and the descriptors, where -1 means not open. Each test holds its
// back end in a local variable, so the back end is gone before TearDown closes the descriptors it
// was given.
class ConsoleBackendTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  void TearDown() override {
    if (input_fd_ >= 0) close(input_fd_);
    if (feed_fd_ >= 0) close(feed_fd_);
    if (output_fd_ >= 0) close(output_fd_);
  }

  // A back end whose input is `script`, read to its end.
  std::unique_ptr<ConsoleBackend> Backend(const std::string& script, int wait_seconds = 10) {
    // The whole script is on disk before the back end starts, so the reader meets the end of the
    // input right after the last command. That end is what closes the windows of an idle program.
    EXPECT_TRUE(WriteWholeFile(dir_.Join("script"), script));
    input_fd_ = open(dir_.Join("script").c_str(), O_RDONLY | O_CLOEXEC);
    return Make(false, wait_seconds);
  }

  // A back end whose input stays open: the test feeds it through Feed().
  std::unique_ptr<ConsoleBackend> FedBackend(bool interactive) {
    // The read end goes to the back end and the write end stays with the test. While the write end
    // is open the input does not end, so no window is closed down merely because nothing has been
    // fed yet.
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    input_fd_ = fds[0];
    feed_fd_ = fds[1];
    return Make(interactive, 10);
  }

  void Feed(const std::string& text) { test_support::WriteAll(feed_fd_, text); }
  // Closing the write end gives the back end its end of input. Resetting the field to -1 keeps
  // TearDown from closing the same descriptor number a second time.
  void EndFeed() {
    close(feed_fd_);
    feed_fd_ = -1;
  }

  // Waits until the drawings on the output show `text` n times.
  void AwaitOutput(const std::string& text, int n = 1) {
    // Polls up to 3000 times with 10 ms pauses, about 30 seconds, which is longer than the 10
    // second command timeout used by FedBackend().
    for (int i = 0; i < 3000; ++i) {
      const std::string out = ReadWholeFile(dir_.Join("out.txt"));
      int found = 0;
      // Counts from the start of the file on every pass, so n is the total since the back end was
      // made and not the number of new drawings. Waiting for a second box therefore takes n = 2.
      for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) {
        ++found;
      }
      if (found >= n) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // FAIL returns from this helper only; the test that called it is marked failed but carries on
    // with its next line.
    FAIL() << "the output never showed " << text;
  }

  // Reads the file afresh on each call, so a test sees only what has been recorded up to that
  // moment.
  std::vector<JsonObject> Transcript() const { return ReadTranscript(dir_.Join("t.jsonl")); }

  ScratchDir dir_;
  int input_fd_ = -1;
  int feed_fd_ = -1;
  int output_fd_ = -1;

 private:
  // Both makers end here. The output is truncated, so a test that builds several back ends in a
  // loop does not find an earlier case's drawings. Such tests also count on Create starting the
  // transcript anew, as they expect one message box or one window closing per case.
  std::unique_ptr<ConsoleBackend> Make(bool interactive, int wait_seconds) {
    output_fd_ = open(dir_.Join("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ConsoleOptions options;
    options.input_fd = input_fd_;
    options.output_fd = output_fd_;
    options.transcript_path = dir_.Join("t.jsonl");
    options.interactive = interactive;
    options.wait_seconds = wait_seconds;
    std::string error;
    std::unique_ptr<ConsoleBackend> backend = ConsoleBackend::Create(options, &error);
    EXPECT_NE(backend, nullptr) << error;
    return backend;
  }
};

// The frame program: "Ask" starts a procedure that asks a question.
struct AskingProgram {
  // Written by the procedure's thread and read by the test's, hence atomic. It stays 0 until the
  // box has been answered.
  std::atomic<uint32_t> answer{0};
  // The number StartProcedure returned, which the transcript must show as the thread of both the
  // procedure and its box.
  std::atomic<int32_t> procedure{0};
  std::vector<WindowEvent> frame_events;

  // Returns 7 after a normal run and -1 when the frame did not open, so a test can tell that the
  // value came all the way back through Run. The procedure refers to this object, which must
  // therefore outlive it; Run does not return before the procedures have ended.
  int Main(WindowSystem& ws) {
    const WindowId frame = ws.OpenWindow(Frame());
    if (frame == 0) return -1;
    frame_events = RunLoop(ws, frame, [&](const WindowEvent& event) {
      if (event.code == kEventAccepted && event.control == kAsk) {
        // ShowMessage blocks until the box is answered. Calling it on a procedure's own thread
        // leaves the frame's loop free to go on handling events meanwhile.
        procedure = ws.StartProcedure("AskRoutine", [&] { answer = ws.ShowMessage(Question()); },
                                      25000);
      }
      return 0;
    });
    return 7;
  }
};

// ---- Tests ----------------------------------------------------------------

// Typed at a terminal: a greeting that says how to get help; a command typed
// before the frame opened waits for it; a mistake is an error of the line,
// not a script error; quit ends the program as the end of input does.
TEST_F(ConsoleBackendTest, AtATerminalTheConsoleGreetsWaitsForTheFrameAndQuits) {
  std::unique_ptr<ConsoleBackend> ws = FedBackend(true);
  AskingProgram program;
  std::atomic<bool> open_the_frame{false};
  std::atomic<int> result{0};
  // Run blocks until the program ends, so it gets a thread of its own and the test's thread is
  // free to type. The flag it polls holds the frame back until the first command has been sent.
  std::thread runner([&] {
    result = ws->Run([&] {
      while (!open_the_frame) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return program.Main(*ws);
    });
  });
  AwaitOutput("kelvardo console: type help for the commands, quit to end.");
  Feed("choose ?ASK\n");
  // The line is read while no window is open; it waits for the frame.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  open_the_frame = true;
  AwaitOutput("+-- message box");
  // A bare button letter is enough for a person: this answers No, while Enter would have given the
  // default, Yes.
  Feed("n\n");
  Feed("frobnicate\n");
  AwaitOutput("error: unknown command \"frobnicate\" (type help for the commands)");
  // Counts as the end of the input: once the program is idle the frame gets kEventCloseDown, Main
  // returns 7 and the join below can finish.
  Feed("quit\n");
  runner.join();
  ws.reset();
  EXPECT_EQ(result.load(), 7);
  EXPECT_EQ(program.answer.load(), kButtonNo);
  const std::string out = ReadWholeFile(dir_.Join("out.txt"));
  EXPECT_EQ(out.find("script error"), std::string::npos) << out;
  const std::vector<JsonObject> errors = EntriesOf(Transcript(), "script_error");
  // Exactly one error means that the early "choose ?ASK" was held until the frame opened and was
  // not refused for want of a window.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(TextOf(errors[0], "command"), "frobnicate");
  EXPECT_EQ(EntriesOf(Transcript(), "window_close").size(), 1u) << "quit closed the frame";
}

TEST_F(ConsoleBackendTest, AChosenItemStartsAProcedureWhoseBoxTheScriptAnswers) {
  std::unique_ptr<ConsoleBackend> ws = Backend("choose ?ASK\nanswer No\n");
  AskingProgram program;
  // Taken before Run and compared below with the thread in the window_open entry, which also
  // establishes that Run calls the main code on the calling thread.
  const int32_t main_thread = CurrentThreadNumber();
  EXPECT_EQ(ws->Run([&] { return program.Main(*ws); }), 7);
  ws.reset();
  EXPECT_EQ(program.answer.load(), kButtonNo);
  EXPECT_EQ(Accepted(program.frame_events), std::vector<UseNumber>{kAsk});

  const std::vector<JsonObject> t = Transcript();
  const std::vector<JsonObject> opened = EntriesOf(t, "window_open");
  const std::vector<JsonObject> started = EntriesOf(t, "routine_start");
  const std::vector<JsonObject> boxes = EntriesOf(t, "message_box");
  const std::vector<JsonObject> ended = EntriesOf(t, "routine_end");
  const std::vector<JsonObject> closed = EntriesOf(t, "window_close");
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_EQ(started.size(), 1u);
  ASSERT_EQ(boxes.size(), 1u);
  ASSERT_EQ(ended.size(), 1u);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_TRUE(EntriesOf(t, "script_error").empty());

  EXPECT_EQ(TextOf(opened[0], "caption"), "Application");
  EXPECT_EQ(TextOf(opened[0], "kind"), "frame");
  EXPECT_EQ(NumberOf(opened[0], "thread"), main_thread);
  EXPECT_EQ(TextOf(started[0], "routine"), "AskRoutine");
  EXPECT_EQ(NumberOf(started[0], "thread"), program.procedure.load());
  EXPECT_NE(NumberOf(started[0], "thread"), main_thread);
  EXPECT_EQ(NumberOf(started[0], "parent_thread"), main_thread);
  EXPECT_EQ(NumberOf(started[0], "stack_size"), 25000);

  const JsonObject& box = boxes[0];
  EXPECT_EQ(NumberOf(box, "thread"), program.procedure.load());
  EXPECT_EQ(TextOf(box, "caption"), "Question");
  EXPECT_EQ(TextOf(box, "text"), "Line one||Line three");
  EXPECT_EQ(TextOf(box, "icon"), "question");
  EXPECT_EQ(TextsOf(box, "buttons"), (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(NumberOf(box, "default"), kButtonYes);
  EXPECT_EQ(NumberOf(box, "answer"), kButtonNo);
  EXPECT_EQ(TextOf(box, "answer_label"), "No");
  EXPECT_EQ(TextOf(box, "answered_by"), "script");

  // The order of the entries follows cause and effect: the frame opens, the choice starts the
  // procedure, its box is answered, and only then does the procedure end.
  EXPECT_LT(Seq(opened[0]), Seq(started[0]));
  EXPECT_LT(Seq(started[0]), Seq(box));
  EXPECT_LT(Seq(box), Seq(ended[0]));
  EXPECT_EQ(NumberOf(closed[0], "window"), NumberOf(opened[0], "window"));
}

TEST_F(ConsoleBackendTest, ABoxTakesTheScriptsAnswerOrElseItsDefault) {
  const struct {
    const char* script;
    // Lowered to 1 in the last case only, because its answer names a box that never comes and must
    // time out before the script can end. The case before it gets the same effect from inside the
    // script with "timeout 0".
    int wait_seconds;
    uint32_t answer;
    // Tells who answered, not which button was taken: "answer default" gives kButtonYes like the
    // cases without a usable answer, yet counts as the script's.
    const char* by;
    size_t script_errors;
  } cases[] = {
      {"choose ?ASK\nanswer No\n", 10, kButtonNo, "script", 0},
      {"choose ?ASK\nanswer n\n", 10, kButtonNo, "script", 0},
      {"choose ?ASK\nanswer 2\n", 10, kButtonNo, "script", 0},
      {"choose ?ASK\nanswer default\n", 10, kButtonYes, "script", 0},
      {"choose ?ASK\nanswer No Question\n", 10, kButtonNo, "script", 0},
      {"choose ?ASK\n", 10, kButtonYes, "default", 0},
      // A box with no such button is answered with its default.
      {"choose ?ASK\nanswer Maybe\n", 10, kButtonYes, "default", 1},
      // The next command is no answer: the box takes its default, and the
      // answer later finds no box.
      {"choose ?ASK\nwait idle\ntimeout 0\nanswer No\n", 10, kButtonYes, "default", 1},
      // An answer for another box leaves this one to its default.
      {"choose ?ASK\nanswer No Elsewhere\n", 1, kButtonYes, "default", 1},
  };
  // Each case is a fresh run of the same program. The first three name one button in different
  // ways: by label, by first letter, and by position, where 2 is No because the buttons are Yes
  // and No in that order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::unique_ptr<ConsoleBackend> ws = Backend(c.script, c.wait_seconds);
    AskingProgram program;
    EXPECT_EQ(ws->Run([&] { return program.Main(*ws); }), 7);
    ws.reset();
    EXPECT_EQ(program.answer.load(), c.answer);
    const std::vector<JsonObject> t = Transcript();
    const std::vector<JsonObject> boxes = EntriesOf(t, "message_box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(NumberOf(boxes[0], "answer"), c.answer);
    EXPECT_EQ(TextOf(boxes[0], "answered_by"), c.by);
    EXPECT_EQ(EntriesOf(t, "script_error").size(), c.script_errors);
  }
}

TEST_F(ConsoleBackendTest, StandardActionsAreCarriedOutByTheWindowSystem) {
  // Three ways to name an entry: by use name, by its text with the ampersand, and by its text with
  // the ampersand dropped and the case ignored, so "exit" finds "E&xit".
  std::unique_ptr<ConsoleBackend> ws = Backend("choose ?TILE\nchoose \"&Window\"\nchoose exit\n");
  AskingProgram program;
  EXPECT_EQ(ws->Run([&] { return program.Main(*ws); }), 7);
  ws.reset();
  // No item with a standard action reaches the procedure; Exit asked the
  // frame to close, and its default action closed it.
  EXPECT_TRUE(Accepted(program.frame_events).empty());
  // Choosing Exit does not close the frame directly. It sends kEventCloseWindow, and the loop's
  // default action then closes the window, so no later event can follow it.
  EXPECT_EQ(Codes(program.frame_events).back(), kEventCloseWindow);
  const std::vector<JsonObject> actions = EntriesOf(Transcript(), "standard_action");
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(TextOf(actions[0], "action"), "tile");
  EXPECT_EQ(TextOf(actions[0], "entry"), "?TILE");
  EXPECT_EQ(TextOf(actions[1], "action"), "window list");
  EXPECT_EQ(TextOf(actions[2], "action"), "close");
  EXPECT_EQ(TextOf(actions[2], "entry"), "?EXIT");
  EXPECT_EQ(EntriesOf(Transcript(), "window_close").size(), 1u);
}

// Runs the frame, chooses its help item with `help` as the program's help
// text, and gives back what the console printed.
std::string HelpOutput(std::unique_ptr<ConsoleBackend> ws,
                       const std::string& help, const std::string& out_path) {
  // The help text belongs to the process and not to the back end. It is set before the run that
  // prints it and replaced afterwards, so that one test's text does not show up in the next.
  SetProgramHelp(help);
  AskingProgram program;
  EXPECT_EQ(ws->Run([&] { return program.Main(*ws); }), 7);
  ws.reset();
  SetProgramHelp("");
  return ReadWholeFile(out_path);
}

TEST_F(ConsoleBackendTest, HelpItemsPrintTheProgramsHelpText) {
  const std::string out = HelpOutput(Backend("choose ?HELPINDEX\nchoose exit\n"),
                                     "How to use this program\nChoose a command.", dir_.Join("out.txt"));
  EXPECT_NE(out.find("[help]\nHow to use this program\nChoose a command.\n"), std::string::npos);
  EXPECT_EQ(out.find("not available in the console"), std::string::npos);
}

TEST_F(ConsoleBackendTest, HelpItemsWithoutAHelpTextSaySo) {
  const std::string out =
      HelpOutput(Backend("choose ?HELPINDEX\nchoose exit\n"), "", dir_.Join("out.txt"));
  EXPECT_NE(out.find("[help: no help is available]"), std::string::npos);
}

TEST_F(ConsoleBackendTest, WindowsOpenWithTheirEventsAndTheFrameClosesTheRestDown) {
  // The wait in the middle keeps Exit from being chosen before the child is open and has come to
  // wait for its events; otherwise the frame could close before the child had received its opening
  // events.
  std::unique_ptr<ConsoleBackend> ws =
      Backend("choose ?CHILD\nwait window Child\nchoose ?EXIT\n");
  std::vector<WindowEvent> frame_events;
  // Filled by the child procedure's thread without a lock. Reading it after Run is sound because
  // Run waits for that procedure to end.
  std::vector<WindowEvent> child_events;
  std::atomic<bool> child_done{false};
  const int result = ws->Run([&] {
    const WindowId frame = ws->OpenWindow(Frame());
    frame_events = RunLoop(*ws, frame, [&](const WindowEvent& event) {
      if (event.code == kEventAccepted && event.control == kChild) {
        ws->StartProcedure("ChildProcedure", [&] {
          const WindowId child = ws->OpenWindow(ChildWindow());
          child_events = RunLoop(*ws, child);
          // Set as the procedure's last act, so finding it true right after Run shows that Run
          // waited for the procedure and not just for the main code.
          child_done = true;
        }, 25000);
      }
      return 0;
    });
    return 0;
  });
  // Run came back only after the child's procedure had ended.
  EXPECT_TRUE(child_done.load());
  EXPECT_EQ(result, 0);
  ws.reset();

  const std::vector<int32_t> opening = {kEventOpenWindow, kEventSized, kEventGainFocus};
  const std::vector<int32_t> frame_codes = Codes(frame_events);
  const std::vector<int32_t> child_codes = Codes(child_events);
  ASSERT_GE(frame_codes.size(), 3u);
  ASSERT_GE(child_codes.size(), 3u);
  EXPECT_EQ(std::vector<int32_t>(frame_codes.begin(), frame_codes.begin() + 3), opening);
  EXPECT_EQ(std::vector<int32_t>(child_codes.begin(), child_codes.begin() + 3), opening);
  // The frame lost the focus to the child, and Exit asked it to close.
  EXPECT_NE(std::find(frame_codes.begin(), frame_codes.end(), kEventLoseFocus), frame_codes.end());
  EXPECT_EQ(frame_codes.back(), kEventCloseWindow);
  // The child was closed down with the frame.
  EXPECT_EQ(child_codes.back(), kEventCloseDown);

  const std::vector<JsonObject> t = Transcript();
  const std::vector<JsonObject> closed = EntriesOf(t, "window_close");
  ASSERT_EQ(closed.size(), 2u);
  // The frame's entry comes first: it closes through its own loop, and the child follows only when
  // its thread handles the kEventCloseDown it was sent.
  EXPECT_EQ(TextOf(closed[0], "caption"), "Application");
  EXPECT_EQ(TextOf(closed[1], "caption"), "Child");
  const std::vector<JsonObject> opened = EntriesOf(t, "window_open");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(BooleanOf(opened[1], "mdi_child"), true);
  EXPECT_NE(NumberOf(opened[1], "thread"), NumberOf(opened[0], "thread"));
}

// A thread that runs a dialog's loop inside a handler of its own window leaves
// that window's events waiting; the program is idle all the same, and the end
// of the script closes both down.
TEST_F(ConsoleBackendTest, TheEndOfTheScriptClosesDownANestedDialog) {
  std::unique_ptr<ConsoleBackend> ws = Backend("wait window Error\n");
  std::vector<int32_t> dialog_codes;
  std::vector<int32_t> outer_codes;
  ws->Run([&] {
    const WindowId outer = ws->OpenWindow(ChildWindow());
    outer_codes = Codes(RunLoop(*ws, outer, [&](const WindowEvent& event) {
      // The inner loop runs while the outer window's first event is still being handled. The outer
      // loop gets to its remaining events only after the dialog has been closed down, and the last
      // of them must be its own kEventCloseDown.
      if (event.code == kEventOpenWindow) {
        WindowDefinition dialog = ChildWindow();
        dialog.caption = "Error";
        const WindowId nested = ws->OpenWindow(dialog);
        dialog_codes = Codes(RunLoop(*ws, nested));
      }
      return 0;
    }));
    return 0;
  });
  ws.reset();
  ASSERT_FALSE(dialog_codes.empty());
  EXPECT_EQ(dialog_codes.back(), kEventCloseDown);
  ASSERT_FALSE(outer_codes.empty());
  EXPECT_EQ(outer_codes.back(), kEventCloseDown);
  EXPECT_EQ(EntriesOf(Transcript(), "window_close").size(), 2u);
}

TEST_F(ConsoleBackendTest, TheScriptMovesResizesAndMaximisesWindows) {
  // A move sends the program no event, so the first case sees only the kEventSized of its resize.
  // In the third, minimizing gives kEventSized, and restoring gives kEventRestored followed by
  // kEventSized. Maximizing leaves the stored 640 by 400 size as it was.
  const struct {
    const char* script;
    bool resizable;
    WindowPlacement placement;  // as the window closes
    std::vector<int32_t> events;  // after the opening ones, before close-down
    size_t script_errors;
  } cases[] = {
      {"move Application 30 40\nresize Application 500 300\n", true,
       {30, 40, 500, 300, false, false, true}, {kEventSized}, 0},
      {"maximize Application\n", true, {0, 0, 640, 400, true, false, true},
       {kEventMaximized, kEventSized}, 0},
      {"minimize #1\nrestore #1\n", true, {0, 0, 640, 400, false, false, true},
       {kEventSized, kEventRestored, kEventSized}, 0},
      {"resize Application 500 300\n", false, {0, 0, 640, 400, false, false, false}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // The added wait lets the program finish handling the changes before the script ends.
    std::unique_ptr<ConsoleBackend> ws = Backend(std::string(c.script) + "wait idle\n");
    std::optional<WindowPlacement> at_close;
    std::vector<int32_t> codes;
    ws->Run([&] {
      WindowDefinition frame = Frame();
      frame.resizable = c.resizable;
      const WindowId window = ws->OpenWindow(frame);
      codes = Codes(RunLoop(*ws, window, [&](const WindowEvent& event) {
        // Read inside the handler because the default action closes the window next, and Placement
        // gives nothing for a closed window.
        if (event.code == kEventCloseDown) at_close = ws->Placement(window);
        return 0;
      }));
      return 0;
    });
    ws.reset();
    ASSERT_TRUE(at_close);
    EXPECT_EQ(at_close->x, c.placement.x);
    EXPECT_EQ(at_close->y, c.placement.y);
    EXPECT_EQ(at_close->width, c.placement.width);
    EXPECT_EQ(at_close->height, c.placement.height);
    EXPECT_EQ(at_close->maximized, c.placement.maximized);
    EXPECT_EQ(at_close->minimized, c.placement.minimized);
    EXPECT_EQ(at_close->resizable, c.placement.resizable);
    ASSERT_GE(codes.size(), 4u);
    // Strips the three opening events and the final close-down. For the maximize case the codes
    // are open, sized, gain focus, maximized, sized, close down, which leaves maximized and sized.
    EXPECT_EQ(std::vector<int32_t>(codes.begin() + 3, codes.end() - 1), c.events);
    EXPECT_EQ(codes.back(), kEventCloseDown);
    const std::vector<JsonObject> t = Transcript();
    EXPECT_EQ(EntriesOf(t, "script_error").size(), c.script_errors);
    const std::vector<JsonObject> closed = EntriesOf(t, "window_close");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(NumberOf(closed[0], "x"), c.placement.x);
    EXPECT_EQ(NumberOf(closed[0], "width"), c.placement.width);
    EXPECT_EQ(BooleanOf(closed[0], "maximized"), c.placement.maximized);
  }
}

TEST_F(ConsoleBackendTest, TheProgramSetsPropertiesAndBadCallsFail) {
  // The pipe keeps the input open, so the end of a script cannot close the window between these
  // direct calls, which are made without Run.
  std::unique_ptr<ConsoleBackend> ws = FedBackend(false);
  const WindowId window = ws->OpenWindow(ChildWindow());
  ASSERT_NE(window, 0);
  EXPECT_TRUE(ws->SetPosition(window, -5, 12));
  EXPECT_TRUE(ws->SetSize(window, 321, 123));
  EXPECT_TRUE(ws->SetMinimized(window, true));
  std::optional<WindowPlacement> p = ws->Placement(window);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, -5);
  EXPECT_EQ(p->y, 12);
  EXPECT_EQ(p->width, 321);
  EXPECT_EQ(p->height, 123);
  EXPECT_TRUE(p->minimized);
  EXPECT_TRUE(ws->SetMaximized(window, true));
  p = ws->Placement(window);
  EXPECT_TRUE(p->maximized);
  // The window was minimized a few lines above; maximizing it has to clear that state, since the
  // two exclude each other here.
  EXPECT_FALSE(p->minimized);

  // Cleared before each call that should fail, so that a code left over from an earlier failure
  // cannot satisfy the check.
  SetLastOsError(0);
  EXPECT_FALSE(ws->SetSize(window, 0, 10));
  EXPECT_EQ(GetLastOsError(), kOsInvalidParameter);
  SetLastOsError(0);
  EXPECT_FALSE(ws->SetControlText(window, 99, "x"));
  EXPECT_EQ(GetLastOsError(), kOsInvalidParameter);
  // Control 1 exists but is a button, and a control that is no list reports -1 as its selected
  // row.
  EXPECT_EQ(ws->SelectedListRow(window, 1), -1);

  WindowDefinition broken = ChildWindow();
  broken.controls[0].use = 0;
  SetLastOsError(0);
  EXPECT_EQ(ws->OpenWindow(broken), 0);
  EXPECT_EQ(GetLastOsError(), kOsInvalidParameter);

  EXPECT_TRUE(ws->CloseWindow(window));
  // Closing again succeeds, whereas posting to the closed window or asking for its placement
  // fails, and so does closing a number that was never given out.
  EXPECT_TRUE(ws->CloseWindow(window));  // closed already
  EXPECT_FALSE(ws->WaitEvent(window).has_value());
  SetLastOsError(0);
  EXPECT_FALSE(ws->PostEvent(window, WindowEvent{kEventAccepted, 1}));
  EXPECT_EQ(GetLastOsError(), kOsInvalidWindowHandle);
  SetLastOsError(0);
  EXPECT_FALSE(ws->Placement(window));
  EXPECT_EQ(GetLastOsError(), kOsInvalidWindowHandle);
  SetLastOsError(0);
  EXPECT_FALSE(ws->CloseWindow(window + 100));
  EXPECT_EQ(GetLastOsError(), kOsInvalidWindowHandle);
  ws.reset();
  const std::vector<JsonObject> t = Transcript();
  // The refused definition must leave no window_open entry, and the second CloseWindow no second
  // window_close.
  EXPECT_EQ(EntriesOf(t, "window_open").size(), 1u);
  EXPECT_EQ(EntriesOf(t, "window_close").size(), 1u);
}

TEST_F(ConsoleBackendTest, PressWaitsUntilTheButtonIsShown) {
  // The command can be read before any button is called Yes. It has to wait until the handler
  // below has changed the text and shown the control.
  std::unique_ptr<ConsoleBackend> ws = Backend("press &Yes\n");
  WindowDefinition dialog;
  dialog.caption = "Error";
  ControlDefinition hidden;
  hidden.text = "Button 7";
  hidden.use_name = "?BUTTON7";
  hidden.use = 106;
  hidden.hidden = true;
  dialog.controls = {hidden};
  std::vector<WindowEvent> events;
  ws->Run([&] {
    const WindowId window = ws->OpenWindow(dialog);
    events = RunLoop(*ws, window, [&](const WindowEvent& event) {
      if (event.code == kEventOpenWindow) {
        ws->SetControlText(window, 106, "&Yes");
        ws->SetDefaultButton(window, 106);
        ws->ShowControl(window, 106, true);
      }
      // Ends the loop as soon as the press arrives, which leaves the dialog open and makes the
      // explicit CloseWindow below necessary.
      return event.code == kEventAccepted ? 3 : 0;
    });
    ws->CloseWindow(window);
    return 0;
  });
  ws.reset();
  EXPECT_EQ(Accepted(events), std::vector<UseNumber>{106});
  EXPECT_TRUE(EntriesOf(Transcript(), "script_error").empty());
}

TEST_F(ConsoleBackendTest, AListTakesItsRowsAndTheScriptSelectsOne) {
  // The program fills and selects the list while handling the window's first
  // event; the script waits until it has done so before it selects.
  std::unique_ptr<ConsoleBackend> ws = Backend("wait window Error\nwait idle\nselect ?LIST 2\n");
  WindowDefinition dialog;
  dialog.caption = "Error";
  ControlDefinition list;
  list.kind = ControlKind::kList;
  list.use_name = "?LIST";
  list.use = 2;
  list.columns = {{"Message", 217, 255}, {"Category", 42, 255}};
  dialog.controls = {list};
  // Starts at -2 because -1 is a possible result of SelectedListRow; an untouched variable can
  // thus be told from a failed call.
  int32_t selected = -2;
  std::vector<WindowEvent> events;
  ws->Run([&] {
    const WindowId window = ws->OpenWindow(dialog);
    events = RunLoop(*ws, window, [&](const WindowEvent& event) {
      if (event.code == kEventOpenWindow) {
        ws->SetListRows(window, 2, {{"first", "A"}, {"second", "B"}, {"third", "C"}});
        // The program's own selection must not send kEventNewSelection: if it did, the handler
        // would stop the loop with row 3 before the script's row 2 arrived.
        ws->SelectListRow(window, 2, 3);
      }
      if (event.code != kEventNewSelection) return 0;
      selected = ws->SelectedListRow(window, 2);
      return 3;
    });
    SetLastOsError(0);
    // Rows count from 1, so with three rows set 3 is the last valid one and 4 is refused.
    EXPECT_FALSE(ws->SelectListRow(window, 2, 4));
    EXPECT_EQ(GetLastOsError(), kOsInvalidParameter);
    ws->CloseWindow(window);
    return 0;
  });
  ws.reset();
  EXPECT_EQ(selected, 2);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().code, kEventNewSelection);
  EXPECT_EQ(events.back().control, 2);
}

TEST_F(ConsoleBackendTest, BoxesOfManyThreadsAreAnsweredOneByOne) {
  std::unique_ptr<ConsoleBackend> ws =
      Backend("answer No Box\nanswer No Box\nanswer No Box\nanswer No Box\n");
  std::mutex mu;
  std::set<int32_t> procedures;
  std::atomic<int> noes{0};
  ws->Run([&] {
    for (int i = 0; i < 4; ++i) {
      const int32_t number = ws->StartProcedure("Asker", [&] {
        if (ws->ShowMessage(Question("Box")) == kButtonNo) ++noes;
      }, 25000);
      std::lock_guard<std::mutex> lock(mu);
      procedures.insert(number);
    }
    // The main code returns while the boxes may still be open; Run stays until all four procedures
    // have their answers and have ended.
    return 0;
  });
  ws.reset();
  EXPECT_EQ(noes.load(), 4);
  std::set<int32_t> asked;
  for (const JsonObject& box : EntriesOf(Transcript(), "message_box")) {
    EXPECT_EQ(TextOf(box, "answered_by"), "script");
    asked.insert(static_cast<int32_t>(NumberOf(box, "thread")));
  }
  // The order in which the threads get their boxes is not fixed, so the numbers are compared as
  // sets. Together with the count of four No answers this shows that no thread was passed over.
  EXPECT_EQ(asked, procedures);
}

TEST_F(ConsoleBackendTest, ATypingUserAnswersBoxesAndGetsErrorsAtOnce) {
  std::unique_ptr<ConsoleBackend> ws = FedBackend(true);
  std::vector<uint32_t> answers;
  std::thread program([&] {
    ws->Run([&] {
      MessageBoxRequest request = Question();
      request.buttons = kButtonYes | kButtonNo | kButtonCancel;
      // Cancel as the default differs from the No typed for the first box, so the two answers show
      // which line went to which box.
      request.default_button = kButtonCancel;
      answers.push_back(ws->ShowMessage(request));
      answers.push_back(ws->ShowMessage(request));
      return 0;
    });
  });
  AwaitOutput("+-- message box");
  Feed("choose ?NOWHERE\n");
  Feed("n\n");
  // The empty line is sent only once the second box has been drawn, so that it is taken as Enter
  // for that box.
  AwaitOutput("+-- message box", 2);
  Feed("\n");
  program.join();
  EndFeed();
  ws.reset();
  EXPECT_EQ(answers, (std::vector<uint32_t>{kButtonNo, kButtonCancel}));
  const std::vector<JsonObject> t = Transcript();
  const std::vector<JsonObject> boxes = EntriesOf(t, "message_box");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(TextOf(boxes[0], "answered_by"), "user");
  EXPECT_EQ(TextOf(boxes[1], "answered_by"), "user");
  const std::vector<JsonObject> errors = EntriesOf(t, "script_error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(TextOf(errors[0], "command"), "choose ?NOWHERE");
  // The box was drawn before the bad command was typed, yet its entry comes later, because a box
  // is recorded with its answer. The failed command did not use the box up.
  EXPECT_LT(Seq(errors[0]), Seq(boxes[0]));
}

TEST_F(ConsoleBackendTest, DestroyingTheBackEndAnswersOpenBoxesAndWaitsForProcedures) {
  std::unique_ptr<ConsoleBackend> ws = FedBackend(false);
  std::atomic<uint32_t> answer{0};
  std::atomic<bool> ended{false};
  ws->StartProcedure("Waiting", [&] {
    answer = ws->ShowMessage(Question());
    ended = true;
  }, 25000);
  // Without this wait the back end might be destroyed before the box is open, and the test would
  // no longer cover a box that is pending at that moment.
  AwaitOutput("+-- message box");
  ws.reset();
  // Checked right after the reset with no other synchronisation: the destructor itself has to
  // release the blocked ShowMessage and wait for the procedure.
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(answer.load(), kButtonYes);
  const std::vector<JsonObject> t = Transcript();
  ASSERT_EQ(EntriesOf(t, "message_box").size(), 1u);
  EXPECT_EQ(TextOf(EntriesOf(t, "message_box")[0], "answered_by"), "default");
  EXPECT_EQ(EntriesOf(t, "routine_end").size(), 1u);
}

TEST_F(ConsoleBackendTest, CaptionsAndCursorsAreRecorded) {
  std::unique_ptr<ConsoleBackend> ws = Backend("");
  int32_t thread = 0;
  ws->Run([&] {
    const WindowId window = ws->OpenWindow(ChildWindow());
    ws->SetCaption(window, "Errors History");
    ws->SetWaitCursor(true);
    ws->SetWaitCursor(false);
    thread = CurrentThreadNumber();
    RunLoop(*ws, window);
    return 0;
  });
  ws.reset();
  const std::vector<JsonObject> t = Transcript();
  const std::vector<JsonObject> captions = EntriesOf(t, "window_caption");
  ASSERT_EQ(captions.size(), 1u);
  EXPECT_EQ(TextOf(captions[0], "caption"), "Errors History");
  const std::vector<JsonObject> closed = EntriesOf(t, "window_close");
  ASSERT_EQ(closed.size(), 1u);
  // The closing entry carries the caption in force at that time, not the "Child" the window was
  // opened with.
  EXPECT_EQ(TextOf(closed[0], "caption"), "Errors History");
  const std::vector<JsonObject> cursors = EntriesOf(t, "cursor");
  ASSERT_EQ(cursors.size(), 2u);
  EXPECT_EQ(TextOf(cursors[0], "cursor"), "wait");
  EXPECT_EQ(TextOf(cursors[1], "cursor"), "normal");
  EXPECT_EQ(NumberOf(cursors[0], "thread"), thread);
}

TEST_F(ConsoleBackendTest, FatalMessagesGoToTheActiveBackEndsBox) {
  std::unique_ptr<ConsoleBackend> ws = Backend("");
  // A back end is the active one only while Run is executing, so merely creating it does not route
  // fatal messages to it.
  EXPECT_EQ(ActiveWindowSystem(), nullptr);
  WindowSystem* active_in_run = nullptr;
  ws->Run([&] {
    active_in_run = ActiveWindowSystem();
    ShowFatalMessage("Runtime Error", "Something|failed");
    return 0;
  });
  EXPECT_EQ(active_in_run, ws.get());
  EXPECT_EQ(ActiveWindowSystem(), nullptr);
  // With no active back end the message goes elsewhere (standard error).
  testing::internal::CaptureStderr();
  ShowFatalMessage("Later", "not boxed");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not boxed"), std::string::npos);
  ws.reset();
  const std::vector<JsonObject> boxes = EntriesOf(Transcript(), "message_box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(TextOf(boxes[0], "caption"), "Runtime Error");
  EXPECT_EQ(TextOf(boxes[0], "text"), "Something|failed");
  EXPECT_EQ(TextOf(boxes[0], "icon"), "error");
  EXPECT_EQ(TextsOf(boxes[0], "buttons"), std::vector<std::string>{"Ok"});
}

TEST_F(ConsoleBackendTest, HaltShowsItsBoxAndEndsTheProgram) {
  const std::string script = dir_.Join("script");
  ASSERT_TRUE(WriteWholeFile(script, ""));
  // The statement runs in a child process, since Halt ends the process it is called in. The parent
  // can still check the record afterwards because the transcript is a file both can reach. Code 99
  // marks a failed Create, which must not pass for the expected 3.
  EXPECT_EXIT(
      {
        ConsoleOptions options;
        options.input_fd = open(script.c_str(), O_RDONLY | O_CLOEXEC);
        options.output_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        options.transcript_path = dir_.Join("t.jsonl");
        options.interactive = false;
        std::string error;
        std::unique_ptr<ConsoleBackend> ws = ConsoleBackend::Create(options, &error);
        if (ws == nullptr) std::exit(99);
        ws->Halt(3, "Duplicate Key Error");
      },
      testing::ExitedWithCode(3), "");
  // A halt box is recorded under its own kind with the exit code, and not as a message_box entry.
  const std::vector<JsonObject> halts = EntriesOf(Transcript(), "halt");
  ASSERT_EQ(halts.size(), 1u);
  EXPECT_EQ(TextOf(halts[0], "caption"), "Halt");
  EXPECT_EQ(TextOf(halts[0], "text"), "Duplicate Key Error");
  EXPECT_EQ(NumberOf(halts[0], "exit_code"), 3);
  EXPECT_EQ(TextOf(halts[0], "answered_by"), "default");
}

TEST_F(ConsoleBackendTest, TheTranscriptOfAnOpenFailureIsReported) {
  ConsoleOptions options;
  options.input_fd = -1;
  // The parent directory does not exist, so the file cannot be created; Create must then return
  // null and name the file in its error text.
  options.transcript_path = dir_.Join("no/such/dir/t.jsonl");
  std::string error;
  EXPECT_EQ(ConsoleBackend::Create(options, &error), nullptr);
  EXPECT_NE(error.find("t.jsonl"), std::string::npos);
}

}  // namespace
}  // namespace kv::platform
