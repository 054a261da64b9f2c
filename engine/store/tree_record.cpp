#include "engine/store/tree_record.h"
#include "engine/store/faults.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/store/engine_fault.h"

namespace kv::engine {

TreeRecord* TreeRecord::MakeZeroed(size_t length, size_t key_length) {
  if (length > kMaxRecordLength || key_length > length) Fault(kFaultRecordTooLong);
  void* block = ::operator new(sizeof(TreeRecord) + length);
  TreeRecord* r = new (block) TreeRecord();
  r->bytes_ = reinterpret_cast<uint8_t*>(r + 1);
  r->length_ = static_cast<uint16_t>(length);
  r->key_length_ = static_cast<uint16_t>(key_length);
  if (length > 0) std::memset(r->bytes_, 0, length);
  return r;
}

TreeRecord* TreeRecord::Make(std::span<const uint8_t> bytes, size_t key_length) {
  TreeRecord* r = MakeZeroed(bytes.size(), key_length);
  if (!bytes.empty()) std::memcpy(r->bytes_, bytes.data(), bytes.size());
  return r;
}

TreeRecord* TreeRecord::MakeKeyCopy(const TreeRecord& from, PageNumber child) {
  TreeRecord* r = Make(from.key(), from.key_length());
  r->child_ = child;
  return r;
}

static_assert(sizeof(TreeRecord) <= 64 || sizeof(void*) != 8, "a node should fit a cache line");

void TreeRecord::Free(TreeRecord* record) {
  if (record == nullptr) return;
  if (record->arena_ != nullptr) {
    record->arena_->Release();
    return;
  }
  record->~TreeRecord();
  ::operator delete(static_cast<void*>(record));
}

void RecordArena::Build(const DecodedPage* page, std::vector<TreeRecord*>* out) {
  const size_t n = page->records.size();
  out->resize(n);
  if (n == 0) return;
  const uint8_t* const base = page->records.front().data;
  const RecordView& last = page->records.back();
  const size_t used = static_cast<size_t>(last.data - base) + last.length;

  // [arena][n nodes][used bytes], each part aligned for what it holds.
  constexpr size_t kNodesAt =
      (sizeof(RecordArena) + alignof(TreeRecord) - 1) / alignof(TreeRecord) * alignof(TreeRecord);
  const size_t bytes_at = kNodesAt + n * sizeof(TreeRecord);
  auto* block = static_cast<uint8_t*>(::operator new(bytes_at + used));
  auto* arena = new (block) RecordArena(n);
  auto* nodes = reinterpret_cast<TreeRecord*>(block + kNodesAt);
  uint8_t* const bytes = block + bytes_at;
  std::memcpy(bytes, base, used);
  for (size_t i = 0; i < n; ++i) {
    const RecordView& v = page->records[i];
    TreeRecord* r = new (nodes + i) TreeRecord();
    r->bytes_ = bytes + (v.data - base);
    r->length_ = v.length;
    r->key_length_ = std::min(v.key_length, v.length);
    r->child_ = static_cast<PageNumber>(v.child);
    r->arena_ = arena;
    (*out)[i] = r;
  }
}

void RecordArena::Release() {
  if (--live_ == 0) FreeBlock();
}

void RecordArena::FreeBlock() {
  // Nodes and arena are trivially destructible; the block goes as a whole.
  static_assert(std::is_trivially_destructible_v<TreeRecord>);
  static_assert(std::is_trivially_destructible_v<RecordArena>);
  ::operator delete(static_cast<void*>(this));
}

}  // namespace kv::engine
