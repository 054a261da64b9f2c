/*
 * Keeps one process-wide string of icon bytes, empty until set; one mutex guards both copying in
 * and copying out, so callers never share the stored string.
 */
#include "platform/program_icon.h"

#include <mutex>

namespace kv::platform {

namespace {

std::mutex& IconMutex() {
  static std::mutex mu;
  return mu;
}

std::string& IconBytes() {
  static std::string png;
  return png;
}

}  // namespace

void SetProgramIcon(std::string_view png) {
  std::lock_guard<std::mutex> lock(IconMutex());
  IconBytes() = std::string(png);
}

std::string ProgramIcon() {
  std::lock_guard<std::mutex> lock(IconMutex());
  return IconBytes();
}

}  // namespace kv::platform
