// System settings that Linux does not have, emulated: the desktop system's
// drag-full-windows setting (whether a window's contents follow it while it
// is dragged).
//
// The setting lives in a settings file of this platform, so that a change and
// its restoration can be seen from outside the program. The file is named by
// the environment variable KELVARDO_SYSTEM_SETTINGS when that is set and not
// empty, else it is "system-settings.ini" in the user's configuration
// directory (platform/config_dir.h). It is a profile file:
//
//   [Desktop]
//   DragFullWindows=1
//
// A missing file, section or key, or a value that is not a decimal number,
// means the desktop system's default, on; any number other than 0 means on.
// Every change is written at once (the file is the emulated session), whatever
// flags the caller passes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kv::platform {

// The desktop system's call numbers and flags.
inline constexpr uint32_t SPI_SETDRAGFULLWINDOWS = 37;
inline constexpr uint32_t SPI_GETDRAGFULLWINDOWS = 38;
inline constexpr uint32_t SPIF_UPDATEINIFILE = 1;
inline constexpr uint32_t SPIF_SENDCHANGE = 2;

// The settings file's path, or "" when it has no place (no home directory).
std::string SystemSettingsPath();

class SystemSettings {
 public:
  explicit SystemSettings(std::string path) : path_(std::move(path)) {}
  // The settings in SystemSettingsPath().
  static SystemSettings ForUser() { return SystemSettings(SystemSettingsPath()); }

  bool DragFullWindows() const;
  // Writes the setting; false with the last-error value set when it could not
  // be written (the setting is then unchanged).
  bool SetDragFullWindows(bool on);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The desktop system's call for these settings, on SystemSettings::ForUser().
// SPI_GETDRAGFULLWINDOWS stores 1 or 0 into *cell (which must not be null);
// SPI_SETDRAGFULLWINDOWS sets the setting to param != 0 (cell is not used).
// False with the last-error value set for another action (87), a missing cell
// (87), or a setting that could not be written.
bool SystemParametersInfoA(uint32_t action, uint32_t param, uint32_t* cell, uint32_t flags);

}  // namespace kv::platform
