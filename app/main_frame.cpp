/*
 * Runs the application frame on the calling thread, from opening to closing. Main builds the
 * window definition, the toolbar relay and the procedure, then keeps the result of Run in the
 * thread's data. Init and Kill bracket the event loop: one opens the frame and restores its place,
 * the other saves it, and accepted controls are matched to demo commands in between.
 */
#include "app/main_frame.h"

#include <memory>

#include "app/demo_commands.h"
#include "app/frame_window.h"
#include "app/program_objects.h"
#include "app/thread_data.h"
#include "framework/procedure_errors.h"
#include "framework/toolbar_relay.h"
#include "framework/window_procedure.h"

namespace kv::app {

namespace {

class MainProcedure final : public framework::WindowProcedure {
 public:
  MainProcedure(platform::WindowSystem& ws, const platform::WindowDefinition& frame,
                framework::ToolbarRelay& toolbar)
      : WindowProcedure(ws), frame_(frame), toolbar_(toolbar), errors_(Reporter()) {}

  uint8_t Init() override {
    Reporter().EnterProcedure(kMainSection);
    ThreadData& thread = Thread();
    // Copied before ThreadRequest is cleared below, or the request would be lost.
    REQUEST = thread.ThreadRequest;
    if (const uint8_t level = WindowProcedure::Init(); level != 0) return level;
    FIRSTFIELD = 1;
    VCRREQUEST = &thread.ThreadVcrRequest;
    ERRORS = &errors_;
    AttachToolbar(toolbar_);
    thread.ThreadRequest = 0;
    thread.ThreadResponse = 0;
    OpenWindow(frame_, 0);
    Ini().RestoreWindow(kMainSection, window_system(), MYWINDOW);
    ArmAlertKeys();
    return 0;
  }

  uint8_t Kill() override {
    if (const uint8_t level = WindowProcedure::Kill(); level != 0) return level;
    // OPENED is still 0 when Init stopped before OpenWindow, and then there is no place to save.
    if (OPENED != 0) Ini().SaveWindow(kMainSection, window_system(), MYWINDOW);
    Reporter().LeaveProcedure();
    return 0;
  }

  uint8_t HandleAccepted() override {
    // A control that is no demo command gives null; the base class handles the event in both
    // cases.
    if (const DemoCommand* command = FindDemoCommand(CurrentEvent().control)) {
      StartDemoCommand(window_system(), *command);
    }
    return WindowProcedure::HandleAccepted();
  }

 private:
  const platform::WindowDefinition& frame_;
  framework::ToolbarRelay& toolbar_;
  framework::ProcedureErrorsOf<framework::ErrorReporter> errors_;
};

}  // namespace

void Main() {
  platform::WindowSystem* const ws = platform::ActiveWindowSystem();
  if (ws == nullptr) return;
  const platform::WindowDefinition frame = FrameWindow();
  framework::ToolbarRelay toolbar;
  // The procedure keeps references to frame and toolbar, so both must outlive it.
  auto procedure = std::make_unique<MainProcedure>(*ws, frame, toolbar);
  Thread().ThreadResponse = procedure->Run();
  procedure.reset();
}

}  // namespace kv::app
