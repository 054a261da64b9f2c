// ConsoleLineEditor: line editing and history for the console back end when a
// person types at a terminal.
//
// The console reads its input only when poll says it is readable and never
// blocks in a read; an editor fits that: Read takes what the terminal has,
// edits the line on the screen, and hands over each line the user ends with
// Enter. The editor shows the prompt it was last given, and keeps the line
// being typed intact around output that the program prints meanwhile
// (BeforeOutput takes it off the screen, AfterOutput draws it again).
//
// The back end itself needs nothing but the standard library and POSIX: an
// editor comes from outside (platform/edit/ builds one on libedit) through
// ConsoleOptions; without one, lines are read as they come. All calls are
// made by the console under its lock, one at a time.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kv::platform {

class ConsoleLineEditor {
 public:
  virtual ~ConsoleLineEditor() = default;

  // Takes what the terminal has to give; appends each finished line (without
  // its newline) to *lines. False once the input has ended (Ctrl-D).
  virtual bool Read(std::deque<std::string>* lines) = 0;
  // The prompt from now on, shown at once.
  virtual void SetPrompt(std::string_view prompt) = 0;
  virtual void BeforeOutput() = 0;
  virtual void AfterOutput() = 0;
};

// Makes an editor for a terminal on input_fd, drawing on output_fd; nullptr
// when it cannot.
using ConsoleLineEditorFactory =
    std::function<std::unique_ptr<ConsoleLineEditor>(int input_fd, int output_fd)>;

}  // namespace kv::platform
