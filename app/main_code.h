// The main code of kelvardo: the program's sequence from start to end, run as
// the program's first thread by the window system's Run.
//
//   1. the error reporter: default table, standard error log;
//   2. the INI store on "kelvardo.INI" in the current directory;
//   3. the first thread's handlers (InitDictionary);
//   4. the drag-full-windows setting is read, and switched off for the run
//      when it was on (drag_setting.h);
//   5. Main, the frame, until the user closes it;
//   6. the INI store's update hook;
//   7. the drag-full-windows setting back on, only when it was on at start;
//   8. the INI store writes back its sector list.
//
// RunProgram wraps it with the first thread's per-thread set-up before and its
// thread-end steps after, as the first thread's life requires.
#pragma once

namespace kv::app {

// Steps 1 to 8 above; returns the program's exit code (0).
int MainCode();

// The first thread: per-thread set-up, MainCode, thread-end steps.
int RunProgram();

}  // namespace kv::app
