// The commands of the frame's Demos and Tries menus: which use-number starts
// which routine, and how a routine is started.
//
// Every command runs its routine on a new thread with a stack of 25000 bytes,
// under the routine's name; the frame does not wait for it, so a command can
// be chosen again while an earlier run is still going. The thread's own data
// is set up on its first use and released when the routine returns.
#pragma once

#include <cstddef>
#include <span>

#include "platform/window_event.h"
#include "platform/window_system.h"

namespace kv::app {

inline constexpr size_t kRoutineStackSize = 25000;

struct DemoCommand {
  platform::UseNumber use;
  const char* routine_name;
  void (*routine)();
};

// The seven commands, in menu order.
std::span<const DemoCommand> DemoCommands();

// The command of a use-number, or nullptr.
const DemoCommand* FindDemoCommand(platform::UseNumber use);

// Starts the command's routine on a thread of its own. Returns the thread's
// number, or 0 when no thread could be started.
int32_t StartDemoCommand(platform::WindowSystem& ws, const DemoCommand& command);

}  // namespace kv::app
