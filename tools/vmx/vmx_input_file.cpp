// Input files read through the system calls, so that a folder or a read
// error is an answer rather than a stream exception.
#include "tools/vmx/vmx_input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv::vmx {

std::optional<std::string> ReadInputDescriptor(int fd, std::string* why) {
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) return text;
    if (got < 0) {
      if (errno == EINTR) continue;
      *why = errno == EISDIR ? "is a folder, not a file"
                             : std::string("cannot be read: ") + std::strerror(errno);
      return std::nullopt;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
}

std::optional<std::string> ReadInputFile(const std::string& path, std::string* why) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ENOENT ? "no such file" : std::string("cannot be read: ") + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  std::optional<std::string> text;
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    *why = "is a folder, not a file";
  } else {
    text = ReadInputDescriptor(fd, why);
  }
  close(fd);
  return text;
}

}  // namespace kv::vmx
