// WindowComponent: a part of a window (a resizer, a list browser, a record
// navigator ...) that a WindowProcedure keeps in its component list.
//
// Every component sees every event that the procedure's own handlers leave
// unclaimed, takes part in the window's resets, and is killed, front to back,
// when the procedure's Kill runs. A component of the saving kind also takes
// part in saving and restoring the form's primary record buffer around its
// reset. The procedure does not own its components.
#pragma once

#include <cstdint>

#include "platform/window_event.h"

namespace kv::framework {

class WindowComponent {
 public:
  WindowComponent() = default;
  WindowComponent(const WindowComponent&) = delete;
  WindowComponent& operator=(const WindowComponent&) = delete;

  // Operations, in slot order.
  virtual void Kill() = 0;
  virtual void Reset(uint8_t force) = 0;
  // 1 when the component wants the window reset.
  virtual uint8_t NeedsReset() = 0;
  virtual void ArmAlertKeys() = 0;
  // The level for the event: 0 lets the procedure go on, 3 ends the event
  // loop, 5 claims the event.
  virtual uint8_t HandleEvent(const platform::WindowEvent& event) = 0;
  virtual void Update() = 0;
  virtual void Refresh() = 0;
  virtual uint8_t WantsPrimarySaved() = 0;
  virtual uint8_t WantsPrimaryRestored() = 0;
  virtual void PrimarySaved() = 0;
  virtual void PrimaryRestored() = 0;

  virtual ~WindowComponent() = default;
};

}  // namespace kv::framework
