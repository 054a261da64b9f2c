/*
 * Appends numbered JSON lines to a file descriptor that the object owns from Create to its
 * destructor. One mutex covers the counter, the writing and the failure flag.
 */
#include "platform/transcript.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"

namespace kv::platform {

std::unique_ptr<Transcript> Transcript::Create(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastOsErrorForPath(errno, path);
    return nullptr;
  }
  return std::unique_ptr<Transcript>(new Transcript(fd));
}

Transcript::~Transcript() { close(fd_); }

void Transcript::Record(std::string_view event, const JsonLine& fields) {
  std::lock_guard<std::mutex> lock(mu_);
  JsonLine head;
  head.Number("seq", ++seq_).Text("event", event);
  std::string line = "{" + head.fields();
  // Without this test an entry with no fields would end in a stray comma: {"seq":1,"event":"x",}.
  if (!fields.fields().empty()) line += "," + fields.fields();
  line += "}\n";
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd_, line.data() + done, line.size() - done);
    // An interrupted write is repeated, and one that took only part of the line continues from
    // done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

bool Transcript::failed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return failed_;
}

}  // namespace kv::platform
