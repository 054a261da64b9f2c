/*
 * Joins fixed wording, a code and a text into a message box request, and shows it through the
 * active window system. Code 40 gives "The errorcode is 40 the error is " followed by the text.
 */
#include "app/demo_message.h"

#include "platform/icon_code.h"
#include "platform/window_system.h"

namespace kv::app {

platform::MessageBoxRequest DemoMessage(int32_t code, std::string_view text) {
  platform::MessageBoxRequest box;
  box.text = kDemoMessageFirstPart;
  box.text += std::to_string(code);
  box.text += kDemoMessageMiddlePart;
  box.text += text;
  box.caption = kDemoMessageCaption;
  box.icon = platform::StandardIconCode(platform::kIconQuestion);
  box.buttons = 0;
  box.default_button = 0;
  box.style = 0;
  return box;
}

void ShowDemoMessage(int32_t code, std::string_view text) {
  platform::WindowSystem* const ws = platform::ActiveWindowSystem();
  // With no active window system the message is dropped.
  if (ws != nullptr) ws->ShowMessage(DemoMessage(code, text));
}

}  // namespace kv::app
