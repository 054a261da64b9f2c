// The demo's own message: what a routine shows when it reports a failed
// insert itself, from an error code and an error text it took from the
// runtime (or from the error reporter).
//
// The box has the text "Error adding a state.||The errorcode is " + code in
// decimal + " the error is " + text, the caption "Warning Ostrevaln", the
// system question icon, no button set (so a single OK button), no default
// button and style 0. The "|" characters are line breaks. The message is the
// one text of the program that is not taken from a table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/message_box.h"

namespace kv::app {

inline constexpr char kDemoMessageFirstPart[] = "Error adding a state.||The errorcode is ";
inline constexpr char kDemoMessageMiddlePart[] = " the error is ";
inline constexpr char kDemoMessageCaption[] = "Warning Ostrevaln";

// The box for a code and a text.
platform::MessageBoxRequest DemoMessage(int32_t code, std::string_view text);

// Shows it in the active window system and waits until it is closed; the
// answer is not used.
void ShowDemoMessage(int32_t code, std::string_view text);

}  // namespace kv::app
