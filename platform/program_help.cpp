/*
 * Holds one process-wide help text that setters replace and readers copy under one mutex; both
 * live in function-local statics, built on first use.
 */
#include "platform/program_help.h"

#include <mutex>

namespace kv::platform {

namespace {

std::mutex& HelpMutex() {
  static std::mutex mu;
  return mu;
}

std::string& HelpText() {
  static std::string text;
  return text;
}

}  // namespace

void SetProgramHelp(std::string_view text) {
  std::lock_guard<std::mutex> lock(HelpMutex());
  HelpText() = std::string(text);
}

std::string ProgramHelp() {
  std::lock_guard<std::mutex> lock(HelpMutex());
  return HelpText();
}

}  // namespace kv::platform
