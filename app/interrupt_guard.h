// What happens when kelvardo is interrupted (Ctrl-C in its terminal, or told
// to end with SIGTERM or SIGHUP): the desktop gets its drag-full-windows
// setting back, as at a normal end, and the program ends at once with the
// conventional exit code 128 + the signal's number.
//
// InstallInterruptGuard must be called before any other thread is started:
// it blocks those signals for every thread created after it and waits for
// them on a thread of its own, so that the restoring runs as ordinary code,
// not inside a signal handler.
#pragma once

namespace kv::app {

void InstallInterruptGuard();

}  // namespace kv::app
