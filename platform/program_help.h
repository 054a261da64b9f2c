// The program's own help text, for the window system's help actions.
//
// A program sets its help text once at start (plain text, UTF-8, Markdown-like
// headings); a back end shows it for the standard actions help contents, help
// search and help on help. Before any text is set the help is empty, and a
// back end then says that no help is available. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace kv::platform {

void SetProgramHelp(std::string_view text);
std::string ProgramHelp();

}  // namespace kv::platform
