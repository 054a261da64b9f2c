// Main: the frame procedure of kelvardo.
//
// Main opens the application frame (frame_window.h), puts it where the last
// run left it (section "Main" of the INI store) and runs the frame's event
// loop until the frame is closed; then it saves the frame's place and state
// again, unless the window was never opened. A chosen demo command starts its
// routine on a thread of its own (demo_commands.h) and the frame goes on at
// once. Main stores its window procedure's result in the thread's
// ThreadResponse.
#pragma once

namespace kv::app {

inline constexpr char kMainSection[] = "Main";

void Main();

}  // namespace kv::app
