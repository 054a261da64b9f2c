// BuildSteps: stepped key builds of the program run from a window's event
// loop.
//
// A build started while a file's property 29446 is set does not run at once:
// the driver posts the window message 45088 for the file (platform/
// build_events.h) and returns. The poster installed here delivers it, as an
// event, to the window whose event loop the calling thread runs (its
// innermost WindowProcedure); that loop, when it comes to the event, asks the
// runtime to run the build (BUILDevent) and then goes on with its other
// events. The file waits in the thread's own list of builds; the event
// carries only its number there, so an event from anywhere else names no
// file. A thread that runs no window loop gets nothing posted, and its build
// runs at once. While a stepped build runs, its progress events show the
// wait cursor and its end takes it away; a build is never cancelled from
// here.
#pragma once

#include <cstdint>

#include "platform/window_system.h"

namespace kv::framework {

// Installs the poster and the event sender (see above).
void InstallBuildSteps();

// While it lives, the calling thread's event loop is that of `window`.
class BuildStepWindow {
 public:
  explicit BuildStepWindow(platform::WindowId window);
  ~BuildStepWindow();
  BuildStepWindow(const BuildStepWindow&) = delete;
  BuildStepWindow& operator=(const BuildStepWindow&) = delete;

 private:
  platform::WindowId previous_;
};

// The event's build: runs the build of the thread's list that `number`
// names; nothing for a number that names none.
void RunBuildStep(int64_t number);

}  // namespace kv::framework
