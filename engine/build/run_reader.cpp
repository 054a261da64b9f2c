/*
 * Cuts a byte range of the storage into fixed-size items. Next copies from the buffer and calls
 * Fill when it runs dry; once a read fails or an item is cut short, failed_ stops further calls.
 */
#include "engine/build/run_reader.h"

#include <algorithm>
#include <cstring>

namespace kv::engine {

RunReader::RunReader(SpillStorage* storage, uint64_t data_offset,
                     uint32_t byte_count, size_t item_size)
    : storage_(storage),
      next_offset_(data_offset),
      remaining_(byte_count),
      buffer_(kBufferSize),
      current_(item_size) {}

bool RunReader::Next() {
  if (failed_) return false;
  size_t filled = 0;
  while (filled < current_.size()) {
    if (buffer_pos_ == buffer_len_ && !Fill()) {
      // A run whose length is not a whole number of items is damaged.
      if (filled > 0) failed_ = true;
      return false;
    }
    size_t take = std::min(current_.size() - filled, buffer_len_ - buffer_pos_);
    std::memcpy(current_.data() + filled, buffer_.data() + buffer_pos_, take);
    buffer_pos_ += take;
    filled += take;
  }
  return true;
}

bool RunReader::Fill() {
  if (remaining_ == 0) return false;
  // The last fill is cut to what remains, so bytes after the run are not read: 1203 bytes arrive
  // as 500, 500 and 203.
  size_t len = static_cast<size_t>(std::min<uint64_t>(remaining_, kBufferSize));
  if (!storage_->Read(next_offset_, buffer_.data(), len)) {
    failed_ = true;
    return false;
  }
  next_offset_ += len;
  remaining_ -= len;
  buffer_pos_ = 0;
  buffer_len_ = len;
  return true;
}

}  // namespace kv::engine
