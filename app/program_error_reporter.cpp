/*
 * Restores the drag setting first, because the base handler ends the program.
 */
#include "app/program_error_reporter.h"

#include "app/drag_setting.h"

namespace kv::app {

void ProgramErrorReporter::OnFatal() {
  RestoreDragSetting();
  ErrorReporter::OnFatal();
}

}  // namespace kv::app
