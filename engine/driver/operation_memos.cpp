// The memo steps of the record operations, NOMEMO, and the blob operations
// BLOB_SIZE, BLOB_YIELD, BLOB_TAKE, BLOB_SET_PROP and BLOB_GET_PROP.
//
// Memos and blobs are numbered for the program from 1, in declaration order;
// memo_store.h numbers the same memos from 0. A blob operation whose number
// names no blob of the table answers 80, as does a size above the blob
// limit. A handle that names no memory block answers "Invalid Memory Block".
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/table/memo_store.h"
#include "engine/driver/operation_handlers.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/driver/framework_properties.h"
#include "filesvc/operations/operation_codes.h"
#include "filesvc/driver/record_clear.h"
#include "platform/memory_block.h"

namespace kv::engine {

namespace {

using filesvc::OperationArguments;

// The operating system's "invalid memory block" error, as the runtime
// numbers operating-system errors.
constexpr int32_t kInvalidMemoryBlock = filesvc::kOsErrorBase + 9;

MemoStore& MemosOf(VelmarixInstance& v) {
  if (v.memoStore == nullptr) AttachMemos(v);
  return *v.memoStore;
}

// The blob that a memo number from 1 names, or null.
Blob* BlobAt(VelmarixInstance& v, int64_t number) {
  if (number < 1 || v.table == nullptr) return nullptr;
  return MemosOf(v).blob(static_cast<size_t>(number - 1));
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
// any number above `limit` reads as limit + 1, which is all its users need
// to tell.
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

// The record operations after which the touched marks are cleared.
bool IsRecordOperation(int32_t opcode) {
  using namespace filesvc;
  switch (opcode) {
    case kOpADD: case kOpAPPEND: case kOpDELETE: case kOpPUT: case kOpPUTfileptr:
      return true;
    default:
      return IsRecordRead(opcode);
  }
}

int32_t ReplaceFromHandle(Blob& blob, const std::string& text) {
  const uint64_t handle = DigitsOf(text, UINT32_MAX);
  if (handle == 0) return ResultOf(blob.Replace({}));
  if (handle > UINT32_MAX) return kInvalidMemoryBlock;
  const std::optional<std::vector<uint8_t>> copy =
      platform::MemoryBlock::CopyOf(static_cast<platform::MemoryHandle>(handle));
  if (!copy) return kInvalidMemoryBlock;
  return ResultOf(blob.Replace(*copy));
}

}  // namespace

bool IsRecordRead(int32_t opcode) {
  using namespace filesvc;
  switch (opcode) {
    case kOpGETfilekey: case kOpGETfileptr: case kOpGETkeyptr: case kOpNEXT:
    case kOpPREVIOUS: case kOpREGETfile: case kOpREGETkey:
      return true;
    default:
      return false;
  }
}

void AttachMemos(VelmarixInstance& v) {
  std::vector<MemoSlotSpec> slots;
  for (const auto& memo : v.memos) {
    MemoSlotSpec slot;
    slot.kind = MemoKindOf(memo->attributes);
    slot.capacity = memo->size;
    slot.buffer = memo->IsBlob() ? nullptr : &memo->buffer;
    slots.push_back(slot);
  }
  v.memoStore = std::make_unique<MemoStore>(v.table->number(), v.table->oem(), slots);
  v.noMemoRequested = false;
  v.memosNotRead = false;
}

void DetachMemos(VelmarixInstance& v) {
  v.memoStore.reset();
  v.noMemoRequested = false;
  v.memosNotRead = false;
}

void WriteMemos(VelmarixInstance& v, uint32_t r) {
  MemosOf(v).Write(v.table->tree(), r);
  v.memosNotRead = false;
}

void RewriteMemos(VelmarixInstance& v, uint32_t r) {
  // Memos skipped at reading are not in the buffers: what is stored stays.
  if (v.memosNotRead) return;
  MemosOf(v).Rewrite(v.table->tree(), r);
}

void ReadMemos(VelmarixInstance& v, uint32_t r) {
  if (v.noMemoRequested) {
    v.noMemoRequested = false;
    v.memosNotRead = true;
    return;
  }
  v.memosNotRead = false;
  MemosOf(v).Read(v.table->tree(), r);
}

void DeleteMemos(VelmarixInstance& v, uint32_t r) {
  MemoStore::DeleteAll(v.table->tree(), v.table->number(), r);
  v.memosNotRead = false;
}

bool MemosChanged(VelmarixInstance& v, uint32_t r) {
  if (v.memosNotRead) return false;
  return MemosOf(v).Changed(v.table->tree(), r);
}

void AfterMemoOperation(VelmarixInstance& v, int32_t opcode, int32_t result) {
  if (!IsRecordOperation(opcode)) return;
  if (v.memoStore != nullptr) v.memoStore->ClearTouched();
  // A read ends the NOMEMO request even when it found no record; only a
  // read that is retried for a held record keeps it.
  if (IsRecordRead(opcode) && result != filesvc::kRecordAlreadyHeld) v.noMemoRequested = false;
}

int32_t RequestNoMemo(VelmarixInstance& v) {
  v.noMemoRequested = true;
  return 0;
}

int32_t BlobSize(VelmarixInstance& v, OperationArguments& args) {
  Blob* blob = BlobAt(v, args.index);
  if (blob == nullptr) return filesvc::kUnsupportedFunction;
  args.value = static_cast<int32_t>(blob->size());
  return 0;
}

int32_t BlobYield(VelmarixInstance& v, OperationArguments& args) {
  Blob* blob = BlobAt(v, args.index);
  if (blob == nullptr) return filesvc::kUnsupportedFunction;
  args.blobData = blob->Yield(args.start, args.stop);
  return 0;
}

int32_t BlobTake(VelmarixInstance& v, OperationArguments& args) {
  Blob* blob = BlobAt(v, args.index);
  if (blob == nullptr) return filesvc::kUnsupportedFunction;
  return ResultOf(blob->Take(args.start, args.stop, BytesOf(args.blobData)));
}

std::optional<int32_t> SetBlobProperty(VelmarixInstance& v, OperationArguments& args) {
  const std::optional<int32_t> property = filesvc::PropertyNumber(args);
  if (property != filesvc::kPropBlobSize && property != kPropBlobHandle) return std::nullopt;
  Blob* blob = BlobAt(v, args.index);
  if (blob == nullptr) return filesvc::kUnsupportedFunction;
  if (property == kPropBlobHandle) return ReplaceFromHandle(*blob, args.text);
  return ResultOf(blob->SetSize(DigitsOf(args.text, kMaxBlobSize)));
}

std::optional<int32_t> GetBlobProperty(VelmarixInstance& v, OperationArguments& args) {
  const std::optional<int32_t> property = filesvc::PropertyNumber(args);
  if (property != filesvc::kPropBlobSize && property != kPropBlobHandle && property != kPropBlobTouched) {
    return std::nullopt;
  }
  Blob* blob = BlobAt(v, args.index);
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

std::optional<int32_t> SetBlobValue(VelmarixInstance& v, OperationArguments& args) {
  if (filesvc::PropertyNumber(args) != filesvc::kPropMemoValue) return std::nullopt;
  Blob* blob = BlobAt(v, -int64_t{args.index});
  if (blob == nullptr) return std::nullopt;
  return ResultOf(blob->Replace(BytesOf(args.text)));
}

std::optional<int32_t> GetBlobValue(VelmarixInstance& v, OperationArguments& args) {
  if (filesvc::PropertyNumber(args) != filesvc::kPropMemoValue) return std::nullopt;
  Blob* blob = BlobAt(v, -int64_t{args.index});
  if (blob == nullptr) return std::nullopt;
  const std::span<const uint8_t> bytes = blob->bytes();
  args.result.assign(bytes.begin(), bytes.end());
  return 0;
}

}  // namespace kv::engine
