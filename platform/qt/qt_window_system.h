// The graphical window system: the factory of the back end on Qt 6 Widgets.
//
// MakeQtWindowSystem must be called on the process's main thread, the one
// that will call Run; Qt's event loop runs there while Run runs, and the
// program's main code runs as thread 1 on a thread of its own. argc and argv
// are Qt's (it may take its own options out of them) and must outlive the
// window system. When a Qt application object exists already, the back end
// uses it; otherwise it makes one and deletes it when it goes. Nothing, with
// *error set, when Qt cannot start (no display for the chosen platform).
#pragma once

#include <memory>
#include <string>

#include "platform/window_system.h"

namespace kv::platform::qt {

std::unique_ptr<WindowSystem> MakeQtWindowSystem(int& argc, char** argv,
                                                 std::string* error = nullptr);

}  // namespace kv::platform::qt
