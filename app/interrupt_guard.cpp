/*
 * Blocks the signals in the calling thread, whose mask later threads inherit, and leaves a
 * detached thread to take the first one with sigwait.
 */
#include "app/interrupt_guard.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "app/drag_setting.h"

namespace kv::app {

namespace {

sigset_t GuardedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void InstallInterruptGuard() {
  const sigset_t set = GuardedSignals();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread([set] {
    int signal_number = 0;
    if (sigwait(&set, &signal_number) != 0) return;
    RestoreDragSetting();
    std::fflush(nullptr);
    // Ends the process without running exit handlers or static destructors, hence the flush before
    // it. SIGINT, number 2, gives 130.
    _exit(128 + signal_number);
  }).detach();
}

}  // namespace kv::app
