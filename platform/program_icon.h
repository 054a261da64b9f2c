// The program's own icon, for the window system's windows.
//
// A program sets its icon once at start, as the bytes of a PNG picture; a
// graphical back end gives it to every window and box it shows (a console
// back end has no use for it). Before any icon is set there is none and the
// window system's default shows. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace kv::platform {

void SetProgramIcon(std::string_view png);
std::string ProgramIcon();

}  // namespace kv::platform
