// The user's configuration directory of this program, where the platform
// keeps the files that stand in for the desktop system's own settings (the
// user profile, the value store, the emulated system settings).
//
// It is $XDG_CONFIG_HOME/kelvardo when XDG_CONFIG_HOME holds an absolute path,
// else ~/.config/kelvardo, the home directory taken from $HOME or, when that is
// empty, from the password database.
#pragma once

#include <optional>
#include <string>

namespace kv::platform {

// The directory's path (not created), or nothing when no home directory is known.
std::optional<std::string> UserConfigDirectory();

// `name` inside UserConfigDirectory(), or nothing.
std::optional<std::string> UserConfigFile(const std::string& name);

// Creates the directory holding `path` and every missing directory above it
// (mode 0700). True when it exists afterwards; false with the last-error value
// set otherwise.
bool CreateParentDirectories(const std::string& path);

}  // namespace kv::platform
