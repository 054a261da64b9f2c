// TraceFile: a driver trace file shared by name within the process.
//
// Every instance that traces into a name holds a reference to the one
// TraceFile of that name; the file is opened (created when missing) for
// appending by the first and closed when the last reference goes. The name
// "DEBUG:" sends the lines to standard error instead of a file. Each line is
// written with one system call, so lines of several threads never mix; the
// table of open trace files has its own lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kv::filesvc {

inline constexpr std::string_view kDebugTraceName = "DEBUG:";

class TraceFile {
 public:
  // The shared file of that name, opened when no instance had it; nullptr
  // when it cannot be opened.
  static std::shared_ptr<TraceFile> Acquire(const std::string& name);

  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  const std::string& name() const { return name_; }

  // Appends `line` and a line feed; with flush, the file is made durable.
  void WriteLine(std::string_view line, bool flush);

 private:
  TraceFile(std::string name, int fd);

  const std::string name_;
  const int fd_;
  std::mutex mutex_;
};

}  // namespace kv::filesvc
