// ToolbarRelay: forwards the commands of a window's toolbar to the one target
// (a list browser, a form ...) that owns the toolbar at the moment.
//
// Targets are listed with the control they belong to. Exactly one listed
// target is current while the list is not empty: the one added last, until
// SelectTarget picks another. Commands reach only the current target, and only
// between Init and Kill. The relay does not own its targets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/window_event.h"

namespace kv::framework {

class ToolbarTarget {
 public:
  ToolbarTarget() = default;
  ToolbarTarget(const ToolbarTarget&) = delete;
  ToolbarTarget& operator=(const ToolbarTarget&) = delete;

  // Operations, in slot order.
  virtual void ShowButtons() = 0;
  virtual void Activate() = 0;
  // 1 when the target wants to own the toolbar.
  virtual uint8_t WantsToolbar() = 0;
  // A toolbar command, with the navigation request shared with the window
  // procedure (may be null).
  virtual void TakeToolbarEvent(const platform::WindowEvent& event, int32_t* vcr_request) = 0;

  virtual ~ToolbarTarget() = default;
};

class ToolbarRelay {
 public:
  // One LIST entry.
  struct Entry {
    int32_t ID = 0;  // the target's control
    ToolbarTarget* ITEM = nullptr;
  };

  ToolbarRelay() = default;
  ToolbarRelay(const ToolbarRelay&) = delete;
  ToolbarRelay& operator=(const ToolbarRelay&) = delete;

  // Virtual operations, in slot order.
  virtual void ShowButtons();
  virtual void Kill();
  virtual void Relay(const platform::WindowEvent& event, int32_t* vcr_request);

  virtual ~ToolbarRelay() = default;

  // Creates the (empty) list.
  void Init();
  // Lists a target for a control and makes it current; nothing before Init.
  void AddTarget(int32_t control, ToolbarTarget& target);
  // With a control: the target listed for it becomes current and is activated
  // (nothing changes when none is listed). With 0: the last target that wants
  // the toolbar becomes current (nothing changes when none does).
  void SelectTarget(int32_t control);

  // The current target, or null.
  ToolbarTarget* Current() const;
  bool initialized() const { return LIST != nullptr; }

 private:
  std::unique_ptr<std::vector<Entry>> LIST;
  size_t current_ = 0;  // index into LIST while it is not empty
};

}  // namespace kv::framework
