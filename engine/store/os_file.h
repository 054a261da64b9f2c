// OsFile: block I/O of one Velmarix file, with the optional page cipher.
//
// All page and header I/O goes through ReadBlock and WriteBlock in multiples of
// 64 bytes. The first failed write of a commit is remembered and every later
// write is skipped until the error is cleared, so a commit reports the first
// failure and never writes a partial set of pages past it. A memory-only file
// (no device) reads and writes nothing.
//
// Writes that continue one another (each starting where the last one ended,
// as the pages of a pending area or of a new file's regions do) are gathered
// and reach the device as one write of up to kGatherLimit bytes. Gathered
// bytes are handed to the device before anything else touches it: a read, a
// flush, the error query, or any use of device(). What the device finally
// holds, and the order of writes relative to every flush, stay as if each
// block had been written on its own.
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
  ~OsFile();
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  // Largest run of continuing writes handed to the device as one.
  static constexpr size_t kGatherLimit = size_t{1} << 20;

  bool memory_only() const { return device_ == nullptr; }
  const std::string& name() const { return name_; }
  // The device, with every gathered write handed to it.
  BlockDevice* device() {
    DrainGathered();
    return device_.get();
  }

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

  // The remembered write error, gathered writes included.
  uint32_t write_error() {
    DrainGathered();
    return write_error_;
  }
  void ClearWriteError() {
    DrainGathered();
    write_error_ = 0;
  }

  // fdatasync on the real device; false with the last-error value on failure.
  bool Flush();

  // The reader lock slot: the tick count modulo 1023 when the file was made.
  uint32_t reader_slot() const { return reader_slot_; }
  void set_reader_slot(uint32_t slot) { reader_slot_ = slot; }

 private:
  // Hands the gathered run, if any, to the device.
  void DrainGathered() {
    if (!gathered_.empty()) WriteGathered();
  }
  void WriteGathered();

  std::unique_ptr<BlockDevice> device_;
  std::string name_;
  std::unique_ptr<PageCipher> cipher_;
  // Outgoing bytes (enciphered when a cipher is set) not yet handed to the
  // device, to be written at gathered_at_.
  std::vector<uint8_t> gathered_;
  uint64_t gathered_at_ = 0;
  uint32_t write_error_ = 0;
  uint32_t reader_slot_ = 0;
};

}  // namespace kv::engine
