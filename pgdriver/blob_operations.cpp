// BLOB_SIZE, BLOB_YIELD, BLOB_TAKE, BLOB_SET_PROP, BLOB_GET_PROP and a
// blob's value through the framework's value property, with the same
// answers as the record-file engine: a number that names no blob of the
// table is 80, as is a size above the blob limit; a handle that names no
// memory block is "Invalid Memory Block". They work on the contents the
// instance holds and need no statement: the row's bytea column receives the
// contents with the next ADD, APPEND or PUT and gives them at each read.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "filesvc/driver/framework_properties.h"
#include "filesvc/driver/record_clear.h"
#include "filesvc/errors/error_codes.h"
#include "pgdriver/pg_operations.h"
#include "platform/memory_block.h"

namespace kv::pgdriver {

namespace {

using filesvc::OperationArguments;

// The operating system's "invalid memory block" error, as the runtime
// numbers operating-system errors.
constexpr int32_t kInvalidMemoryBlock = filesvc::kOsErrorBase + 9;

// The blob that a memo number from 1 names, or null.
BlobContents* BlobAt(PgInstance& p, int64_t number) {
  if (number < 1 || !p.attached() || static_cast<size_t>(number) > p.blobs.size()) return nullptr;
  return p.blobs[static_cast<size_t>(number - 1)].get();
}

int32_t ResultOf(BlobResult result) {
  switch (result) {
    case BlobResult::kDone: return 0;
    case BlobResult::kTooLarge: return filesvc::kUnsupportedFunction;
    case BlobResult::kNoMemory: return filesvc::kInsufficientMemory;
  }
  return filesvc::kUnsupportedFunction;
}

// The number the decimal digits of `text` give, other characters ignored;
// a number above `limit` reads as limit + 1.
uint64_t DigitsOf(const std::string& text, uint64_t limit) {
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') continue;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > limit) value = limit + 1;
  }
  return value;
}

std::span<const uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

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

void AttachBlobs(PgInstance& p) {
  p.blobs.clear();
  for (const auto& memo : p.memos) {
    p.blobs.push_back(memo->IsBlob() ? std::make_unique<BlobContents>() : nullptr);
  }
}

void DetachBlobs(PgInstance& p) { p.blobs.clear(); }

void ClearBlobsTouched(PgInstance& p) {
  for (const auto& blob : p.blobs) {
    if (blob != nullptr) blob->ClearTouched();
  }
}

int32_t BlobSize(PgInstance& p, OperationArguments& args) {
  BlobContents* blob = BlobAt(p, args.index);
  if (blob == nullptr) return filesvc::kUnsupportedFunction;
  args.value = static_cast<int32_t>(blob->size());
  return 0;
}

int32_t BlobYield(PgInstance& p, OperationArguments& args) {
  BlobContents* blob = BlobAt(p, args.index);
  if (blob == nullptr) return filesvc::kUnsupportedFunction;
  args.blobData = blob->Yield(args.start, args.stop);
  return 0;
}

int32_t BlobTake(PgInstance& p, OperationArguments& args) {
  BlobContents* blob = BlobAt(p, args.index);
  if (blob == nullptr) return filesvc::kUnsupportedFunction;
  return ResultOf(blob->Take(args.start, args.stop, BytesOf(args.blobData)));
}

std::optional<int32_t> SetBlobProperty(PgInstance& p, OperationArguments& args) {
  const std::optional<int32_t> property = filesvc::PropertyNumber(args);
  if (property != filesvc::kPropBlobSize && property != kPropBlobHandle) return std::nullopt;
  BlobContents* blob = BlobAt(p, args.index);
  if (blob == nullptr) return filesvc::kUnsupportedFunction;
  if (property == kPropBlobHandle) return ReplaceFromHandle(*blob, args.text);
  return ResultOf(blob->SetSize(DigitsOf(args.text, kMaxBlobBytes)));
}

std::optional<int32_t> GetBlobProperty(PgInstance& p, OperationArguments& args) {
  const std::optional<int32_t> property = filesvc::PropertyNumber(args);
  if (property != filesvc::kPropBlobSize && property != kPropBlobHandle &&
      property != kPropBlobTouched) {
    return std::nullopt;
  }
  BlobContents* blob = BlobAt(p, args.index);
  if (blob == nullptr) return filesvc::kUnsupportedFunction;
  if (property == kPropBlobTouched) {
    args.result = blob->touched() ? "1" : "0";
  } else if (property == filesvc::kPropBlobSize) {
    args.result = std::to_string(blob->size());
  } else {
    args.result = std::to_string(blob->handle());
  }
  return 0;
}

std::optional<int32_t> SetBlobValue(PgInstance& p, OperationArguments& args) {
  if (filesvc::PropertyNumber(args) != filesvc::kPropMemoValue) return std::nullopt;
  BlobContents* blob = BlobAt(p, -int64_t{args.index});
  if (blob == nullptr) return std::nullopt;
  return ResultOf(blob->Replace(BytesOf(args.text)));
}

std::optional<int32_t> GetBlobValue(PgInstance& p, OperationArguments& args) {
  if (filesvc::PropertyNumber(args) != filesvc::kPropMemoValue) return std::nullopt;
  BlobContents* blob = BlobAt(p, -int64_t{args.index});
  if (blob == nullptr) return std::nullopt;
  const std::span<const uint8_t> bytes = blob->bytes();
  args.result.assign(bytes.begin(), bytes.end());
  return 0;
}

}  // namespace kv::pgdriver
