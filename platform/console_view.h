// ConsoleView: how the console back end draws windows and message boxes as
// text in a terminal.
//
// The drawings are UTF-8 text ending in a line break, converted from the
// program's character set. A window shows its number, caption, kind, thread
// and placement, then its menus (each item with its use name, use-number,
// standard action and status text) and its controls; a message box shows its
// caption, icon, thread, the text line by line and its buttons, the default
// one marked with "*". The drawings are for people; tests read the transcript.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/message_box.h"
#include "platform/window_definition.h"
#include "platform/window_system.h"

namespace kv::platform {

struct ConsoleWindowView {
  WindowId id = 0;
  int32_t thread = 0;
  std::string_view caption;  // the current caption
  const WindowDefinition* definition = nullptr;
  WindowPlacement placement;
};

std::string DrawWindow(const ConsoleWindowView& window);

// One line: number, caption, thread and state, as in the window list.
std::string DrawWindowLine(const ConsoleWindowView& window);

std::string DrawMessageBox(int32_t thread, const MessageBoxRequest& request,
                           const ResolvedMessageBox& box, bool halt);

std::string DrawListRows(WindowId window, UseNumber list, const ListRows& rows);

// The name a transcript and a drawing give an icon code: the standard icon's
// name, "" for none, else the code as given.
std::string IconName(std::string_view icon);

}  // namespace kv::platform
