/*
 * Finds the running program's file and forms names of files beside it by swapping the extension.
 */
#include "platform/program_path.h"

#include <unistd.h>

#include <vector>

namespace kv::platform {

std::optional<std::string> ProgramPath() {
  // readlink does not say whether it truncated, so grow the buffer until the
  // link fits with room to spare.
  for (size_t size = 256; size <= (1u << 20); size *= 2) {
    std::vector<char> buffer(size);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // A completely filled buffer may mean a cut-off path, so only a shorter result is accepted;
    // 256 bytes returned into 256 lead to a try with 512.
    if (static_cast<size_t>(n) < buffer.size()) {
      return std::string(buffer.data(), static_cast<size_t>(n));
    }
  }
  return std::nullopt;
}

std::string ReplaceExtension(std::string_view path, std::string_view extension) {
  const size_t slash = path.rfind('/');
  const size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  std::string result(path);
  // In /opt/kv/.tool the dot sits at name_start (8), so nothing is cut and the extension is
  // appended.
  if (dot != std::string_view::npos && dot > name_start) result.resize(dot);
  result.append(extension);
  return result;
}

std::optional<std::string> ProgramFileWithExtension(std::string_view extension) {
  std::optional<std::string> program = ProgramPath();
  if (!program) return std::nullopt;
  return ReplaceExtension(*program, extension);
}

}  // namespace kv::platform
