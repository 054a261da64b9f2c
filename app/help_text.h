// The user help of kelvardo (docs/kelvardo-help.md), built into the program:
// what each command demonstrates and what the user sees. The Help menu shows
// it through the window system (platform/program_help.h).
#pragma once

#include <string_view>

namespace kv::app {

std::string_view HelpText();

// Gives the help text to the window system's help actions.
void InstallHelpText();

}  // namespace kv::app
