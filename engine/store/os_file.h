// OsFile: block I/O of one Velmarix file, with the optional page cipher.
//
// All page and header I/O goes through ReadBlock and WriteBlock in multiples of
// 64 bytes. The first failed write of a commit is remembered and every later
// write is skipped until the error is cleared, so a commit reports the first
// failure and never writes a partial set of pages past it. A memory-only file
// (no device) reads and writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/store/block_device.h"
#include "engine/store/page_cipher.h"

namespace kv::engine {

class OsFile {
 public:
  // device may be null: a memory-only file.
  OsFile(std::unique_ptr<BlockDevice> device, std::string name);

  bool memory_only() const { return device_ == nullptr; }
  const std::string& name() const { return name_; }
  BlockDevice* device() { return device_.get(); }

  // Installs the page cipher derived from a non-empty owner password.
  void SetPassword(std::string_view password);

  // Reads len bytes (a multiple of 64, else fault kFaultReadLength) at offset
  // and returns the number read; fewer at the end of the file. Faults
  // kFaultSeekFailed and kFaultReadFailed when the read itself fails.
  size_t ReadBlock(uint64_t offset, void* buffer, size_t len);

  // Writes len bytes (a multiple of 64, else fault kFaultWriteLength). A failure is
  // remembered (the OS error number, 5 for a short write); while an error is
  // remembered, writes are skipped.
  void WriteBlock(uint64_t offset, const void* buffer, size_t len);

  uint32_t write_error() const { return write_error_; }
  void ClearWriteError() { write_error_ = 0; }

  // fdatasync on the real device; false with the last-error value on failure.
  bool Flush();

  // The reader lock slot: the tick count modulo 1023 when the file was made.
  uint32_t reader_slot() const { return reader_slot_; }
  void set_reader_slot(uint32_t slot) { reader_slot_ = slot; }

 private:
  std::unique_ptr<BlockDevice> device_;
  std::string name_;
  std::unique_ptr<PageCipher> cipher_;
  std::vector<uint8_t> cipher_buffer_;  // enciphered copy of the outgoing block
  uint32_t write_error_ = 0;
  uint32_t reader_slot_ = 0;
};

}  // namespace kv::engine
