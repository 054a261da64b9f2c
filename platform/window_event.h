// WindowEvent: one event of a window, as its procedure's event loop takes it.
//
// Events carry the numbers the window procedures know them by. An event that
// concerns a control or a menu item names it by its use-number in `control`;
// an event of the window itself has `control` 0 (use-numbers are never 0).
// The back ends deliver these events:
//   - kEventOpenWindow, then kEventSized, then kEventGainFocus when a window
//     opens; kEventLoseFocus to the window that had the focus before;
//   - kEventAccepted for a menu item or button the user chose, unless it
//     carries a standard action (the window system carries that out itself);
//   - kEventNewSelection when the user selects a row of a list;
//   - kEventSelected for a control given the focus with Select;
//   - kEventCompleted when the whole window is selected (Select with 0);
//   - kEventCloseWindow when the user (or a standard close action) asks to
//     close the window, and kEventCloseDown when the program is ending;
//   - kEventSized, kEventMaximized and kEventRestored when the user changes
//     the window's size or state;
//   - whatever a thread posts with WindowSystem::PostEvent (kEventNotify with
//     its notification, kEventResizeRequest for a resizer component, ...).
#pragma once

#include <cstdint>

namespace kv::platform {

// A control's or menu item's use-number: negative for menu items, positive for
// controls, never 0.
using UseNumber = int32_t;

inline constexpr int32_t kEventAccepted = 1;
inline constexpr int32_t kEventNewSelection = 2;
inline constexpr int32_t kEventAlertKey = 15;
inline constexpr int32_t kEventRejected = 26;
inline constexpr int32_t kEventSelected = 257;
inline constexpr int32_t kEventCloseWindow = 513;
inline constexpr int32_t kEventCloseDown = 514;
inline constexpr int32_t kEventOpenWindow = 515;
inline constexpr int32_t kEventLoseFocus = 517;
inline constexpr int32_t kEventGainFocus = 518;
inline constexpr int32_t kEventNotify = 522;
inline constexpr int32_t kEventCompleted = 549;
inline constexpr int32_t kEventSized = 561;
inline constexpr int32_t kEventRestored = 562;
inline constexpr int32_t kEventMaximized = 563;
// Posted by a window procedure to its own window for the resizer component.
inline constexpr int32_t kEventResizeRequest = 1023;

struct WindowEvent {
  int32_t code = 0;
  UseNumber control = 0;  // 0: the event concerns the window, not a control
  int32_t key_code = 0;   // kEventAlertKey: the key pressed
  // kEventNotify: the notification code, the sending thread and its parameter.
  uint32_t notify_code = 0;
  int32_t notify_thread = 0;
  int64_t notify_parameter = 0;
};

}  // namespace kv::platform
