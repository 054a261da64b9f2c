/*
 * Reads and edits single values of INI files, keeping no state between calls but a counter for
 * temporary names. A read loads the file, parses it into a ProfileDocument and looks the key up;
 * the string functions then cut the result to the caller's buffer. A write resolves links, locks
 * the target's directory, and only then loads the text, changes it in memory and swaps it in by
 * rename. The lock has to span the load and the rename, or two writers could start from the same
 * text and one change would vanish.
 */
#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "platform/config_dir.h"
#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/profile_document.h"

namespace kv::platform {

namespace {

// Keeps one character back for the terminator of a C buffer: size 1024 passes at most 1023. Size 0
// returns early because 0 - 1 would wrap to the largest size_t and let the whole text through.
std::string Cut(std::string_view text, size_t buffer_size) {
  if (buffer_size == 0) return "";
  return std::string(text.substr(0, buffer_size - 1));
}

// The file's bytes; nothing with the last-error value set when it cannot be read.
std::optional<std::string> ReadBytes(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastOsErrorForPath(errno, path);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
      if (bytes.size() > kMaxProfileBytes) break;  // no profile text; Parse refuses it
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      SetLastOsErrorFromErrno();
      close(fd);
      return std::nullopt;
    }
  }
  close(fd);
  return bytes;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A symbolic link is written through to its target.
std::string WriteTarget(const std::string& path) {
  struct stat info;
  // lstat looks at the link itself, where stat would follow it and never report S_ISLNK. Without
  // this step the rename would replace the link with a plain file.
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : target.string();
}

// Holds an exclusive lock on a directory for the writers of its profile files.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& directory) {
    // The directory is locked rather than the file, because each rename puts a new inode at the
    // file's name and a lock on the old one would guard nothing.
    fd_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      SetLastOsErrorForPath(errno, directory + "/");
      return;
    }
    // flock belongs to the open file description, so each DirectoryLock excludes the others even
    // between threads of one process.
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        SetLastOsErrorFromErrno();
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~DirectoryLock() {
    // Closing the descriptor gives up the lock; a copy would close it twice, hence the deleted
    // copy operations.
    if (fd_ >= 0) close(fd_);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Makes the rename that replaced a file durable.
  void Sync() const { fsync(fd_); }

 private:
  int fd_ = -1;
};

bool WriteAllBytes(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::atomic<uint64_t> g_temp_counter{0};

// Creates a new file next to path, with path's permission bits when it exists.
int CreateTemporary(const std::string& path, const struct stat* original, std::string* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = DirectoryOf(path) + "/." + BaseName(path) + ".tmp" + std::to_string(getpid()) + "-" +
            std::to_string(g_temp_counter.fetch_add(1));
    // O_EXCL refuses a name that is already taken, such as a leftover from an earlier process with
    // the same pid; the next attempt then uses the next counter value.
    const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // The mode given to open is narrowed by the umask, so the original bits, 0640 for example,
      // are set explicitly.
      if (original != nullptr) fchmod(fd, original->st_mode & 07777);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Replaces path with bytes through a temporary file and rename.
bool ReplaceFile(const std::string& path, const std::string& bytes, const struct stat* original) {
  std::string temp;
  const int fd = CreateTemporary(path, original, &temp);
  if (fd < 0) {
    SetLastOsErrorForPath(errno, path);
    return false;
  }
  // The data is flushed before the rename; otherwise a crash could leave the final name on an
  // incomplete file.
  bool ok = WriteAllBytes(fd, bytes) && fdatasync(fd) == 0;
  // Saved at once, since the close and unlink below may overwrite errno.
  int err = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    SetLastOsErrorForPath(err, path);
  }
  return ok;
}

bool EditProfile(const std::string& file_name, std::string_view section, std::string_view key,
                 std::optional<std::string_view> value) {
  if (!CheckProfileNames(section, key, value.value_or("")).empty()) {
    SetLastOsError(kOsInvalidParameter);
    return false;
  }
  const std::string path = WriteTarget(file_name);
  struct stat info;
  // Checked before the lock so that a removal also succeeds when the directory itself is missing,
  // which the lock would report as an error.
  if (!value && stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    return true;  // nothing to remove from a file that does not exist
  }
  const DirectoryLock lock(DirectoryOf(path));
  if (!lock.ok()) return false;

  // Asked again under the lock: another writer may have created or replaced the file while this
  // one waited.
  const bool exists = stat(path.c_str(), &info) == 0;
  std::optional<ProfileDocument> document = ProfileDocument();
  std::string before;
  bool clean_start = false;
  if (exists) {
    const std::optional<std::string> bytes = ReadBytes(path);
    if (!bytes) return false;  // there, but not ours to read: leave it alone
    document = ProfileDocument::Parse(*bytes);
    clean_start = !document;
    if (clean_start) document = ProfileDocument();  // no profile text
    if (!clean_start) before = *bytes;
  }
  if (value) {
    document->Set(section, key, *value);
  } else {
    document->Remove(section, key);
  }
  const std::string after = document->Text();
  // Removing a key from a file that does not parse can leave both texts empty, yet that file must
  // still be replaced, hence the clean_start test.
  if (after == before && !clean_start) return true;
  if (!ReplaceFile(path, after, exists ? &info : nullptr)) return false;
  lock.Sync();
  return true;
}

}  // namespace

std::string ProfileFilePath(const std::string& file_name) {
  if (!file_name.empty()) return file_name;
  return UserConfigFile("user-profile.ini").value_or("");
}

std::optional<std::string> ReadProfileValue(const std::string& file_name,
                                            std::string_view section, std::string_view key) {
  const std::string path = ProfileFilePath(file_name);
  if (path.empty()) {
    SetLastOsError(kOsPathNotFound);
    return std::nullopt;
  }
  const std::optional<std::string> bytes = ReadBytes(path);
  if (!bytes) return std::nullopt;
  const std::optional<ProfileDocument> document = ProfileDocument::Parse(*bytes);
  if (!document) {
    SetLastOsError(kOsInvalidData);
    return std::nullopt;
  }
  return document->Get(section, key);
}

std::string GetPrivateProfileStringA(std::string_view section, std::string_view key,
                                     std::string_view default_value, size_t buffer_size,
                                     const std::string& file_name) {
  const std::optional<std::string> value = ReadProfileValue(file_name, section, key);
  return Cut(value ? std::string_view(*value) : default_value, buffer_size);
}

bool WritePrivateProfileStringA(std::string_view section, std::string_view key,
                                std::optional<std::string_view> value,
                                const std::string& file_name) {
  const std::string path = ProfileFilePath(file_name);
  if (path.empty()) {
    SetLastOsError(kOsPathNotFound);
    return false;
  }
  // Only the user's own profile gets its directories made; a named file in a missing directory
  // fails at the lock.
  if (file_name.empty() && !CreateParentDirectories(path)) return false;
  return EditProfile(path, section, key, value);
}

std::string GetProfileStringA(std::string_view section, std::string_view key,
                              std::string_view default_value, size_t buffer_size) {
  return GetPrivateProfileStringA(section, key, default_value, buffer_size, "");
}

bool WriteProfileStringA(std::string_view section, std::string_view key,
                         std::optional<std::string_view> value) {
  return WritePrivateProfileStringA(section, key, value, "");
}

}  // namespace kv::platform
