/*
 * Ties use-numbers to routines through one constant table and starts a chosen routine through the
 * window system. Lookups return pointers into that table, which lasts as long as the program, so
 * callers may keep them and must not free them.
 */
#include "app/demo_commands.h"

#include <iterator>

#include "app/demo_routines.h"
#include "app/frame_window.h"
#include "app/try_force_final.h"

namespace kv::app {

namespace {

constexpr DemoCommand kCommands[] = {
    {kUseForcedError, "ForcedError", &ForcedError},
    {kUseErrorCodeInQvl, "ErrorCodeDemo", &ErrorCodeDemo},
    {kUseAnotherForcedError, "AnotherForcedError", &AnotherForcedError},
    {kUseAndAnother, "AndAnother", &AndAnother},
    {kUseTryForce, "TryForce", &TryForce},
    {kUseTryForceAndMessage, "TryForceAndMessage", &TryForceAndMessage},
    {kUseTheQvlWay, "TryForceFinal", &TryForceFinal},
};

}  // namespace

std::span<const DemoCommand> DemoCommands() { return kCommands; }

const DemoCommand* FindDemoCommand(platform::UseNumber use) {
  // The first match wins, so each use-number should appear only once.
  for (const DemoCommand& command : kCommands) {
    if (command.use == use) return &command;
  }
  return nullptr;
}

int32_t StartDemoCommand(platform::WindowSystem& ws, const DemoCommand& command) {
  return ws.StartProcedure(command.routine_name, command.routine, kRoutineStackSize);
}

}  // namespace kv::app
