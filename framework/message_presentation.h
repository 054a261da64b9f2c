// Message presentation: how the error reporter puts a message in front of
// the user through the running window system, and how a fatal message ends
// the program.
//
// Boxes go to the active window system (platform/window_system.h); a box is
// only a request to it, so the calling thread waits for the answer while
// other threads go on. Without a window system nothing can be shown, and a
// box is answered with its default button. The halt ends the program with a
// non-zero exit code, so whatever started the program sees a failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::framework {

// The two standard icons the reporter uses, as icon codes.
std::string ExclamationIcon();  // FF 01 03 7F
std::string InformationIcon();  // FF 01 04 7F

// Button sets of the level actions.
inline constexpr uint32_t kButtonsOk = 1;
inline constexpr uint32_t kButtonsYesNo = 6;
inline constexpr uint32_t kButtonsOkHelp = 129;

// What follows a fatal message's text.
inline constexpr char kPressOkToEnd[] = "  Press OK to end this application";

// The exit code of a program ended by a fatal message.
inline constexpr int kFatalExitCode = 1;

// Shows a message box and returns the button pressed, or `default_button`
// when no window system is running.
uint32_t ShowMessageBox(std::string_view text, std::string_view caption, std::string_view icon,
                        uint32_t buttons, uint32_t default_button, int32_t style);

// Shows `message` in the halt box and ends the program with `exit_code`.
// Without a window system the message goes to the standard error stream.
[[noreturn]] void HaltProgram(int exit_code, std::string_view message);

// An icon given as a text, as a number: the value of a text of decimal digits
// (an optional sign first), 0 for anything else, such as an icon code.
int32_t IconNumber(std::string_view icon);

}  // namespace kv::framework
