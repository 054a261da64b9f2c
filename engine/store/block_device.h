// BlockDevice: the byte-addressed storage under one Velmarix file.
//
// The engine never calls the operating system directly: it reads, writes,
// flushes and locks through this interface. The real implementation wraps a
// platform file (flush is fdatasync); the simulated disk used by the crash tests
// records every write and flush and can produce the disk a power failure at any
// point could leave. On failure a method returns false and leaves the reason in
// the thread's last-error value (platform/os_error.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/file.h"

namespace kv::engine {

// Which file of the file system a device or a path is (device and inode
// numbers).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class BlockDevice {
 public:
  virtual ~BlockDevice() = default;
  // Reads up to len bytes at offset; *bytes_read < len at the end of the file.
  virtual bool Read(uint64_t offset, void* buffer, size_t len, size_t* bytes_read) = 0;
  virtual bool Write(uint64_t offset, const void* buffer, size_t len) = 0;
  virtual bool Flush() = 0;
  virtual bool SetEnd(uint64_t size) = 0;
  virtual bool Size(uint64_t* size) = 0;
  // Non-blocking byte-range lock of this handle; false (33) on a conflict.
  virtual bool Lock(uint64_t offset, uint64_t length, platform::LockKind kind) = 0;
  virtual bool Unlock(uint64_t offset, uint64_t length) = 0;
  // Whether another handle holds a lock on any byte of the range; false when
  // the device cannot tell.
  virtual bool LockedByOther(uint64_t, uint64_t) { return false; }
  // The file this device reads and writes; false for a device that is no
  // file of the file system (a simulated disk).
  virtual bool Identity(FileIdentity*) { return false; }
};

// The file `path` names now; false when it names none.
bool PathIdentity(const std::string& path, FileIdentity* out);

// A BlockDevice over an open platform file.
std::unique_ptr<BlockDevice> MakeFileDevice(std::unique_ptr<platform::File> file);

// The device of a file opened by name: the file's own device, unless a test
// has put a substitute in place that answers one for that name.
std::unique_ptr<BlockDevice> OpenedFileDevice(const std::string& name,
                                              std::unique_ptr<platform::File> file);

// Tests only: from now on, a file opened by a name for which `substitute`
// answers a device is read and written through that device (a simulated
// disk) instead of the file, which is still opened first. nullptr ends it.
using DeviceSubstitute = std::function<std::unique_ptr<BlockDevice>(const std::string& name)>;
void SetDeviceSubstitute(DeviceSubstitute substitute);

}  // namespace kv::engine
