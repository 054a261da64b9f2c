/*
 * Puts setup and shutdown around Main, with the per-thread setup and its end as the outermost
 * pair.
 */
#include "app/main_code.h"

#include "app/dictionary.h"
#include "app/drag_setting.h"
#include "app/main_frame.h"
#include "app/program_objects.h"
#include "app/thread_data.h"
#include "framework/error_status.h"
#include "textdriver/ascii_driver.h"

namespace kv::app {

int MainCode() {
  Reporter().Init(&framework::ThreadErrorStatus, &textdriver::AsciiDriverEntry);
  Ini().Init(kIniFileName, framework::kIniFile, 0);
  InitDictionary();
  SwitchDragOffForRun();
  Main();
  // The settings object is still needed here, so Kill comes last.
  Ini().UpdateHook();
  RestoreDragSetting();
  Ini().Kill();
  return 0;
}

// MainCode runs between Thread and EndThread, and its result is kept until the thread's end is
// done.
int RunProgram() {
  Thread();
  const int result = MainCode();
  EndThread();
  return result;
}

}  // namespace kv::app
