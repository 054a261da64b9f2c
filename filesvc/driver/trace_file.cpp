/*
 * Hands out one shared object per trace name and appends lines through it. Acquire looks the name
 * up in a process-wide table of weak references and opens a file when it finds no live object; the
 * destructor closes the descriptor and then drops the table entry. The table lock covers both
 * lookup and opening, so two threads that ask for the same name at once get the same object.
 */
#include "filesvc/driver/trace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace kv::filesvc {

namespace {

// The open trace files by name; an entry expires with its last reference.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<TraceFile>> files;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // lives for the whole process
  return *registry;
}

void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // tracing never fails an operation
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
}

}  // namespace

std::shared_ptr<TraceFile> TraceFile::Acquire(const std::string& name) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.files.find(name);
  if (found != registry.files.end()) {
    if (std::shared_ptr<TraceFile> file = found->second.lock()) return file;
  }
  int fd = STDERR_FILENO;
  if (name != kDebugTraceName) {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
  }
  std::shared_ptr<TraceFile> file(new TraceFile(name, fd));
  registry.files[name] = file;
  return file;
}

TraceFile::TraceFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}

TraceFile::~TraceFile() {
  if (fd_ != STDERR_FILENO) ::close(fd_);
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.files.find(name_);
  // Between the last reference going and this lock, another thread may have acquired the name
  // again. The entry then refers to the new object, is not expired and has to stay.
  if (found != registry.files.end() && found->second.expired()) registry.files.erase(found);
}

void TraceFile::WriteLine(std::string_view line, bool flush) {
  std::string text(line);
  text.push_back('\n');
  std::lock_guard<std::mutex> lock(mutex_);
  WriteAll(fd_, text.data(), text.size());
  if (flush && fd_ != STDERR_FILENO) ::fdatasync(fd_);
}

}  // namespace kv::filesvc
