/*
 * Runs one window procedure from start to end on the calling thread. TryForceFinal builds the
 * window definition, the toolbar relay and the procedure as locals, runs the procedure and stores
 * its result. Init and Kill are a pair: what Init enters, opens and restores, Kill saves, closes
 * and leaves. FILESOPENED and OPENED tell Kill how much there is to undo. The thread's request
 * cell is read and then zeroed at the start, so a request serves one run only.
 */
#include "app/try_force_final.h"

#include <memory>
#include <string>

#include "app/demo_message.h"
#include "app/demo_routines.h"
#include "app/dictionary.h"
#include "app/program_objects.h"
#include "app/thread_data.h"
#include "framework/procedure_errors.h"
#include "framework/toolbar_relay.h"
#include "framework/window_procedure.h"

namespace kv::app {

namespace {

// Keeps the window definition and the toolbar relay by reference, so the caller must keep both
// alive longer than the procedure.
class TryForceFinalProcedure final : public framework::WindowProcedure {
 public:
  TryForceFinalProcedure(platform::WindowSystem& ws, const platform::WindowDefinition& window,
                         framework::ToolbarRelay& toolbar)
      : WindowProcedure(ws), window_(window), toolbar_(toolbar), errors_(Reporter()) {}

  uint8_t Init() override {
    framework::ErrorReporter& reporter = Reporter();
    reporter.EnterProcedure(kTryForceFinalSection);
    ThreadData& thread = Thread();
    // The request must be copied before ThreadRequest is zeroed below, or it would be lost.
    REQUEST = thread.ThreadRequest;
    if (const uint8_t level = WindowProcedure::Init(); level != 0) return level;
    FIRSTFIELD = 1;
    VCRREQUEST = &thread.ThreadVcrRequest;
    ERRORS = &errors_;
    AttachToolbar(toolbar_);
    thread.ThreadRequest = 0;
    thread.ThreadResponse = 0;
    StatesRelationHandler().Open(kNotNested);
    // Set after Open, so a Kill that follows an early return above does not close a relation this
    // procedure never opened.
    FILESOPENED = 1;
    SetStateCode(kDemoStateCode);
    // Nonzero means the add failed. The message is the only consequence: the window opens in
    // either case.
    if (StatesFileHandler().AttemptInsert() != 0) {
      // The reporter keeps the add's error, so later file operations cannot
      // change what is shown.
      reporter.CaptureRuntimeError();
      const int32_t code = reporter.LastErrorCode(0);
      const std::string text = reporter.LastErrorText(0);
      ShowDemoMessage(code, text);
    }
    OpenWindow(window_, 0);
    Ini().RestoreWindow(kTryForceFinalSection, window_system(), MYWINDOW);
    ArmAlertKeys();
    return 0;
  }

  uint8_t Kill() override {
    if (const uint8_t level = WindowProcedure::Kill(); level != 0) return level;
    if (FILESOPENED != 0) StatesRelationHandler().Close(kNotNested);
    if (OPENED != 0) Ini().SaveWindow(kTryForceFinalSection, window_system(), MYWINDOW);
    // Balances EnterProcedure in Init, and is reached only when the base class's Kill returned 0.
    Reporter().LeaveProcedure();
    return 0;
  }

 private:
  const platform::WindowDefinition& window_;
  framework::ToolbarRelay& toolbar_;
  framework::ProcedureErrorsOf<framework::ErrorReporter> errors_;
};

}  // namespace

platform::WindowDefinition TryForceFinalWindow() {
  platform::WindowDefinition window;
  window.caption = kTryForceFinalCaption;
  window.kind = platform::WindowKind::kWindow;
  window.mdi_child = true;
  window.width = 200;
  window.height = 80;
  platform::ControlDefinition close;
  close.kind = platform::ControlKind::kButton;
  close.text = "&Close";
  close.use_name = "?CLOSE";
  close.use = 1;
  close.action = platform::StandardAction::kClose;
  window.controls.push_back(close);
  return window;
}

void TryForceFinal() {
  platform::WindowSystem* const ws = platform::ActiveWindowSystem();
  if (ws == nullptr) return;
  const platform::WindowDefinition window = TryForceFinalWindow();
  framework::ToolbarRelay toolbar;
  auto procedure = std::make_unique<TryForceFinalProcedure>(*ws, window, toolbar);
  Thread().ThreadResponse = procedure->Run();
  procedure.reset();
}

}  // namespace kv::app
