/*
 * Keeps one count per pair of path and table number in a mutex-guarded map shared by all threads,
 * which Opened raises, Closed lowers and Users reads.
 */
#include "engine/driver/open_tables.h"

#include <map>
#include <mutex>
#include <utility>

namespace kv::engine {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::pair<std::string, uint32_t>, int> users;
};

// Lives for the whole process: tables may close during its end.
Registry& TheRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

}  // namespace

void OpenTables::Opened(const std::string& path, uint32_t table) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // A missing key starts at 0, so the first open makes it 1.
  ++r.users[{path, table}];
}

void OpenTables::Closed(const std::string& path, uint32_t table) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.users.find({path, table});
  if (it == r.users.end()) return;
  // Erasing at zero keeps stored counts at 1 or more: after two opens, the second close removes
  // the entry and a third finds none.
  if (--it->second <= 0) r.users.erase(it);
}

int OpenTables::Users(const std::string& path, uint32_t table) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Looks up with find, since operator[] would insert an entry of 0.
  const auto it = r.users.find({path, table});
  return it == r.users.end() ? 0 : it->second;
}

}  // namespace kv::engine
