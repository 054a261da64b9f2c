/*
 * Gives each thread its own status object and supplies the two text helpers that trim trailing
 * blanks and cut to a width.
 */
#include "framework/error_status.h"

namespace kv::framework {

ErrorStatus& ThreadErrorStatus() {
  thread_local ErrorStatus status;
  return status;
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  // Keeps `end + 1` characters: "AB  " gives end 1 and "AB".
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string CutText(std::string_view text, size_t width) {
  return std::string(text.substr(0, width));
}

}  // namespace kv::framework
