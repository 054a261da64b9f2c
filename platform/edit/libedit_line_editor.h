// The console's line editor on libedit: Emacs-style editing of the line at
// the prompt (arrows, Home/End, Ctrl-A/E/K/W, ...), and a history of the
// lines typed in this run, browsed with Up and Down (platform/
// console_line_editor.h says what an editor does). libedit keeps one line
// state per process, so there is at most one such editor at a time.
#pragma once

#include <memory>

#include "platform/console_line_editor.h"

namespace kv::platform::edit {

// nullptr when input_fd is no terminal or another editor is alive.
std::unique_ptr<ConsoleLineEditor> MakeLibeditLineEditor(int input_fd, int output_fd);

}  // namespace kv::platform::edit
