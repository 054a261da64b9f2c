// The frame window of kelvardo: the application frame with its menu bar.
//
// FrameWindow() builds the definition Main opens: caption "Application", the
// menus File, Demos, Tries, Edit, Window and Help with their items, use names,
// use-numbers and status texts. Use-numbers count down from -1 in declaration
// order over every menu and item that has a use name; separators and the two
// menus without a use name (Window, Help) take none. Items with a standard
// action are carried out by the window system and never reach the program.
#pragma once

#include "platform/window_definition.h"
#include "platform/window_event.h"

namespace kv::app {

// Use-numbers of the menu items that start the demo commands.
inline constexpr platform::UseNumber kUseForcedError = -5;
inline constexpr platform::UseNumber kUseErrorCodeInQvl = -6;
inline constexpr platform::UseNumber kUseAnotherForcedError = -7;
inline constexpr platform::UseNumber kUseAndAnother = -8;
inline constexpr platform::UseNumber kUseTryForce = -10;
inline constexpr platform::UseNumber kUseTryForceAndMessage = -11;
inline constexpr platform::UseNumber kUseTheQvlWay = -12;

inline constexpr char kFrameCaption[] = "Application";

platform::WindowDefinition FrameWindow();

}  // namespace kv::app
