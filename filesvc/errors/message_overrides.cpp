#include "filesvc/errors/message_overrides.h"

#include <map>
#include <mutex>

#include "filesvc/errors/error_codes.h"

namespace kv::filesvc {

namespace {

struct OverrideTable {
  std::mutex mutex;
  std::map<int32_t, std::string> texts;
};

// One table for the process. It is never destroyed, so that a thread still
// posting errors while the process ends never meets a dead table.
OverrideTable& Table() {
  static OverrideTable* const table = new OverrideTable;
  return *table;
}

}  // namespace

void MessageOverrides::Set(int32_t code, std::string_view text) {
  std::string stored(text.substr(0, kMaxErrorTextLength));
  OverrideTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.texts[code] = std::move(stored);
}

std::optional<std::string> MessageOverrides::Find(int32_t code) {
  OverrideTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.texts.find(code);
  if (it == table.texts.end()) return std::nullopt;
  return it->second;
}

void MessageOverrides::Clear() {
  OverrideTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.texts.clear();
}

}  // namespace kv::filesvc
