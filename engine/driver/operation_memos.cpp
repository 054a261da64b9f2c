// The memo steps of the record operations, NOMEMO, and the blobs the blob
// operations (filesvc/driver/blob_operations.h) work on.
//
// Memos and blobs are numbered for the program from 1, in declaration order;
// memo_store.h numbers the same memos from 0.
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

MemoStore& MemosOf(VelmarixInstance& v) {
  if (v.memoStore == nullptr) AttachMemos(v);
  return *v.memoStore;
}

// The blob that a memo number from 1 names, or null.
Blob* BlobAt(VelmarixInstance& v, int64_t number) {
  if (number < 1 || v.table == nullptr) return nullptr;
  return MemosOf(v).blob(static_cast<size_t>(number - 1));
}


}  // namespace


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
  if (!filesvc::IsRecordOperation(opcode)) return;
  if (v.memoStore != nullptr) v.memoStore->ClearTouched();
  // A read ends the NOMEMO request even when it found no record; only a
  // read that is retried for a held record keeps it.
  if (filesvc::IsRecordRead(opcode) && result != filesvc::kRecordAlreadyHeld) v.noMemoRequested = false;
}

int32_t RequestNoMemo(VelmarixInstance& v) {
  v.noMemoRequested = true;
  return 0;
}

filesvc::BlobFinder BlobsOf(VelmarixInstance& v) {
  return [&v](int64_t number) { return BlobAt(v, number); };
}

}  // namespace kv::engine
