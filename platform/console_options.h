// ConsoleOptions: how the console back end is set up, and how a program's
// command line and environment choose it.
//
// The transcript file is named by "--transcript FILE" (or
// "--transcript=FILE") on the command line or, when the command line names
// none, by the environment variable KELVARDO_TRANSCRIPT; without either there
// is no transcript.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/console_line_editor.h"

namespace kv::platform {

struct ConsoleOptions {
  int input_fd = 0;                 // the script or the user's typing
  int output_fd = 1;                // the drawings
  std::string transcript_path;      // "" for no transcript
  std::optional<bool> interactive;  // default: whether input_fd is a terminal
  int wait_seconds = 10;            // how long a script command waits for its target
  // Line editing and history for a person at a terminal; none: plain lines.
  ConsoleLineEditorFactory line_editor;
};

// Takes the console's arguments out of args (the program's arguments without
// its name) into *options, then reads the environment for what the command
// line did not give. Returns "" or what is wrong (a "--transcript" without a
// file name); args keeps every other argument in order.
std::string TakeConsoleArguments(std::vector<std::string>& args, ConsoleOptions* options);

}  // namespace kv::platform
