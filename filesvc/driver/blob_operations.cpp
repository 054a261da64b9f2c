/*
 * Answers the blob operations by asking the driver's finder for the blob a number names, working
 * on its contents and turning the outcome into an error code. Sizes and handles arrive and leave
 * as decimal text. The property and value operations first decide whether the request concerns a
 * blob at all, and answer nullopt when it does not, so that a driver can try its other properties
 * next.
 */
#include "filesvc/driver/blob_operations.h"

#include <span>
#include <string>
#include <vector>

#include "filesvc/driver/framework_properties.h"
#include "filesvc/driver/record_clear.h"
#include "filesvc/errors/error_codes.h"
#include "platform/memory_block.h"

namespace kv::filesvc {

namespace {

// The operating system's "invalid memory block" error, as the runtime
// numbers operating-system errors.
constexpr int32_t kInvalidMemoryBlock = kOsErrorBase + 9;

// The return after the switch covers a value outside the enumeration, which then reads as
// unsupported.
int32_t ResultOf(BlobResult result) {
  switch (result) {
    case BlobResult::kDone: return 0;
    case BlobResult::kTooLarge: return kUnsupportedFunction;
    case BlobResult::kNoMemory: return kInsufficientMemory;
  }
  return kUnsupportedFunction;
}

// The number the decimal digits of `text` give, other characters ignored;
// any number above `limit` reads as limit + 1, which is all its users need
// to tell.
uint64_t DigitsOf(const std::string& text, uint64_t limit) {
  // Clamping after each digit keeps the product within 64 bits however long the text is, for
  // limits of the size used here. Once above the limit the value stays at limit + 1. "12a3" reads
  // as 123, and "-5" as 5, since the sign is skipped.
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') continue;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > limit) value = limit + 1;
  }
  return value;
}

// Only a view: the text has to stay alive and unchanged while the span is in use.
std::span<const uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Text without digits, or zero, empties the blob. A number of 4294967296 or more is refused before
// the cast, which would otherwise cut it down to some other handle. The block is copied before the
// blob is touched, so a bad handle leaves the old contents in place.
int32_t ReplaceFromHandle(BlobContents& blob, const std::string& text) {
  const uint64_t handle = DigitsOf(text, UINT32_MAX);
  if (handle == 0) return ResultOf(blob.Replace({}));
  if (handle > UINT32_MAX) return kInvalidMemoryBlock;
  const std::optional<std::vector<uint8_t>> copy =
      platform::MemoryBlock::CopyOf(static_cast<platform::MemoryHandle>(handle));
  if (!copy) return kInvalidMemoryBlock;
  return ResultOf(blob.Replace(*copy));
}

}  // namespace

// The index is the memo number itself here, while the value operations below get it negated.
int32_t BlobSizeOperation(const BlobFinder& find, OperationArguments& args) {
  BlobContents* blob = find(args.index);
  if (blob == nullptr) return kUnsupportedFunction;
  args.value = static_cast<int32_t>(blob->size());
  return 0;
}

int32_t BlobYieldOperation(const BlobFinder& find, OperationArguments& args) {
  BlobContents* blob = find(args.index);
  if (blob == nullptr) return kUnsupportedFunction;
  args.blobData = blob->Yield(args.start, args.stop);
  return 0;
}

int32_t BlobTakeOperation(const BlobFinder& find, OperationArguments& args) {
  BlobContents* blob = find(args.index);
  if (blob == nullptr) return kUnsupportedFunction;
  return ResultOf(blob->Take(args.start, args.stop, BytesOf(args.blobData)));
}

// The finder is asked only after the property is known to be a blob's, so an unknown number
// answers an error here and not nullopt.
std::optional<int32_t> SetBlobPropertyOperation(const BlobFinder& find, OperationArguments& args) {
  const std::optional<int32_t> property = PropertyNumber(args);
  if (property != kPropBlobSize && property != kPropBlobHandle) return std::nullopt;
  BlobContents* blob = find(args.index);
  if (blob == nullptr) return kUnsupportedFunction;
  if (property == kPropBlobHandle) return ReplaceFromHandle(*blob, args.text);
  // A size past the limit arrives as kMaxBlobBytes + 1, still too large, so the clamp cannot turn
  // it into an allowed size.
  return ResultOf(blob->SetSize(DigitsOf(args.text, kMaxBlobBytes)));
}

std::optional<int32_t> GetBlobPropertyOperation(const BlobFinder& find, OperationArguments& args) {
  const std::optional<int32_t> property = PropertyNumber(args);
  if (property != kPropBlobSize && property != kPropBlobHandle && property != kPropBlobTouched) {
    return std::nullopt;
  }
  BlobContents* blob = find(args.index);
  if (blob == nullptr) return kUnsupportedFunction;
  if (property == kPropBlobTouched) {
    args.result = blob->touched() ? "1" : "0";
  } else if (property == kPropBlobSize) {
    args.result = std::to_string(blob->size());
  } else {
    args.result = std::to_string(blob->handle());
  }
  return 0;
}

// Index -2 names blob 2. Widening before the negation matters for the lowest 32-bit index, whose
// negative does not fit in 32 bits. An index that names no blob is left to the caller, since the
// same property also serves other values.
std::optional<int32_t> SetBlobValueOperation(const BlobFinder& find, OperationArguments& args) {
  if (PropertyNumber(args) != kPropMemoValue) return std::nullopt;
  BlobContents* blob = find(-int64_t{args.index});
  if (blob == nullptr) return std::nullopt;
  return ResultOf(blob->Replace(BytesOf(args.text)));
}

std::optional<int32_t> GetBlobValueOperation(const BlobFinder& find, OperationArguments& args) {
  if (PropertyNumber(args) != kPropMemoValue) return std::nullopt;
  BlobContents* blob = find(-int64_t{args.index});
  if (blob == nullptr) return std::nullopt;
  const std::span<const uint8_t> bytes = blob->bytes();
  // Copies by length, so zero bytes inside the blob reach the result too.
  args.result.assign(bytes.begin(), bytes.end());
  return 0;
}

}  // namespace kv::filesvc
