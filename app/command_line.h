// The command line of kelvardo and the choice of its window-system back end.
//
//   kelvardo [--console | --gui] [--transcript FILE] [--database CONNINFO]
//   kelvardo --help
//
// --console and --gui force a back end; without either the graphical back end
// runs when the program has one and a display is available (DISPLAY or
// WAYLAND_DISPLAY set), else the console back end. A forced graphical back end
// that cannot start says why. --transcript (or the
// environment variable KELVARDO_TRANSCRIPT) names the console's transcript
// file. --database (or the environment variable KELVARDO_DATABASE) keeps
// STATES and PEOPLE as tables of the PostgreSQL server that the libpq
// connection string CONNINFO names, instead of .VMX files. Anything else on the command line is an error: the program then says
// what is wrong and ends with exit code 2 without touching any file.
#pragma once

#include <string>
#include <vector>

#include "platform/console_options.h"

namespace kv::app {

// The exit code for a wrong command line or a back end that cannot run.
inline constexpr int kUsageExitCode = 2;

enum class BackendRequest { kAuto, kConsole, kGraphical };
enum class Backend { kConsole, kGraphical };

struct CommandLine {
  BackendRequest backend = BackendRequest::kAuto;
  bool help = false;
  platform::ConsoleOptions console;
  std::string database;  // a connection string: the data files live on that server
  std::string error;  // "" when the command line is sound
};

// Reads the arguments (without the program's name) and the environment.
CommandLine ParseCommandLine(std::vector<std::string> args);

// What --help prints.
std::string UsageText();

struct BackendChoice {
  Backend backend = Backend::kConsole;
  std::string error;  // "" when the choice can run
};

// The back end to run for a request, given whether the program was built with
// a graphical back end and whether a display is available.
BackendChoice ChooseBackend(BackendRequest request, bool graphical_built, bool display_available);

// Whether the environment names a display.
bool DisplayAvailable();

}  // namespace kv::app
