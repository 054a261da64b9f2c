// ValueStore: named string values under a tree of keys, standing in for the
// desktop system's registry values.
//
// A value is found by a root (one of the registry's predefined keys), a key
// path below it with "\" between its parts, and the value's name. Key paths
// and names are compared without regard to case, and empty parts of a path
// are ignored ("A\\B\" is "A\B"). The store keeps its values in one profile
// file (platform/profile_file.h), one section per key, named by the root and
// the path ("HKEY_CURRENT_USER\Software\kelvardo\Main"), one line per value;
// so it is written atomically and can be read and edited from outside. By
// default the file is "value-store.ini" in the user's configuration directory
// (platform/config_dir.h).
//
// A value holds any text without a line break; a key path or name that a
// profile file cannot hold, or an unknown root, is refused with 87.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::platform {

inline constexpr uint32_t kClassesRoot = 0x80000000u;
inline constexpr uint32_t kCurrentUser = 0x80000001u;
inline constexpr uint32_t kLocalMachine = 0x80000002u;
inline constexpr uint32_t kUsers = 0x80000003u;
inline constexpr uint32_t kCurrentConfig = 0x80000005u;

// "HKEY_CLASSES_ROOT" ... for the roots above, "" for any other number.
std::string_view RootKeyName(uint32_t root);

class ValueStore {
 public:
  explicit ValueStore(std::string path) : path_(std::move(path)) {}

  // The store in the user's configuration directory; its path is "" (and every
  // call fails with 3) when there is no home directory.
  static ValueStore ForUser();

  // The value, or nothing when it (or its key) does not exist or the call is
  // refused; the last-error value tells which.
  std::optional<std::string> Read(uint32_t root, std::string_view key_path,
                                  std::string_view name) const;

  // Sets the value, creating its key and the store's file (and directory) when
  // needed. False with the last-error value set when the store stays unchanged.
  bool Write(uint32_t root, std::string_view key_path, std::string_view name,
             std::string_view value);

  // Removes the value; removing a value that does not exist succeeds.
  bool Delete(uint32_t root, std::string_view key_path, std::string_view name);

  const std::string& path() const { return path_; }

 private:
  std::optional<std::string> Section(uint32_t root, std::string_view key_path) const;

  std::string path_;
};

}  // namespace kv::platform
