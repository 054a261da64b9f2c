// Making the window system kelvardo runs on: the console back end, or the
// graphical one when the program was built with it.
#pragma once

#include <memory>
#include <string>

#include "app/command_line.h"
#include "platform/console_options.h"
#include "platform/window_system.h"

namespace kv::app {

// Whether this build has a graphical back end.
bool GraphicalBackendBuilt();

// The back end, or nothing with *error set when it cannot be made (a
// transcript that cannot be created, no graphical back end in this build).
// The graphical back end takes the program's command line (argc and argv as
// main() received them).
std::unique_ptr<platform::WindowSystem> CreateWindowSystem(Backend backend,
                                                           const platform::ConsoleOptions& console,
                                                           int& argc, char** argv,
                                                           std::string* error);

}  // namespace kv::app
