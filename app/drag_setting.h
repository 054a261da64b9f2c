// The desktop's drag-full-windows setting for the run of the program.
//
// The program runs with the setting off. SwitchDragOffForRun reads it at start
// and switches it off when it was on; RestoreDragSetting switches it back on,
// once, and only when the program switched it off, so a setting that was off
// at start is neither changed nor restored. RestoreDragSetting may be called
// from any thread, also on the way out of a fatal error, and does nothing the
// second time.
#pragma once

#include <cstdint>

namespace kv::app {

void SwitchDragOffForRun();
void RestoreDragSetting();

// The setting as the program found it at start.
uint32_t SavedDragSetting();

}  // namespace kv::app
