// The way out of the program after a fatal runtime error.
//
// A fatal error is shown to the user as a modal message box with an error icon
// and the given title, and then the program ends. The window system installs
// the box through SetFatalMessageHook; until it does, the message goes to
// standard error. A host program may instead install a runtime-error handler,
// which then receives the error code and its text in place of the box; the
// program ends after it all the same.
//
// Hooks are plain function pointers so that a fatal error, including running
// out of memory, can be reported without allocating. Both may be set and read
// from any thread.
#pragma once

#include <cstdint>

namespace kv::platform {

// Shows `text` in a modal error box titled `title`; returns when dismissed.
// "|" in the text is a line break.
using FatalMessageHook = void (*)(const char* title, const char* text);

// The host's runtime-error handler: receives the code (0 for none) and the
// complete text that would otherwise have been shown.
using RuntimeErrorHandler = void (*)(int32_t code, const char* text);

// Installs the message-box hook and returns the one it replaces. nullptr
// restores the default, which writes "title: text" to standard error.
FatalMessageHook SetFatalMessageHook(FatalMessageHook hook);

// Installs (or, with nullptr, removes) the host's runtime-error handler and
// returns the one it replaces. This program installs none.
RuntimeErrorHandler SetRuntimeErrorHandler(RuntimeErrorHandler handler);

// The installed runtime-error handler, or nullptr.
RuntimeErrorHandler CurrentRuntimeErrorHandler();

// Shows a fatal message through the installed hook.
void ShowFatalMessage(const char* title, const char* text);

// Ends the program with the given exit code (std::exit). Once the program's
// end is under way (NoteProgramEnding), it ends at once with std::_Exit, since
// std::exit must not run twice.
[[noreturn]] void EndProgram(int exit_code);

// Says that the program's end is under way: called by the work that runs at
// exit, before it does anything that may end in a fatal error.
void NoteProgramEnding();

}  // namespace kv::platform
