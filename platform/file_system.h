// Whole-file operations on names: delete, rename, copy, existence, temporary
// files, and the translation of a failed path call into the last-error value.
//
// Every call that fails returns false (or nullptr) with the last-error value set
// (platform/os_error.h). A missing last component is 2 (file not found); a
// missing or non-directory component on the way is 3 (path not found).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"

namespace kv::platform {

// Removes the file. A directory is refused with 5. Other open handles keep
// working on the removed file until they close.
bool DeleteFile(const std::string& path);

// Renames (moves) a file or directory. Never replaces: fails with 80 when `to`
// exists, and with 17 when `to` is on another file system.
bool RenameFile(const std::string& from, const std::string& to);

// Copies the contents of `from` to `to`. With fail_if_exists an existing `to`
// fails with 80; otherwise it is overwritten. Both files are opened through
// File, so the share modes of other handles apply (5). Copying a file onto
// itself (also through another name of the same file) fails with 5 and leaves
// it intact. A copy that fails after creating `to` removes it again.
bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists);

// Whether a regular file or a directory exists at path. Never sets an error.
bool FileExists(const std::string& path);

// A new temporary file, read-write and deny-all, in dir (empty: TempDirectory()).
// Its name is removed right after creation, so it vanishes when the handle
// closes, even if the process dies; path() is the name it had.
std::unique_ptr<File> CreateTempFile(const std::string& dir);

// The directory for temporary files: $TMPDIR when set and not empty, else /tmp;
// without a trailing slash (except the root itself).
std::string TempDirectory();

// Sets the last-error value for the failure `err` (an errno value) of a call on
// path: ENOENT becomes 2 when the parent directory exists and 3 when it does
// not; other values are translated as usual. Returns the value set.
uint32_t SetLastOsErrorForPath(int err, const std::string& path);

}  // namespace kv::platform
