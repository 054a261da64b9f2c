// The console back end's script language: one command per line, read from
// standard input (docs/console.md describes it for users).
//
// A line is a verb and its arguments, separated by blanks; an argument with
// blanks is written in double quotes, in which \" is a quote and \\ a
// backslash. Blank lines and lines starting with "#" are no commands. Verbs
// and keywords are not case-sensitive. Texts are typed in UTF-8 and compared
// with the program's texts in its own character set.
//
// Names a command takes:
//   entry    a menu, menu item or control: "?USENAME", a use-number ("-5"),
//            or its text ("Forced Error", "E&xit" or "exit");
//   window   "#N" for window number N, or its caption;
//   button   a box's button: its label ("Yes", "y"), its position from the
//            left ("1"), or "default".
// Texts match without regard to case, "&" shortcut marks and runs of blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_event.h"

namespace kv::platform {

enum class ConsoleVerb : uint8_t {
  kChoose,      // choose ENTRY [in WINDOW]       a menu item
  kPress,       // press ENTRY [in WINDOW]        a button
  kSelect,      // select ENTRY ROW [in WINDOW]   a row of a list
  kClose,       // close [WINDOW]                 as the user closes a window
  kMove,        // move WINDOW X Y
  kResize,      // resize WINDOW WIDTH HEIGHT
  kMaximize,    // maximize WINDOW
  kMinimize,    // minimize WINDOW
  kRestore,     // restore WINDOW
  kAnswer,      // answer BUTTON [CAPTION]        the oldest open message box
  kWaitWindow,  // wait window WINDOW
  kWaitClosed,  // wait closed WINDOW
  kWaitIdle,    // wait idle
  kTimeout,     // timeout SECONDS
  kCloseDown,   // closedown                      every window gets close-down
  kWindows,     // windows                        lists the open windows
  kHelp,        // help
  kQuit,        // quit | exit                    close-down, and no more input
};

struct ConsoleCommand {
  ConsoleVerb verb = ConsoleVerb::kHelp;
  std::string entry;   // the entry or button, in Windows-1252
  std::string window;  // the window (answer: the box's caption); "" for none
  int64_t first = 0;   // X, WIDTH, ROW or SECONDS
  int64_t second = 0;  // Y, HEIGHT
  int line = 0;        // line number in the script, from 1
  std::string source;  // the line as typed
};

struct ParsedConsoleLine {
  std::optional<ConsoleCommand> command;  // nothing for a blank line or comment
  std::string error;                      // not empty when the line is wrong
};

ParsedConsoleLine ParseConsoleLine(std::string_view utf8_line, int line_number);

// Whether a typed text names the program's text (see above).
bool TextMatches(std::string_view typed, std::string_view text);

// The form in which typed and program texts are compared: lower case, without
// shortcut marks, blanks collapsed to one and trimmed.
std::string MatchKey(std::string_view text);

// Whether a typed entry name names the entry with this use name, use-number
// and text.
bool EntryMatches(std::string_view typed, std::string_view use_name, UseNumber use,
                  std::string_view text);

// The window number of a "#N" reference, or nothing for a caption.
std::optional<int32_t> WindowNumberReference(std::string_view typed);

// The help text: one line per command.
std::string_view ConsoleHelpText();

}  // namespace kv::platform
