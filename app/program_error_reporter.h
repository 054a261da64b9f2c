// The error reporter of kelvardo: the framework's reporter, except that a
// message that ends the program first gives the desktop its drag-full-windows
// setting back (drag_setting.h). The program otherwise restores the setting
// when the frame closes; a fatal message ends the program at once, past that
// point, and would leave the user's desktop changed.
#pragma once

#include "framework/error_reporter.h"

namespace kv::app {

class ProgramErrorReporter final : public framework::ErrorReporter {
 public:
  void OnFatal() override;
};

}  // namespace kv::app
