/*
 * Three atomics hold the message hook, the host's handler and the ending flag, so threads share
 * them without a lock.
 */
#include "platform/fatal_hook.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace kv::platform {

namespace {

void WriteToStandardError(const char* title, const char* text) {
  std::fprintf(stderr, "%s: %s\n", title != nullptr ? title : "",
               text != nullptr ? text : "");
  std::fflush(stderr);
}

std::atomic<FatalMessageHook> g_message_hook{&WriteToStandardError};
std::atomic<RuntimeErrorHandler> g_runtime_error_handler{nullptr};
std::atomic<bool> g_program_ending{false};

}  // namespace

FatalMessageHook SetFatalMessageHook(FatalMessageHook hook) {
  // Null becomes the default before it is stored, so the hook is never null and ShowFatalMessage
  // can call it unchecked.
  return g_message_hook.exchange(hook != nullptr ? hook : &WriteToStandardError);
}

RuntimeErrorHandler SetRuntimeErrorHandler(RuntimeErrorHandler handler) {
  return g_runtime_error_handler.exchange(handler);
}

RuntimeErrorHandler CurrentRuntimeErrorHandler() {
  return g_runtime_error_handler.load();
}

void ShowFatalMessage(const char* title, const char* text) {
  g_message_hook.load()(title, text);
}

void EndProgram(int exit_code) {
  // Testing and setting in one step lets at most one caller reach std::exit; a second thread, or a
  // nested call from exit work, leaves here.
  if (g_program_ending.exchange(true)) std::_Exit(exit_code);
  std::exit(exit_code);
}

void NoteProgramEnding() { g_program_ending.store(true); }

}  // namespace kv::platform
