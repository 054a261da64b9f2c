/*
 * Registers an exit handler that closes the registry's files unless an operation is under way.
 */
#include "engine/driver/process_end.h"

#include <cstdlib>

#include "engine/driver/velmarix_driver_locks.h"
#include "engine/tx/outside_operation.h"
#include "engine/tx/physical_file_registry.h"
#include "platform/fatal_hook.h"

namespace kv::engine {

namespace {

// How long the end waits for another thread's operation to finish.
constexpr uint32_t kProcessEndWaitMilliseconds = 5000;

void CloseProcessFiles() {
  // Comes before the early returns, so the ending is noted even when no file gets closed.
  platform::NoteProgramEnding();
  if (VelmarixDriverLocks::InsideOperation()) return;
  if (!VelmarixDriverLocks::HoldForProcessEnd(kProcessEndWaitMilliseconds)) return;
  RunOutsideOperation([] { PhysicalFileRegistry::Process().CloseAll(); });
}

}  // namespace

void CloseProcessFilesAtEnd() {
  // A static initializer runs once, even with concurrent callers.
  static const bool arranged = [] {
    std::atexit(CloseProcessFiles);
    return true;
  }();
  (void)arranged;
}

}  // namespace kv::engine
