/*
 * Carries a stepped key build from the driver to the window loop of the same thread. Posting files
 * the build under a fresh number in t_waiting and sends an event with that number; RunBuildStep
 * later takes it out and runs it. InstallBuildSteps must come first, and posting is refused unless
 * a BuildStepWindow is alive on the thread.
 */
#include "framework/build_steps.h"

#include <map>

#include "filesvc/declarations/declarations.h"
#include "filesvc/operations/file_operation.h"
#include "platform/build_events.h"
#include "platform/window_event.h"

namespace kv::framework {

namespace {

// The window whose event loop this thread runs, and its waiting builds.
thread_local platform::WindowId t_window = 0;
thread_local std::map<int64_t, filesvc::FileDeclaration*> t_waiting;
thread_local int64_t t_last = 0;

bool PostToThreadWindow(uint32_t message, void* parameter) {
  platform::WindowSystem* ws = platform::ActiveWindowSystem();
  if (message != platform::kMessageBuildStep || ws == nullptr || t_window == 0) return false;
  const int64_t number = ++t_last;
  t_waiting[number] = static_cast<filesvc::FileDeclaration*>(parameter);
  platform::WindowEvent event;
  event.code = static_cast<int32_t>(platform::kMessageBuildStep);
  event.notify_parameter = number;
  if (!ws->PostEvent(t_window, event)) {
    // No event will come for this number now, so its entry must not stay behind.
    t_waiting.erase(number);
    return false;
  }
  return true;
}

bool ShowBuildProgress(platform::BuildEvent event, int32_t) {
  if (platform::WindowSystem* ws = platform::ActiveWindowSystem()) {
    ws->SetWaitCursor(event == platform::BuildEvent::kProgress);
  }
  return false;
}

}  // namespace

void InstallBuildSteps() {
  platform::SetBuildMessagePoster(&PostToThreadWindow);
  platform::SetBuildEventSender(&ShowBuildProgress);
}

BuildStepWindow::BuildStepWindow(platform::WindowId window) : previous_(t_window) {
  t_window = window;
}

BuildStepWindow::~BuildStepWindow() { t_window = previous_; }

void RunBuildStep(int64_t number) {
  auto it = t_waiting.find(number);
  if (it == t_waiting.end()) return;
  filesvc::FileDeclaration* file = it->second;
  // Taken out before the build runs, so that a repeated event for the number finds nothing.
  t_waiting.erase(it);
  filesvc::BuildEvent(*file);
}

}  // namespace kv::framework
