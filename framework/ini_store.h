// IniStore: small settings kept between runs of the program, above all where
// each procedure's window was and in what state.
//
// The store holds its values in one of three places, chosen at Init:
//   0  a profile (INI) file: sections in square brackets, key=value lines
//      (platform/profile_file.h); the empty file name means the user's profile;
//   1  registry-style string values (platform/value_store.h), under the key
//      FILENAME "\" section below a root key;
//   2  nowhere: reads give the empty text, writes do nothing (as does any
//      other kind).
//
// One object serves the whole program and every thread. Every operation that
// reads or writes stored values runs under the store's recursive critical
// section, so it is atomic with respect to the other threads' operations; in
// particular the values of one window section are written or read together.
// A window's own properties are read and set outside the lock.
//
// No operation fails: a store that cannot be read yields the default, one that
// cannot be written stays unchanged, and a number that does not parse is 0.
// Texts are cut to their fields (file name 259, sector fields 99 characters).
//
// The section "__Dont_Touch_Me__" holds a list of sector records, read at Init
// and written back, unchanged, at Kill: key "Sectors" holds their number and
// "Sectors_1", "Sectors_2", ... one record each as FAMILY,ITEM,TYPE.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value_store.h"
#include "platform/window_system.h"

namespace kv::framework {

// One entry of the sector list.
struct SectorRecord {
  std::string FAMILY;  // at most 99 characters each
  std::string ITEM;
  std::string TYPE;

  bool operator==(const SectorRecord&) const = default;
};

// A window's saved state, as RestoreWindow read it.
struct WindowRecord {
  static constexpr int32_t kAbsent = INT32_MIN;  // 80000000h: no value

  int32_t X = kAbsent;
  int32_t Y = kAbsent;
  int32_t W = kAbsent;
  int32_t H = kAbsent;
  uint8_t MAXIMIZED = 0;
  uint8_t MINIMIZED = 0;
  uint8_t GOT = 0;  // 1 when a saved state was found
};

// Storage kinds.
inline constexpr int32_t kIniFile = 0;
inline constexpr int32_t kIniRegistry = 1;
inline constexpr int32_t kIniNowhere = 2;

inline constexpr size_t kIniFileNameLimit = 259;
inline constexpr size_t kSectorFieldLimit = 99;
// The longest value a read of the settings file returns.
inline constexpr size_t kIniValueLimit = 1023;
// The longest value ReadField splits.
inline constexpr size_t kIniFieldValueLimit = 999;
// The most sector records Init reads; a larger count in a damaged file is cut
// to it, so that a wild number cannot make Init run for ever.
inline constexpr int64_t kMaxSectors = 4096;

inline constexpr std::string_view kSectorSection = "__Dont_Touch_Me__";
inline constexpr std::string_view kUnknownField = "---Unknown---";

class IniStore {
 public:
  // The critical section exists from construction to destruction. Registry
  // values (kind 1) go to the user's value store unless UseValueStore names
  // another.
  IniStore();
  IniStore(const IniStore&) = delete;
  IniStore& operator=(const IniStore&) = delete;

  // Virtual operations, in slot order.
  virtual ~IniStore();
  // One value; the default when there is none (kind 2: always the empty text).
  // Trailing blanks of section, key and default are dropped first.
  virtual std::string ReadValue(std::string_view section, std::string_view key,
                                std::string_view default_value);
  // Kind 0 writes the value; kind 1 sets it, or deletes it when it is empty.
  virtual void WriteValue(std::string_view section, std::string_view key, std::string_view value);
  // Called at the end of Init's set-up, before the sector list is read.
  virtual void InitHook();
  // Called by the main code after the frame procedure has ended.
  virtual void UpdateHook();

  void Init(std::string_view file_name, int32_t storage_kind, int32_t extra_data);
  // Writes the sector list back and releases it; does nothing without a list.
  void Kill();

  void DeleteValue(std::string_view section, std::string_view key);
  std::string ReadText(std::string_view section, std::string_view key);
  // ReadValue with the variable's current value as the default; the result is
  // converted to the variable's type (a number that does not parse is 0).
  void ReadInto(std::string_view section, std::string_view key, int32_t& variable);
  void ReadInto(std::string_view section, std::string_view key, std::string& variable);
  // The n-th (from 1) comma-separated field of the value read with the default
  // "---Unknown---". A value without commas is returned whole for every n.
  std::string ReadField(std::string_view section, std::string_view key, int32_t n);

  // Applies the state saved in `section` to the window and returns what was
  // read; with nothing saved (GOT 0) the window stays unchanged.
  WindowRecord RestoreWindow(std::string_view section, platform::WindowSystem& ws,
                             platform::WindowId window);
  // Saves the window's state into `section`. A window whose state cannot be
  // read (it is not open) saves nothing.
  void SaveWindow(std::string_view section, platform::WindowSystem& ws,
                  platform::WindowId window);

  // Where registry values (kind 1) are kept.
  void UseValueStore(platform::ValueStore store);

  const std::string& file_name() const { return FILENAME; }
  int32_t storage_kind() const { return NVTYPE; }
  int32_t extra_data() const { return EXTRADATA; }
  // A copy of the sector list; nothing before Init and after Kill.
  std::optional<std::vector<SectorRecord>> Sectors() const;

 private:
  std::string RegistryKeyPath(std::string_view section) const;
  uint32_t RegistryRoot() const;
  platform::ValueStore& Registry();

  std::string FILENAME;
  std::unique_ptr<std::vector<SectorRecord>> SECTORS;
  int32_t NVTYPE = kIniFile;
  int32_t EXTRADATA = 0;
  std::unique_ptr<std::recursive_mutex> CRITSECT;
  std::optional<platform::ValueStore> registry_;
};

// The text as a number the way the store converts values: optional blanks,
// an optional sign and decimal digits; anything else (or a number outside the
// 32-bit range) is 0.
int32_t IniNumber(std::string_view text);

}  // namespace kv::framework
