/*
 * Reads, stores and resizes the bytes of one blob. Limits are checked before the block is resized
 * and bytes are copied only after that succeeds, so a refused call has no effect on them. Replace
 * and Load share Store and differ only in the touched mark.
 */
#include "filesvc/values/blob_contents.h"

#include <algorithm>
#include <cstring>


namespace kv::filesvc {

std::string BlobContents::Yield(uint32_t start, uint32_t stop) {
  // Set before the range is checked, so a yield that returns nothing touches the blob too.
  touched_ = true;
  if (stop < start || start >= size()) return {};
  const size_t end = std::min<size_t>(size_t{stop} + 1, size());
  return std::string(reinterpret_cast<const char*>(block_.data()) + start, end - start);
}

BlobResult BlobContents::Take(uint32_t start, uint32_t stop, std::span<const uint8_t> value) {
  if (stop < start) return BlobResult::kDone;
  // In 32 bits, start 0 with stop 0xFFFFFFFF would count 0 bytes and slip past the limit.
  const uint64_t count = uint64_t{stop} - start + 1;
  const uint64_t end = uint64_t{start} + count;
  if (end > kMaxBlobBytes) return BlobResult::kTooLarge;
  // Only grows the block. A gap between the old size and start is not written here, so its zeros
  // must come from Resize.
  if (end > size() && !block_.Resize(static_cast<size_t>(end))) return BlobResult::kNoMemory;
  const size_t given = static_cast<size_t>(std::min<uint64_t>(count, value.size()));
  std::memcpy(block_.data() + start, value.data(), given);
  std::memset(block_.data() + start + given, 0, static_cast<size_t>(count) - given);
  return BlobResult::kDone;
}

BlobResult BlobContents::SetSize(uint64_t size) {
  if (size > kMaxBlobBytes) return BlobResult::kTooLarge;
  if (!block_.Resize(static_cast<size_t>(size))) return BlobResult::kNoMemory;
  touched_ = true;
  return BlobResult::kDone;
}

BlobResult BlobContents::Replace(std::span<const uint8_t> contents) {
  const BlobResult result = Store(contents);
  if (result == BlobResult::kDone) touched_ = true;
  return result;
}

BlobResult BlobContents::Load(std::span<const uint8_t> contents) { return Store(contents); }

BlobResult BlobContents::Store(std::span<const uint8_t> contents) {
  if (contents.size() > kMaxBlobBytes) return BlobResult::kTooLarge;
  // A resize that cannot get its memory leaves the block as it was.
  if (!block_.Resize(contents.size())) return BlobResult::kNoMemory;
  if (!contents.empty()) std::memcpy(block_.data(), contents.data(), contents.size());
  return BlobResult::kDone;
}

}  // namespace kv::filesvc
