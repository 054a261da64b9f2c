// kelvardo: the demonstration program's entry point. Reads the command line,
// makes the window system and runs the main code on it (main_code.h).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/driver_warning_box.h"
#include "app/help_text.h"
#include "app/interrupt_guard.h"
#include "app/main_code.h"
#include "app/program_icon.h"
#include "app/program_objects.h"
#include "app/thread_data.h"
#include "app/window_system_factory.h"
#include "filesvc/environment/environment_file.h"
#include "framework/build_steps.h"

int main(int argc, char** argv) {
  using namespace kv::app;
  const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!line.error.empty()) {
    std::fprintf(stderr, "kelvardo: %s\n", line.error.c_str());
    return kUsageExitCode;
  }
  if (line.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  const BackendChoice choice =
      ChooseBackend(line.backend, GraphicalBackendBuilt(), DisplayAvailable());
  if (!choice.error.empty()) {
    std::fprintf(stderr, "kelvardo: %s\n", choice.error.c_str());
    return kUsageExitCode;
  }
  if (line.backend == BackendRequest::kAuto && DisplayAvailable() && !GraphicalBackendBuilt()) {
    std::fputs("kelvardo: this build has no graphical back end; running in the console\n", stderr);
  }
  if (!line.database.empty()) {
    // The driver finds its server through the environment.
    setenv("KELVARDO_DATABASE", line.database.c_str(), 1);
    StoreFilesInDatabase();
  }
  InstallInterruptGuard();
  // The environment file beside the program (collation, case, message
  // overrides) is read once, before any window or file is made.
  kv::filesvc::InitCollation();
  std::string error;
  std::unique_ptr<kv::platform::WindowSystem> ws =
      CreateWindowSystem(choice.backend, line.console, argc, argv, &error);
  if (ws == nullptr) {
    std::fprintf(stderr, "kelvardo: %s\n", error.c_str());
    return kUsageExitCode;
  }
  InstallHelpText();
  InstallDriverWarningBox();
  kv::framework::InstallBuildSteps();
  InstallProgramIcon();
  InstallThreadEndHook();
  return ws->Run(&RunProgram);
}
