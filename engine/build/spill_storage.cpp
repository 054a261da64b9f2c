/*
 * Appends bytes to a memory area and, once that is too small, to a file behind a write buffer.
 * Both use buffer_, so the bytes on file come first and the buffered ones follow. Write moves to
 * the file once, and a file failure sets failed_, which closes the storage to reads and writes.
 */
#include "engine/build/spill_storage.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kv::engine {

SpillStorage::SpillStorage(SpillFileOpener opener)
    : opener_(std::move(opener)), buffer_(kMemoryAreaSize) {}

SpillStorage::~SpillStorage() = default;

bool SpillStorage::Write(const uint8_t* data, size_t len) {
  if (failed_) return false;
  if (len == 0) return true;
  if (file_ == nullptr && len <= kMemoryAreaSize - buffered_) {
    std::memcpy(buffer_.data() + buffered_, data, len);
    buffered_ += len;
    size_ += len;
    return true;
  }
  if (file_ == nullptr && !MoveToFile()) return false;
  if (len > kWriteBufferSize) {
    // Buffered bytes go out first, or this write would land ahead of older data.
    if (!FlushBuffer() || !WriteToFile(data, len)) return false;
  } else {
    if (len > kWriteBufferSize - buffered_ && !FlushBuffer()) return false;
    std::memcpy(buffer_.data() + buffered_, data, len);
    buffered_ += len;
  }
  size_ += len;
  return true;
}

bool SpillStorage::MoveToFile() {
  if (opener_) file_ = opener_();
  if (file_ == nullptr) {
    failed_ = true;
    return false;
  }
  // The memory area becomes the write buffer; what it holds goes out first.
  buffer_.resize(kWriteBufferSize);
  return FlushBuffer();
}

bool SpillStorage::WriteToFile(const uint8_t* data, size_t len) {
  if (!file_->Write(file_size_, data, len)) {
    failed_ = true;
    return false;
  }
  file_size_ += len;
  return true;
}

bool SpillStorage::FlushBuffer() {
  if (buffered_ == 0) return true;
  if (!WriteToFile(buffer_.data(), buffered_)) return false;
  buffered_ = 0;
  return true;
}

bool SpillStorage::Read(uint64_t offset, uint8_t* buf, size_t len) {
  // Testing offset first keeps the subtraction from wrapping.
  if (failed_ || offset > size_ || len > size_ - offset) return false;
  if (len == 0) return true;
  if (file_ == nullptr) {
    std::memcpy(buf, buffer_.data() + offset, len);
    return true;
  }
  // The file alone serves the read, so it must hold the buffered bytes too.
  if (!FlushBuffer()) return false;
  size_t done = 0;
  while (done < len) {
    size_t got = 0;
    // A read of zero bytes would otherwise repeat this loop forever.
    if (!file_->Read(offset + done, buf + done, len - done, &got) || got == 0) {
      // The file holds less than was written to it: it cannot be trusted.
      failed_ = true;
      return false;
    }
    done += got;
  }
  return true;
}

}  // namespace kv::engine
