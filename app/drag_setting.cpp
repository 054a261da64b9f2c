/*
 * Two atomics carry the state from the call that switches the setting off to the one that puts it
 * back, which may come from another thread.
 */
#include "app/drag_setting.h"

#include <atomic>

#include "platform/system_settings.h"

namespace kv::app {

namespace {

// Update the user profile and broadcast the change.
constexpr uint32_t kUpdateAndBroadcast =
    platform::SPIF_UPDATEINIFILE | platform::SPIF_SENDCHANGE;

std::atomic<uint32_t> g_saved{0};
std::atomic<bool> g_switched_off{false};

}  // namespace

void SwitchDragOffForRun() {
  uint32_t saved = 0;
  uint32_t scratch = 0;
  platform::SystemParametersInfoA(platform::SPI_GETDRAGFULLWINDOWS, 0, &saved, 0);
  g_saved.store(saved);
  // With any value but 1 the flag stays false, so a later restore does nothing.
  if (saved == 1) {
    platform::SystemParametersInfoA(platform::SPI_SETDRAGFULLWINDOWS, 0, &scratch,
                                    kUpdateAndBroadcast);
    g_switched_off.store(true);
  }
}

void RestoreDragSetting() {
  // The exchange reads and clears the flag in one step, so of two threads calling at once only one
  // gets true and writes the setting.
  if (!g_switched_off.exchange(false)) return;
  uint32_t scratch = 0;
  platform::SystemParametersInfoA(platform::SPI_SETDRAGFULLWINDOWS, 1, &scratch,
                                  kUpdateAndBroadcast);
}

uint32_t SavedDragSetting() { return g_saved.load(); }

}  // namespace kv::app
