// Profile files: the desktop system's profile functions over INI files.
//
// The files follow the rules of ProfileDocument (platform/profile_document.h):
// case-insensitive sections and keys, other lines kept. A file name without a
// directory is a file in the current directory; the empty name stands for the
// user's own profile, the file "user-profile.ini" in the user's configuration
// directory (platform/config_dir.h), which GetProfileStringA and
// WriteProfileStringA use.
//
// Reading never fails: a missing key, a file that is missing, unreadable or no
// profile text at all gives the default (the last-error value then tells why:
// 2 for a missing file). Values are cut to fit the caller's buffer.
//
// Writing rewrites the whole file atomically: the new text goes to a temporary
// file in the same directory, is flushed, and replaces the old file by rename,
// so a reader sees the old file or the new one and never a part. The file
// keeps its permission bits; a file reached through a symbolic link is
// replaced at the link's target. Writers of one directory, in this process or
// another, take turns under a lock on the directory, so no write is lost. A
// file that is no profile text is replaced by a clean one holding only the new
// value; a file that exists but cannot be read is left alone and the write
// fails. A write that changes nothing leaves the file untouched.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv::platform {

// The value of key in section of the file, cut to buffer_size - 1 characters,
// or default_value (cut the same way) when there is none. buffer_size 0 gives "".
std::string GetPrivateProfileStringA(std::string_view section, std::string_view key,
                                     std::string_view default_value, size_t buffer_size,
                                     const std::string& file_name);

// Writes key=value into section of the file, creating the section and the file
// when needed; a missing value (nullopt) removes the key. Returns false with the
// last-error value set when the file stays unchanged: 87 for a section, key or
// value that a profile file cannot hold (platform/profile_document.h), 3 for a
// missing directory, 5 for a file or directory that may not be read or written.
bool WritePrivateProfileStringA(std::string_view section, std::string_view key,
                                std::optional<std::string_view> value,
                                const std::string& file_name);

// The same on the user's profile.
std::string GetProfileStringA(std::string_view section, std::string_view key,
                              std::string_view default_value, size_t buffer_size);
bool WriteProfileStringA(std::string_view section, std::string_view key,
                         std::optional<std::string_view> value);

// The whole value of key in section, or nothing when the key, the section or a
// readable profile file is missing.
std::optional<std::string> ReadProfileValue(const std::string& file_name,
                                            std::string_view section, std::string_view key);

// The file a profile name stands for: the user's profile for "", else the name
// itself (a bare name is taken in the current directory). "" when the user's
// profile has no place (no home directory).
std::string ProfileFilePath(const std::string& file_name);

}  // namespace kv::platform
