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
#include <memory>
#include <string>

#include "platform/file.h"

namespace kv::engine {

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
};

// A BlockDevice over an open platform file.
std::unique_ptr<BlockDevice> MakeFileDevice(std::unique_ptr<platform::File> file);

}  // namespace kv::engine
