// SpillStorage: the append-only scratch storage that a Sorter writes its runs
// to and reads them back from.
//
// Writes go to a memory area of kMemoryAreaSize bytes first. The first write
// that would go beyond it creates the backing file (through the opener given),
// writes the memory area to it, and from then on every write goes through a
// write buffer of kWriteBufferSize bytes; a single write larger than the
// buffer goes straight to the file. A failed write (or a file that cannot be
// created) is remembered: failed() stays true, nothing more is written, and
// the storage's contents must not be trusted.
//
// Reads see everything written so far, at any offset; a read flushes the
// write buffer first. The backing file lives exactly as long as the storage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/build/spill_file.h"

namespace kv::engine {

class SpillStorage {
 public:
  static constexpr size_t kMemoryAreaSize = 16384;
  static constexpr size_t kWriteBufferSize = 16384;

  explicit SpillStorage(SpillFileOpener opener);
  SpillStorage(const SpillStorage&) = delete;
  SpillStorage& operator=(const SpillStorage&) = delete;
  ~SpillStorage();

  // Appends len bytes. Returns false, now or already earlier, when a write
  // failed.
  bool Write(const uint8_t* data, size_t len);

  // Reads exactly len bytes at offset. False when they do not all lie within
  // what was written, or when the storage has failed.
  bool Read(uint64_t offset, uint8_t* buf, size_t len);

  // Bytes appended so far (whether buffered or already in the file).
  uint64_t size() const { return size_; }
  bool failed() const { return failed_; }
  // Whether the backing file has been created.
  bool has_file() const { return file_ != nullptr; }
  // The backing file, or nullptr while the memory area still suffices.
  const SpillFile* file() const { return file_.get(); }

 private:
  bool MoveToFile();
  bool WriteToFile(const uint8_t* data, size_t len);
  bool FlushBuffer();

  SpillFileOpener opener_;
  std::unique_ptr<SpillFile> file_;
  // The memory area before the file exists, the write buffer afterwards.
  std::vector<uint8_t> buffer_;
  size_t buffered_ = 0;       // bytes in buffer_
  uint64_t file_size_ = 0;    // bytes already written to the file
  uint64_t size_ = 0;
  bool failed_ = false;
};

}  // namespace kv::engine
