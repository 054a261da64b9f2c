/*
 * Holds the part of WindowSystem that is common to the back ends: checks and fallbacks around
 * their Do... methods, and the process-wide active window system. Run makes its object active
 * around RunProgram, and meanwhile the fatal message hook leads to that object's ShowMessage.
 */
#include "platform/window_system.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/fatal_hook.h"
#include "platform/icon_code.h"
#include "platform/os_error.h"

namespace kv::platform {

namespace {

std::atomic<WindowSystem*> g_active{nullptr};
std::atomic<FatalMessageHook> g_hook_before{nullptr};

// Shows a fatal runtime error in the active window system's message box.
void ShowFatalInWindowSystem(const char* title, const char* text) {
  WindowSystem* window_system = g_active.load();
  // Can happen while the window system is being cleared, because g_active becomes null before the
  // earlier hook is back.
  if (window_system == nullptr) {
    std::fprintf(stderr, "%s: %s\n", title != nullptr ? title : "", text != nullptr ? text : "");
    return;
  }
  MessageBoxRequest request;
  request.caption = title != nullptr ? title : "";
  request.text = text != nullptr ? text : "";
  request.icon = StandardIconCode(kIconError);
  request.buttons = kButtonOk;
  window_system->ShowMessage(request);
}

}  // namespace

WindowSystem* ActiveWindowSystem() { return g_active.load(); }

void SetActiveWindowSystem(WindowSystem* window_system) {
  WindowSystem* const before = g_active.exchange(window_system);
  // Only a change between none and some touches the hook. Replacing one window system by another
  // leaves it alone, as ShowFatalInWindowSystem would otherwise be saved as its own predecessor.
  if (window_system != nullptr && before == nullptr) {
    g_hook_before.store(SetFatalMessageHook(&ShowFatalInWindowSystem));
  } else if (window_system == nullptr && before != nullptr) {
    SetFatalMessageHook(g_hook_before.exchange(nullptr));
  }
}

int WindowSystem::Run(const std::function<int()>& main_code) {
  WindowSystem* const before = ActiveWindowSystem();
  SetActiveWindowSystem(this);
  const int result = RunProgram(main_code);
  SetActiveWindowSystem(before);
  return result;
}

WindowId WindowSystem::OpenWindow(const WindowDefinition& definition, WindowId owner) {
  if (!CheckWindowDefinition(definition).empty()) {
    SetLastOsError(kOsInvalidParameter);
    return 0;
  }
  return DoOpenWindow(definition, owner);
}

uint32_t WindowSystem::ShowMessage(const MessageBoxRequest& request) {
  const ResolvedMessageBox box = ResolveMessageBox(request);
  const uint32_t answer = DoShowMessage(request, box, MessageBoxContext{});
  // An answer that matches no offered button is replaced by the default, so callers only need to
  // handle the buttons of the resolved box.
  for (const BoxButton& button : box.buttons) {
    if (button.value == answer) return answer;
  }
  return box.default_value;
}

void WindowSystem::Halt(int exit_code, std::string_view message) {
  MessageBoxRequest request;
  request.caption = "Halt";
  request.text = std::string(message);
  request.icon = StandardIconCode(kIconError);
  request.buttons = kButtonOk;
  // Bypasses ShowMessage, which would pass an empty context and so hide the halt and its exit code
  // from the back end.
  DoShowMessage(request, ResolveMessageBox(request), MessageBoxContext{true, exit_code});
  // Other threads may still be using the program's objects, so no destructor
  // runs: buffered output is flushed and the process ends here.
  std::fflush(nullptr);
  _exit(exit_code);
}

}  // namespace kv::platform
