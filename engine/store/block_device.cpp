#include "engine/store/block_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include <mutex>
#include <optional>
#include <utility>

#include "platform/ofd_lock.h"

namespace kv::engine {

namespace {

// The real device: every call goes straight to the platform file, which sets
// the last-error value on failure. The identity of the open file cannot
// change while it is open, so it is asked for once, at the open: the header
// check compares it with what the file's name names at every operation.
class FileDevice final : public BlockDevice {
 public:
  explicit FileDevice(std::unique_ptr<platform::File> file) : file_(std::move(file)) {
    struct stat st {};
    if (fstat(file_->fd(), &st) == 0) {
      identity_ = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }
  }

  bool Read(uint64_t offset, void* buffer, size_t len, size_t* bytes_read) override {
    return file_->Read(offset, buffer, len, bytes_read);
  }
  bool Write(uint64_t offset, const void* buffer, size_t len) override {
    return file_->Write(offset, buffer, len);
  }
  bool Flush() override { return file_->Flush(); }
  bool SetEnd(uint64_t size) override { return file_->SetEnd(size); }
  bool Size(uint64_t* size) override { return file_->Size(size); }
  bool Lock(uint64_t offset, uint64_t length, platform::LockKind kind) override {
    return file_->Lock(offset, length, kind);
  }
  bool Unlock(uint64_t offset, uint64_t length) override {
    return file_->Unlock(offset, length);
  }
  bool LockedByOther(uint64_t offset, uint64_t length) override {
    bool held = false;
    return platform::OfdHeldByOther(file_->fd(), offset, length, &held) == 0 && held;
  }
  bool Identity(FileIdentity* out) override {
    if (!identity_) return false;
    *out = *identity_;
    return true;
  }

 private:
  std::unique_ptr<platform::File> file_;
  std::optional<FileIdentity> identity_;
};

std::mutex g_substitute_mutex;
DeviceSubstitute g_substitute;

}  // namespace

// Asks for the inode number alone. A full stat also reads the file's change
// time, and on file systems with fine-grained timestamps a read change time
// makes the next write stamp the inode anew, so that the flush after it
// writes the inode as well: asked at every operation of a writer, that would
// add an inode write to a commit's flushes. The device and inode numbers are
// all the comparison needs.
bool PathIdentity(const std::string& path, FileIdentity* out) {
  struct statx stx {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_INO, &stx) == 0) {
    *out = {static_cast<uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor)),
            static_cast<uint64_t>(stx.stx_ino)};
    return true;
  }
  if (errno != ENOSYS) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  *out = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

void SetDeviceSubstitute(DeviceSubstitute substitute) {
  std::lock_guard<std::mutex> lock(g_substitute_mutex);
  g_substitute = std::move(substitute);
}

std::unique_ptr<BlockDevice> OpenedFileDevice(const std::string& name,
                                              std::unique_ptr<platform::File> file) {
  if (file == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> lock(g_substitute_mutex);
    if (g_substitute) {
      if (std::unique_ptr<BlockDevice> device = g_substitute(name)) return device;
    }
  }
  return MakeFileDevice(std::move(file));
}

std::unique_ptr<BlockDevice> MakeFileDevice(std::unique_ptr<platform::File> file) {
  if (file == nullptr) return nullptr;
  return std::make_unique<FileDevice>(std::move(file));
}

}  // namespace kv::engine
