// TryForceFinal: the window procedure of "The QVL Way".
//
// While its window is being set up, the procedure opens States and adds the
// state code "AK" with the quiet insert. When that fails it has the error
// reporter keep the runtime's error (CaptureRuntimeError) and shows the demo's
// own message with the code and text the reporter kept, which stay right
// whatever file operations follow. Then it opens a small window (caption
// "Caption", one "&Close" button) at the place the last run saved in section
// "TryForceFinal" of the INI store. When the window closes, the procedure
// closes States and saves the window's place again. The result of its window
// procedure goes into the thread's ThreadResponse.
#pragma once

#include "platform/window_definition.h"

namespace kv::app {

inline constexpr char kTryForceFinalSection[] = "TryForceFinal";
inline constexpr char kTryForceFinalCaption[] = "Caption";

// The window: caption "Caption", the button "&Close" (?CLOSE, use-number 1)
// with the standard close action.
platform::WindowDefinition TryForceFinalWindow();

void TryForceFinal();

}  // namespace kv::app
