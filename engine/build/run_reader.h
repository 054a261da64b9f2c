// RunReader: reads one run of sorted items back from spill storage.
//
// A run is a stretch of the storage holding a 4-byte little-endian byte count
// followed by that many bytes of items in ascending order. The reader takes
// the run's items in order through a kBufferSize-byte buffer (an item may span
// several buffer fills) and holds its current item. It never reads past the
// end of its run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/build/spill_storage.h"

namespace kv::engine {

class RunReader {
 public:
  static constexpr size_t kBufferSize = 500;
  static constexpr size_t kHeaderSize = 4;

  // A reader of the run whose items (byte_count bytes) start at data_offset.
  RunReader(SpillStorage* storage, uint64_t data_offset, uint32_t byte_count,
            size_t item_size);

  // Moves to the next item of the run. False at the end of the run, and when
  // the storage could not be read (failed() then tells).
  bool Next();

  // The current item (item_size bytes), valid after Next returned true.
  const uint8_t* current() const { return current_.data(); }
  bool failed() const { return failed_; }

 private:
  bool Fill();

  SpillStorage* storage_;
  uint64_t next_offset_;  // storage offset of the first byte not yet buffered
  uint64_t remaining_;    // run bytes not yet buffered
  std::vector<uint8_t> buffer_;
  size_t buffer_pos_ = 0;
  size_t buffer_len_ = 0;
  std::vector<uint8_t> current_;
  bool failed_ = false;
};

}  // namespace kv::engine
