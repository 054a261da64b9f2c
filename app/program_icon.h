// kelvardo's icon (app/icons/kelvardo.png), built into the program and
// installed beside it; every window of the graphical back end carries it
// (platform/program_icon.h).
#pragma once

#include <string_view>

namespace kv::app {

// The icon's PNG bytes.
std::string_view ProgramIconPng();

// Gives the icon to the window system.
void InstallProgramIcon();

}  // namespace kv::app
