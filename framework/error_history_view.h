// ErrorHistoryView: the window component that feeds the error-history
// window's list from a snapshot of the history.
//
// When the window opens, the list gets one row per snapshot record (the
// message, then its category) and the last row, the newest message, is
// selected. The view reads only its snapshot, so records added while the
// window is open do not appear. It claims no event.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/error_history.h"
#include "framework/window_component.h"
#include "platform/window_system.h"

namespace kv::framework {

class ErrorReporter;

class ErrorHistoryView final : public WindowComponent {
 public:
  ErrorHistoryView(ErrorReporter& err, const std::vector<HistoryRecord>& history,
                   platform::WindowSystem& ws);

  // The window the view serves, once the dialog has opened it.
  void SetWindow(platform::WindowId win) { win_ = win; }

  void Kill() override {}
  void Reset(uint8_t) override {}
  uint8_t NeedsReset() override { return 0; }
  void ArmAlertKeys() override {}
  uint8_t HandleEvent(const platform::WindowEvent& event) override;
  void Update() override {}
  void Refresh() override {}
  uint8_t WantsPrimarySaved() override { return 0; }
  uint8_t WantsPrimaryRestored() override { return 0; }
  void PrimarySaved() override {}
  void PrimaryRestored() override {}

  // Fills the list and selects the newest row.
  void Fill();

  ErrorReporter& reporter() const { return err_; }

 private:
  ErrorReporter& err_;
  const std::vector<HistoryRecord>& history_;
  int16_t lb_columns_ = 2;
  platform::WindowSystem& ws_;
  platform::WindowId win_ = 0;
};

}  // namespace kv::framework
