/*
 * Builds paths under the user's configuration directory from the environment, and creates missing
 * directories on request. UserConfigFile goes through UserConfigDirectory, which looks for a home
 * directory only when XDG_CONFIG_HOME gives no absolute path. Building a path creates nothing, so
 * a caller about to write needs CreateParentDirectories first.
 */
#include "platform/config_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/file_system.h"
#include "platform/os_error.h"

namespace kv::platform {

namespace {

std::optional<std::string> HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home);
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    // Copied while buffer is alive, because pw_dir points into it.
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> UserConfigDirectory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/kelvardo";
  const std::optional<std::string> home = HomeDirectory();
  if (!home) return std::nullopt;
  return *home + "/.config/kelvardo";
}

std::optional<std::string> UserConfigFile(const std::string& name) {
  const std::optional<std::string> directory = UserConfigDirectory();
  if (!directory) return std::nullopt;
  return *directory + "/" + name;
}

bool CreateParentDirectories(const std::string& path) {
  const size_t slash = path.rfind('/');
  // Ends the recursion: a bare name or an entry directly under / needs no directory made.
  if (slash == std::string::npos || slash == 0) return true;
  const std::string directory = path.substr(0, slash);
  struct stat info;
  if (stat(directory.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    SetLastOsError(kOsPathNotFound);
    return false;
  }
  // Works from the top down: for /a/b/c, /a is made before /a/b.
  if (!CreateParentDirectories(directory)) return false;
  // EEXIST means the directory appeared after the stat above.
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    SetLastOsErrorForPath(errno, directory);
    return false;
  }
  return true;
}

}  // namespace kv::platform
