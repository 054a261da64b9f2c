// SpillFile: the backing file of a sorter's spill storage.
//
// A spill file is a scratch file that only its owner reads and writes, at
// explicit offsets. It is an interface so that the spill storage can be
// exercised against a file that fails on demand; the engine's own
// implementation is a temporary file of the platform (engine/build/temp_spill_file.h).
// Whatever the implementation, destroying the SpillFile releases the file and
// everything written to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace kv::engine {

class SpillFile {
 public:
  virtual ~SpillFile() = default;

  // Writes all len bytes at offset, growing the file as needed.
  virtual bool Write(uint64_t offset, const uint8_t* data, size_t len) = 0;

  // Reads up to len bytes at offset; fewer (possibly none) at the end of the
  // file is success.
  virtual bool Read(uint64_t offset, uint8_t* buf, size_t len, size_t* bytes_read) = 0;
};

// Creates the backing file when the spill storage first needs one; nullptr
// when it cannot be created.
using SpillFileOpener = std::function<std::unique_ptr<SpillFile>()>;

}  // namespace kv::engine
