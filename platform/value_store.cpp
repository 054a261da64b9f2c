/*
 * Maps a root and key path to a section name and works on one line of that section in a profile
 * file. Read, Write and Delete keep the same order: Section, then CheckProfileNames, and only then
 * the file, so a refused call never reaches it.
 */
#include "platform/value_store.h"

#include <algorithm>

#include "platform/config_dir.h"
#include "platform/os_error.h"
#include "platform/profile_document.h"
#include "platform/profile_file.h"

namespace kv::platform {

std::string_view RootKeyName(uint32_t root) {
  switch (root) {
    case kClassesRoot: return "HKEY_CLASSES_ROOT";
    case kCurrentUser: return "HKEY_CURRENT_USER";
    case kLocalMachine: return "HKEY_LOCAL_MACHINE";
    case kUsers: return "HKEY_USERS";
    case kCurrentConfig: return "HKEY_CURRENT_CONFIG";
    default: return "";
  }
}

// The empty path is the mark that Section tests before anything else.
ValueStore ValueStore::ForUser() { return ValueStore(UserConfigFile("value-store.ini").value_or("")); }

// The section of a key: the root's name and the path's non-empty parts.
std::optional<std::string> ValueStore::Section(uint32_t root, std::string_view key_path) const {
  if (path_.empty()) {
    SetLastOsError(kOsPathNotFound);
    return std::nullopt;
  }
  std::string section(RootKeyName(root));
  if (section.empty()) {
    SetLastOsError(kOsInvalidParameter);
    return std::nullopt;
  }
  size_t start = 0;
  // For "A\\B\" the parts are "A", an empty one, "B" and an empty one at the end; only "A" and "B"
  // are added. A search that finds no separator is cut to the path's length, and start then passes
  // it and ends the loop.
  while (start <= key_path.size()) {
    const size_t stop = std::min(key_path.find('\\', start), key_path.size());
    if (stop > start) section += "\\" + std::string(key_path.substr(start, stop - start));
    start = stop + 1;
  }
  return section;
}

std::optional<std::string> ValueStore::Read(uint32_t root, std::string_view key_path,
                                            std::string_view name) const {
  const std::optional<std::string> section = Section(root, key_path);
  if (!section) return std::nullopt;
  if (!CheckProfileNames(*section, name).empty()) {
    SetLastOsError(kOsInvalidParameter);
    return std::nullopt;
  }
  // Cleared first so that an old code is not taken for a failure of this read. If it is still
  // clear and there is no value, the value simply does not exist.
  SetLastOsError(kOsSuccess);
  std::optional<std::string> value = ReadProfileValue(path_, *section, name);
  if (!value && GetLastOsError() == kOsSuccess) SetLastOsError(kOsFileNotFound);
  return value;
}

bool ValueStore::Write(uint32_t root, std::string_view key_path, std::string_view name,
                       std::string_view value) {
  const std::optional<std::string> section = Section(root, key_path);
  if (!section) return false;
  if (!CheckProfileNames(*section, name, value).empty()) {
    SetLastOsError(kOsInvalidParameter);
    return false;
  }
  // The directories come first; if they cannot be made, nothing is written.
  return CreateParentDirectories(path_) && WritePrivateProfileStringA(*section, name, value, path_);
}

bool ValueStore::Delete(uint32_t root, std::string_view key_path, std::string_view name) {
  const std::optional<std::string> section = Section(root, key_path);
  if (!section) return false;
  if (!CheckProfileNames(*section, name).empty()) {
    SetLastOsError(kOsInvalidParameter);
    return false;
  }
  // Passing std::nullopt as the value removes the line. Unlike Write, this creates no directories.
  return WritePrivateProfileStringA(*section, name, std::nullopt, path_);
}

}  // namespace kv::platform
