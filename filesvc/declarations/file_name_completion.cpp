#include "filesvc/declarations/file_name_completion.h"

#include <unistd.h>

#include <mutex>

#include "filesvc/errors/error_codes.h"

namespace kv::filesvc {

namespace {

struct DataPathStore {
  std::mutex mutex;
  std::string path;
};

DataPathStore& Store() {
  static DataPathStore* store = new DataPathStore;  // lives for the whole process
  return *store;
}

std::string CurrentDirectory() {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (buffer.size() > (1u << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return buffer;
}

std::string Joined(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

bool HasExtension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind('.');
  return dot != std::string_view::npos && dot > 0;
}

}  // namespace

int32_t CompleteFileName(std::string_view name, std::string_view defaultExtension,
                         std::string* completed) {
  const size_t last = name.find_last_not_of(' ');
  name = last == std::string_view::npos ? std::string_view() : name.substr(0, last + 1);
  if (name.empty() || name.size() > kMaxFileNameLength) return kInvalidFilename;
  const size_t separator = name.find(kTableSeparator);
  std::string_view path = name.substr(0, separator);
  const std::string_view table =
      separator == std::string_view::npos ? std::string_view() : name.substr(separator);
  if (path.empty()) return kInvalidFilename;

  std::string full(path);
  if (full.front() != '/') {
    const std::string data = DataPath();
    if (!data.empty()) full = Joined(data, full);
    if (full.front() != '/') full = Joined(CurrentDirectory(), full);
  }
  if (!HasExtension(full) && !defaultExtension.empty() && full.back() != '/') {
    if (defaultExtension.front() != '.') full.push_back('.');
    full.append(defaultExtension);
  }
  full.append(table);
  if (full.size() > kMaxCompletedNameLength) return kInvalidFilename;
  *completed = std::move(full);
  return kNoError;
}

void SetDataPath(std::string_view path) {
  DataPathStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.path = std::string(path);
}

std::string DataPath() {
  DataPathStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.path;
}

}  // namespace kv::filesvc
