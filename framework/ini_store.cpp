/*
 * Keeps named values in sections, either in a profile file or in a registry-like value store, as
 * NVTYPE selects on each call. Typed reads, comma-separated fields, the sector list and window
 * placements are all built on ReadValue, WriteValue and DeleteValue. Init must come first: it
 * stores the settings and loads the sector list, which Kill writes back. CRITSECT guards the
 * shared settings and is recursive, because methods that hold it call others that lock it again.
 */
#include "framework/ini_store.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/profile_file.h"

namespace kv::framework {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Strips spaces only, not tabs; a text of nothing but spaces becomes empty.
std::string_view WithoutTrailingBlanks(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string Cut(std::string_view text, size_t limit) {
  return std::string(text.substr(0, limit));
}

std::string SectorKey(size_t number) { return "Sectors_" + std::to_string(number); }

}  // namespace

// Reads a whole decimal number and answers 0 for everything else: " +42 " gives 42, while "12a", a
// blank text and "3000000000", which does not fit 32 bits, give 0. A caller cannot tell a stored 0
// from a bad value.
int32_t IniNumber(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return 0;
  text = WithoutTrailingBlanks(text.substr(begin));
  // std::from_chars accepts a minus sign but no plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return 0;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return 0;
  }
  return static_cast<int32_t>(value);
}

IniStore::IniStore() : CRITSECT(std::make_unique<std::recursive_mutex>()) {}

IniStore::~IniStore() = default;

void IniStore::UseValueStore(platform::ValueStore store) {
  Lock lock(*CRITSECT);
  registry_ = std::move(store);
}

// Created on first need, so a store set earlier through UseValueStore is used instead. Call it
// with CRITSECT held.
platform::ValueStore& IniStore::Registry() {
  if (!registry_) registry_ = platform::ValueStore::ForUser();
  return *registry_;
}

// FILENAME serves as a key prefix here: "App" with section "Main" gives "App\Main".
std::string IniStore::RegistryKeyPath(std::string_view section) const {
  if (FILENAME.empty()) return std::string(section);
  return FILENAME + "\\" + std::string(section);
}

uint32_t IniStore::RegistryRoot() const {
  // The cast keeps the bit pattern, so a root above the int32_t range can be passed in as a
  // negative number.
  return EXTRADATA == 0 ? platform::kClassesRoot : static_cast<uint32_t>(EXTRADATA);
}

std::string IniStore::ReadValue(std::string_view section, std::string_view key,
                                std::string_view default_value) {
  section = WithoutTrailingBlanks(section);
  key = WithoutTrailingBlanks(key);
  default_value = WithoutTrailingBlanks(default_value);
  Lock lock(*CRITSECT);
  switch (NVTYPE) {
    case kIniFile:
      if (FILENAME.empty()) {
        // The size includes the terminating null, as in the Windows call of this name, hence the
        // extra one.
        return platform::GetProfileStringA(section, key, default_value, kIniValueLimit + 1);
      }
      return platform::GetPrivateProfileStringA(section, key, default_value, kIniValueLimit + 1,
                                                FILENAME);
    case kIniRegistry: {
      const std::optional<std::string> value =
          Registry().Read(RegistryRoot(), RegistryKeyPath(section), key);
      // An empty value counts as absent, which matches WriteValue deleting the entry when it is
      // given an empty value.
      if (!value || value->empty()) return std::string(default_value);
      return *value;
    }
    default:
      // An unknown storage kind yields an empty text, not the caller's default.
      return std::string();
  }
}

void IniStore::WriteValue(std::string_view section, std::string_view key, std::string_view value) {
  // A key written with trailing blanks could never be read back, since reads
  // drop them; writes drop them too.
  section = WithoutTrailingBlanks(section);
  key = WithoutTrailingBlanks(key);
  Lock lock(*CRITSECT);
  switch (NVTYPE) {
    case kIniFile:
      if (FILENAME.empty()) {
        platform::WriteProfileStringA(section, key, value);
      } else {
        platform::WritePrivateProfileStringA(section, key, value, FILENAME);
      }
      break;
    case kIniRegistry:
      if (value.empty()) {
        Registry().Delete(RegistryRoot(), RegistryKeyPath(section), key);
      } else {
        Registry().Write(RegistryRoot(), RegistryKeyPath(section), key, value);
      }
      break;
    default:
      break;
  }
}

void IniStore::DeleteValue(std::string_view section, std::string_view key) {
  section = WithoutTrailingBlanks(section);
  key = WithoutTrailingBlanks(key);
  Lock lock(*CRITSECT);
  switch (NVTYPE) {
    case kIniFile:
      if (FILENAME.empty()) {
        // A missing value removes the key, whereas an empty text would be written as a value.
        platform::WriteProfileStringA(section, key, std::nullopt);
      } else {
        platform::WritePrivateProfileStringA(section, key, std::nullopt, FILENAME);
      }
      break;
    case kIniRegistry:
      Registry().Delete(RegistryRoot(), RegistryKeyPath(section), key);
      break;
    default:
      break;
  }
}

void IniStore::InitHook() {}

void IniStore::UpdateHook() {}

std::string IniStore::ReadText(std::string_view section, std::string_view key) {
  return ReadValue(section, key, "");
}

void IniStore::ReadInto(std::string_view section, std::string_view key, int32_t& variable) {
  // The current value is the default, so an absent key leaves the variable as it is; a stored text
  // that is no number sets it to 0.
  variable = IniNumber(ReadValue(section, key, std::to_string(variable)));
}

void IniStore::ReadInto(std::string_view section, std::string_view key, std::string& variable) {
  variable = ReadValue(section, key, variable);
}

// Returns the n-th comma-separated part. For "a,b,c" and n = 2, the comma at position 2 puts the
// start at 3, the next comma at 4 puts the end at 3, and the result is "b". A missing comma sets
// the start back to 1, so a value without commas is returned whole for every n.
std::string IniStore::ReadField(std::string_view section, std::string_view key, int32_t n) {
  const std::string value = Cut(ReadValue(section, key, kUnknownField), kIniFieldValueLimit);
  // Positions count from 1, as in the field rules: 0 stands for "no comma".
  auto comma_at_or_after = [&](size_t start) -> size_t {
    const size_t at = value.find(',', start - 1);
    return at == std::string::npos ? 0 : at + 1;
  };
  size_t start = 1;
  for (int32_t i = 1; i < n; ++i) {
    start = (start <= value.size() ? comma_at_or_after(start) : 0) + 1;
  }
  if (start > value.size()) return std::string();
  const size_t comma = comma_at_or_after(start);
  const size_t end = comma == 0 ? value.size() : comma - 1;
  // An empty part: in "a,,b" with n = 2 the start is 3 and the end is 2.
  if (end < start) return std::string();
  return value.substr(start - 1, end - start + 1);
}

void IniStore::Init(std::string_view file_name, int32_t storage_kind, int32_t extra_data) {
  {
    Lock lock(*CRITSECT);
    EXTRADATA = extra_data;
    NVTYPE = storage_kind;
    FILENAME = Cut(WithoutTrailingBlanks(file_name), kIniFileNameLimit);
    SECTORS = std::make_unique<std::vector<SectorRecord>>();
  }
  // Runs without the lock, after the settings are stored and before the sector list is read with
  // them.
  InitHook();
  Lock lock(*CRITSECT);
  const int64_t count =
      std::min<int64_t>(IniNumber(ReadText(kSectorSection, "Sectors")), kMaxSectors);
  for (int64_t i = 1; i <= count; ++i) {
    const std::string key = SectorKey(static_cast<size_t>(i));
    SectorRecord record;
    record.FAMILY = Cut(ReadField(kSectorSection, key, 1), kSectorFieldLimit);
    record.ITEM = Cut(ReadField(kSectorSection, key, 2), kSectorFieldLimit);
    record.TYPE = Cut(ReadField(kSectorSection, key, 3), kSectorFieldLimit);
    SECTORS->push_back(std::move(record));
  }
}

// Writes the count and then the entries Init will read. The list is dropped at the end, so a
// second call does nothing.
void IniStore::Kill() {
  Lock lock(*CRITSECT);
  if (!SECTORS) return;
  // Entries numbered above the new count may remain in the store, but Init reads no further than
  // this count.
  WriteValue(kSectorSection, "Sectors", std::to_string(SECTORS->size()));
  for (size_t i = 0; i < SECTORS->size(); ++i) {
    const SectorRecord& record = (*SECTORS)[i];
    // The comma is the separator and is not escaped, so the fields themselves must not contain
    // one.
    WriteValue(kSectorSection, SectorKey(i + 1),
               record.FAMILY + "," + record.ITEM + "," + record.TYPE);
  }
  SECTORS.reset();
}

// Returns a copy taken under the lock. No value means Init has not run or Kill has; an empty list
// means there are no sectors.
std::optional<std::vector<SectorRecord>> IniStore::Sectors() const {
  Lock lock(*CRITSECT);
  if (!SECTORS) return std::nullopt;
  return *SECTORS;
}

void IniStore::SaveWindow(std::string_view section, platform::WindowSystem& ws,
                          platform::WindowId window) {
  const std::optional<platform::WindowPlacement> placement = ws.Placement(window);
  if (!placement) return;
  const bool maximized = placement->maximized;
  const bool minimized = placement->minimized;
  WindowRecord record;
  // A maximized or minimized window does not show its normal bounds, so they stay absent; a size
  // is kept only for a resizable window.
  if (!maximized && !minimized) {
    record.X = placement->x;
    record.Y = placement->y;
    if (placement->resizable) {
      record.W = placement->width;
      record.H = placement->height;
    }
  }
  Lock lock(*CRITSECT);
  WriteValue(section, "Maximize", maximized ? "Yes" : "No");
  WriteValue(section, "Minimize", minimized ? "Yes" : "No");
  const std::pair<const char*, int32_t> numbers[] = {
      {"XPos", record.X}, {"YPos", record.Y}, {"Width", record.W}, {"Height", record.H}};
  for (const auto& [key, value] : numbers) {
    if (value == WindowRecord::kAbsent) {
      // Removes a number left by an earlier save, so that it is not restored together with the new
      // state.
      DeleteValue(section, key);
    } else {
      WriteValue(section, key, std::to_string(value));
    }
  }
}

// Applies a saved placement and returns what was read. Unless "Maximize" is exactly "Yes" or "No",
// nothing counts as saved: GOT is 0 and the window is left alone.
WindowRecord IniStore::RestoreWindow(std::string_view section, platform::WindowSystem& ws,
                                     platform::WindowId window) {
  WindowRecord record;
  {
    // Held only while reading, so the window calls below run without the lock.
    Lock lock(*CRITSECT);
    const std::string maximize = ReadText(section, "Maximize");
    if (maximize == "Yes") {
      record.MAXIMIZED = 1;
    } else if (maximize == "No") {
      record.MAXIMIZED = 0;
    } else {
      record.GOT = 0;
      return record;
    }
    record.MINIMIZED = ReadText(section, "Minimize") == "Yes" ? 1 : 0;
    ReadInto(section, "XPos", record.X);
    ReadInto(section, "YPos", record.Y);
    ReadInto(section, "Width", record.W);
    ReadInto(section, "Height", record.H);
    record.GOT = 1;
  }
  const std::optional<platform::WindowPlacement> placement = ws.Placement(window);
  if (!placement) return record;
  const bool was_maximized = placement->maximized;
  // Done before the move and resize, so that they act on the normal window; maximizing comes after
  // them for the same reason.
  if (record.MAXIMIZED == 0 && was_maximized) ws.SetMaximized(window, false);
  // The window system sets both coordinates (both sides) at once; a value
  // that is absent keeps the window's own.
  if (record.X != WindowRecord::kAbsent || record.Y != WindowRecord::kAbsent) {
    // With only XPos stored as 40 and the window at 10, 25, it moves to 40, 25.
    ws.SetPosition(window, record.X != WindowRecord::kAbsent ? record.X : placement->x,
                   record.Y != WindowRecord::kAbsent ? record.Y : placement->y);
  }
  if (placement->resizable &&
      (record.W != WindowRecord::kAbsent || record.H != WindowRecord::kAbsent)) {
    ws.SetSize(window, record.W != WindowRecord::kAbsent ? record.W : placement->width,
               record.H != WindowRecord::kAbsent ? record.H : placement->height);
  }
  if (record.MAXIMIZED == 1 && !was_maximized) ws.SetMaximized(window, true);
  // Called in either case, so a window that is minimized now is brought back when the saved state
  // was not.
  ws.SetMinimized(window, record.MINIMIZED != 0);
  return record;
}

}  // namespace kv::framework
