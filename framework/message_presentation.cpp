/*
 * Turns the caller's texts and numbers into calls on the window system that is active at that
 * moment, looked up anew for each box or halt. Texts are copied into the request, so it does not
 * depend on the caller's buffers. Icon parsing stands apart and needs no window system.
 */
#include "framework/message_presentation.h"

#include <unistd.h>

#include <cstdio>
#include <limits>

#include "platform/icon_code.h"
#include "platform/message_box.h"
#include "platform/window_system.h"

namespace kv::framework {

std::string ExclamationIcon() { return platform::StandardIconCode(platform::kIconExclamation); }
std::string InformationIcon() { return platform::StandardIconCode(platform::kIconInformation); }

uint32_t ShowMessageBox(std::string_view text, std::string_view caption, std::string_view icon,
                        uint32_t buttons, uint32_t default_button, int32_t style) {
  platform::WindowSystem* const ws = platform::ActiveWindowSystem();
  if (ws == nullptr) return default_button;
  platform::MessageBoxRequest request;
  request.text = std::string(text);
  request.caption = std::string(caption);
  request.icon = std::string(icon);
  request.buttons = buttons;
  request.default_button = default_button;
  request.style = style;
  return ws->ShowMessage(request);
}

void HaltProgram(int exit_code, std::string_view message) {
  platform::WindowSystem* const ws = platform::ActiveWindowSystem();
  if (ws != nullptr) ws->Halt(exit_code, message);
  // Also reached when Halt returns, so the message is printed and the process still ends.
  std::fprintf(stderr, "Halt: %.*s\n", static_cast<int>(message.size()), message.data());
  // _exit skips the stdio flush of a normal exit, so open streams are flushed here first.
  std::fflush(nullptr);
  _exit(exit_code);
}

int32_t IconNumber(std::string_view icon) {
  size_t at = 0;
  bool negative = false;
  if (at < icon.size() && (icon[at] == '-' || icon[at] == '+')) negative = icon[at++] == '-';
  if (at == icon.size()) return 0;
  int64_t value = 0;
  for (; at < icon.size(); ++at) {
    if (icon[at] < '0' || icon[at] > '9') return 0;
    value = value * 10 + (icon[at] - '0');
    // Checked after each digit, so the 64-bit value cannot overflow; "2147483648" gives 0, with or
    // without a sign.
    if (value > std::numeric_limits<int32_t>::max()) return 0;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace kv::framework
