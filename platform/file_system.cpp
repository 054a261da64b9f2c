/*
 * Carries out whole-file operations on names and turns their failures into last-error values that
 * tell a missing file from a missing directory. The latter is decided after a call has failed, by
 * looking at the parent of the path. Copies and temporary files go through File, so share modes
 * apply to them, and a copy checks for identical files before it changes its target.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/os_error.h"

namespace kv::platform {

namespace {

// The directory part of path: "." for a bare name, "/" for a name in the root.
std::string ParentOf(const std::string& path) {
  // Trailing slashes go first, because "a/b/" names b inside a: the result is "a", not "a/b".
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameFile(const File& a, const File& b) {
  struct stat sa, sb;
  // Inode numbers are unique only within one device, so both values are compared. A failed fstat
  // counts as different files.
  return fstat(a.fd(), &sa) == 0 && fstat(b.fd(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool CopyContents(File* from, File* to) {
  std::vector<char> buffer(64 * 1024);
  uint64_t offset = 0;
  for (;;) {
    size_t n = 0;
    if (!from->Read(offset, buffer.data(), buffer.size(), &n)) return false;
    if (n == 0) return true;
    if (!to->Write(offset, buffer.data(), n)) return false;
    offset += n;
  }
}

// Opens the target of a copy. *created tells whether this call made the file,
// so that a failed copy removes only what it made.
std::unique_ptr<File> OpenCopyTarget(const std::string& to, bool fail_if_exists, bool* created) {
  *created = true;
  // Creating exclusively first is what makes *created reliable, since success proves the name was
  // new. Only the file-exists error leads on to the second open.
  auto target = File::Open(to, Access::kWrite, Share::kDenyNone, Disposition::kCreateNew);
  if (target || fail_if_exists || GetLastOsError() != kOsFileExists) return target;
  // Not truncated yet: the source may be this very file.
  *created = false;
  return File::Open(to, Access::kWrite, Share::kDenyNone, Disposition::kOpenAlways);
}

}  // namespace

uint32_t SetLastOsErrorForPath(int err, const std::string& path) {
  uint32_t value = TranslateErrno(err);
  // err was passed by value, so the stat inside IsDirectory cannot disturb it. For "nodir/a" the
  // parent "nodir" is not a directory and the value changes.
  if (err == ENOENT && !IsDirectory(ParentOf(path))) value = kOsPathNotFound;
  SetLastOsError(value);
  return value;
}

bool DeleteFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) {
    SetLastOsErrorForPath(errno, path);
    return false;
  }
  return true;
}

bool RenameFile(const std::string& from, const std::string& to) {
  int rc = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // The file system cannot rename without replacing: check, then rename.
    struct stat st;
    // lstat looks at the name itself, so a dangling symbolic link at the target also counts as
    // existing.
    if (lstat(to.c_str(), &st) == 0) {
      SetLastOsError(kOsFileExists);
      return false;
    }
    rc = rename(from.c_str(), to.c_str());
  }
  if (rc != 0) {
    // Saved because the lstat below can change errno.
    const int err = errno;
    struct stat st;
    // ENOENT names whichever side is missing: the source, or the target's directory.
    SetLastOsErrorForPath(err, err == ENOENT && lstat(from.c_str(), &st) == 0 ? to : from);
    return false;
  }
  return true;
}

bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) {
  auto source = File::Open(from, Access::kRead, Share::kDenyNone, Disposition::kOpenExisting);
  if (!source) return false;
  bool created = false;
  auto target = OpenCopyTarget(to, fail_if_exists, &created);
  if (!target) return false;
  // This must precede SetEnd and the first write: with two names for one file, truncating the
  // target would empty the source before it was read.
  if (SameFile(*source, *target)) {
    SetLastOsError(kOsAccessDenied);
    return false;
  }
  if ((!created && !target->SetEnd(0)) || !CopyContents(source.get(), target.get())) {
    // Closing and unlinking may set errors of their own, so the copy's error is saved and put
    // back. A target that existed before stays, with whatever was written by then.
    const uint32_t error = GetLastOsError();
    target.reset();
    if (created) unlink(to.c_str());
    SetLastOsError(error);
    return false;
  }
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

std::unique_ptr<File> CreateTempFile(const std::string& dir) {
  std::string name = (dir.empty() ? TempDirectory() : dir);
  // name is not empty here, since TempDirectory() yields at least "/", so back() is valid.
  if (name.back() != '/') name += '/';
  name += "kvtmp-XXXXXX";
  // mkostemp overwrites the six X characters in place, so name holds the real path afterwards.
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    SetLastOsErrorForPath(errno, name);
    return nullptr;
  }
  unlink(name.c_str());
  return File::Adopt(fd, name, Access::kReadWrite, Share::kDenyAll, {true, true}, false);
}

std::string TempDirectory() {
  const char* env = getenv("TMPDIR");
  std::string dir = env != nullptr && env[0] != '\0' ? env : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace kv::platform
