/*
 * Turns a driver warning into a message box, looking up the active window system at each warning,
 * so the hook can be installed before the window system runs.
 */
#include "app/driver_warning_box.h"

#include <cstdio>

#include "filesvc/driver/driver_dispatch.h"
#include "platform/icon_code.h"
#include "platform/message_box.h"
#include "platform/window_system.h"

namespace kv::app {

namespace {

void ShowDriverWarning(const char* title, const char* text) {
  platform::WindowSystem* ws = platform::ActiveWindowSystem();
  if (ws == nullptr) {
    std::fprintf(stderr, "%s: %s\n", title, text);
    return;
  }
  platform::MessageBoxRequest request;
  request.caption = title;
  request.text = text;
  request.icon = platform::StandardIconCode(platform::kIconExclamation);
  request.buttons = platform::kButtonOk;
  ws->ShowMessage(request);
}

}  // namespace

// Only a plain function pointer is registered, so there is no object to keep alive.
void InstallDriverWarningBox() { filesvc::SetDriverWarningHook(&ShowDriverWarning); }

}  // namespace kv::app
