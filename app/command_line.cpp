/*
 * Turns the arguments and the environment into one CommandLine value, and settles separately which
 * back end runs. Parsing stops at the first mistake and reports it in the error field, so a caller
 * must look there before using the other fields, which keep whatever was read up to then. Parsing
 * records only the back end asked for; ChooseBackend weighs that request against two facts handed
 * to it and reads no environment itself, while DisplayAvailable can supply the second fact.
 */
#include "app/command_line.h"

#include <cstdlib>

namespace kv::app {

CommandLine ParseCommandLine(std::vector<std::string> args) {
  CommandLine line;
  // The console's own options have to come out of args first: the loop below knows nothing of
  // --transcript and would reject it as unknown.
  line.error = platform::TakeConsoleArguments(args, &line.console);
  if (!line.error.empty()) return line;
  bool console = false;
  bool graphical = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The prefix test includes the equals sign, so "--databasex" is not taken for this option and
    // ends as an unknown argument.
    if (arg == "--database" || arg.rfind("--database=", 0) == 0) {
      if (arg == "--database" && i + 1 >= args.size()) {
        line.error = "--database needs a connection string";
        return line;
      }
      // The separate form consumes the next argument whatever it looks like, even one starting
      // with dashes. The joined form drops the 11 characters of "--database=", so
      // "--database=host=a" gives "host=a". A repeated option replaces the earlier value.
      line.database = arg == "--database" ? args[++i] : arg.substr(11);
      if (line.database.empty()) {
        line.error = "--database needs a connection string";
        return line;
      }
    } else if (arg == "--console") {
      console = true;
    } else if (arg == "--gui") {
      graphical = true;
    } else if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else {
      line.error = "unknown argument \"" + arg + "\" (try --help)";
      return line;
    }
  }
  // Checked after the loop, so the order of the two does not matter and repeating one of them is
  // harmless.
  if (console && graphical) {
    line.error = "--console and --gui cannot be given together";
    return line;
  }
  // An empty value given as an option has already returned with an error, so empty here means the
  // option was absent. An empty variable is no error and leaves the database unset.
  if (line.database.empty()) {
    const char* database = std::getenv("KELVARDO_DATABASE");
    if (database != nullptr) line.database = database;
  }
  if (console) line.backend = BackendRequest::kConsole;
  if (graphical) line.backend = BackendRequest::kGraphical;
  return line;
}

std::string UsageText() {
  return "Usage: kelvardo [--console | --gui] [--transcript FILE] [--database CONNINFO]\n"
         "       kelvardo --help\n"
         "\n"
         "kelvardo shows how a failed insert reaches its user. It keeps the data\n"
         "files STATES.VMX and PEOPLE.VMX, the settings file kelvardo.INI and the\n"
         "error log QVLError.Log in the current directory, and opens a frame\n"
         "window whose Demos and Tries menus run the demonstrations.\n"
         "\n"
         "Options:\n"
         "  --console          run in this terminal (menus and message boxes as\n"
         "                     text, commands typed or read from standard input;\n"
         "                     see docs/console.md)\n"
         "  --gui              run in the graphical window system\n"
         "  --transcript FILE  write every window and message box of the console\n"
         "                     as JSON lines to FILE (also: KELVARDO_TRANSCRIPT)\n"
         "  --database CONNINFO  keep STATES and PEOPLE as tables of the PostgreSQL\n"
         "                     server this libpq connection string names (also:\n"
         "                     KELVARDO_DATABASE; see docs/postgres.md)\n"
         "  --help, -h         print this text\n"
         "\n"
         "Without --console or --gui the graphical back end runs when a display is\n"
         "available and the program has one, and the console back end otherwise.\n"
         "The Help menu shows what each command demonstrates.\n";
}

BackendChoice ChooseBackend(BackendRequest request, bool graphical_built, bool display_available) {
  BackendChoice choice;
  switch (request) {
    case BackendRequest::kConsole:
      choice.backend = Backend::kConsole;
      break;
    case BackendRequest::kGraphical:
      choice.backend = Backend::kGraphical;
      // The backend stays kGraphical beside the error; the choice does not fall back to the
      // console.
      if (!graphical_built) {
        choice.error =
            "this kelvardo was built without a graphical back end; "
            "run it with --console (or build it with Qt 6 Widgets installed)";
      }
      // A forced graphical back end is tried even without DISPLAY (Qt may be
      // told another platform); it says itself when it cannot start.
      break;
    case BackendRequest::kAuto:
      choice.backend =
          graphical_built && display_available ? Backend::kGraphical : Backend::kConsole;
      break;
  }
  return choice;
}

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as no display.
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

}  // namespace kv::app
