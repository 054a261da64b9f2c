/*
 * Keeps one on/off setting as text in a profile file and answers the desktop-style call on top of
 * it. Each such call works out the path afresh from the environment and goes to the file, so no
 * value is cached between calls. Reads fall back to on.
 */
#include "platform/system_settings.h"

#include <charconv>
#include <cstdlib>

#include "platform/config_dir.h"
#include "platform/os_error.h"
#include "platform/profile_file.h"

namespace kv::platform {

namespace {

constexpr char kSection[] = "Desktop";
constexpr char kDragKey[] = "DragFullWindows";

}  // namespace

std::string SystemSettingsPath() {
  const char* named = std::getenv("KELVARDO_SYSTEM_SETTINGS");
  if (named != nullptr && named[0] != '\0') return named;
  return UserConfigFile("system-settings.ini").value_or("");
}

bool SystemSettings::DragFullWindows() const {
  if (path_.empty()) return true;
  const std::optional<std::string> value = ReadProfileValue(path_, kSection, kDragKey);
  if (!value) return true;
  long long number = 0;
  const char* end = value->data() + value->size();
  // The whole value must parse: "12x" stops before the end and a number too large for long long
  // gives an error, so both read as on.
  const auto [stop, error] = std::from_chars(value->data(), end, number);
  if (error != std::errc() || stop != end || value->empty()) return true;
  return number != 0;
}

bool SystemSettings::SetDragFullWindows(bool on) {
  if (path_.empty()) {
    SetLastOsError(kOsPathNotFound);
    return false;
  }
  // The && skips the write when the directories cannot be made.
  return CreateParentDirectories(path_) &&
         WritePrivateProfileStringA(kSection, kDragKey, on ? "1" : "0", path_);
}

bool SystemParametersInfoA(uint32_t action, uint32_t param, uint32_t* cell, uint32_t /*flags*/) {
  SystemSettings settings = SystemSettings::ForUser();
  switch (action) {
    case SPI_GETDRAGFULLWINDOWS:
      if (cell == nullptr) break;
      *cell = settings.DragFullWindows() ? 1 : 0;
      return true;
    case SPI_SETDRAGFULLWINDOWS:
      return settings.SetDragFullWindows(param != 0);
    default:
      break;
  }
  SetLastOsError(kOsInvalidParameter);
  return false;
}

}  // namespace kv::platform
