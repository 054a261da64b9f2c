#include "engine/store/tree_record.h"
#include "engine/store/faults.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/store/engine_fault.h"

namespace kv::engine {

namespace {
// Bytes before the record bytes in the block of a record made on its own.
constexpr size_t kMadeHeader = sizeof(TreeRecord) + sizeof(TreeLinks);
}  // namespace

TreeRecord* TreeRecord::MakeZeroed(size_t length, size_t key_length) {
  if (length > kMaxRecordLength || key_length > length) Fault(kFaultRecordTooLong);
  // [record][links][bytes]: one block, freed as one.
  static_assert(sizeof(TreeRecord) % alignof(TreeLinks) == 0);
  auto* block = static_cast<uint8_t*>(::operator new(kMadeHeader + length));
  TreeRecord* r = new (block) TreeRecord();
  auto* links = new (block + sizeof(TreeRecord)) TreeLinks();
  r->owner_ = reinterpret_cast<uintptr_t>(links);
  r->bytes_ = block + kMadeHeader;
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

static_assert(sizeof(TreeRecord) <= 32 || sizeof(void*) != 8, "two records to a cache line");
static_assert(alignof(RecordArena) >= 2, "an arena's address leaves its low bit free");

void TreeRecord::Free(TreeRecord* record) {
  if (record == nullptr) return;
  if (record->from_arena()) {
    record->arena()->Release();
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

  // [arena][n records][used bytes], each part aligned for what it holds.
  const size_t bytes_at = RecordArena::RecordsAt() + n * sizeof(TreeRecord);
  auto* block = static_cast<uint8_t*>(::operator new(bytes_at + used));
  auto* arena = new (block) RecordArena(n);
  TreeRecord* const records = arena->records();
  uint8_t* const bytes = block + bytes_at;
  std::memcpy(bytes, base, used);
  const uintptr_t owner = reinterpret_cast<uintptr_t>(arena) | 1;
  for (size_t i = 0; i < n; ++i) {
    const RecordView& v = page->records[i];
    TreeRecord* r = new (records + i) TreeRecord();
    r->bytes_ = bytes + (v.data - base);
    r->length_ = v.length;
    r->key_length_ = std::min(v.key_length, v.length);
    r->child_ = static_cast<PageNumber>(v.child);
    r->owner_ = owner;
    (*out)[i] = r;
  }
}

void RecordArena::Link() {
  if (links_ != nullptr) return;
  links_ = static_cast<TreeLinks*>(::operator new(count_ * sizeof(TreeLinks)));
  for (size_t i = 0; i < count_; ++i) new (links_ + i) TreeLinks();
}

void RecordArena::Release() {
  if (--live_ == 0) FreeBlock();
}

void RecordArena::FreeBlock() {
  // Nodes and arena are trivially destructible; the block goes as a whole.
  static_assert(std::is_trivially_destructible_v<TreeRecord>);
  static_assert(std::is_trivially_destructible_v<TreeLinks>);
  static_assert(std::is_trivially_destructible_v<RecordArena>);
  if (links_ != nullptr) ::operator delete(static_cast<void*>(links_));
  ::operator delete(static_cast<void*>(this));
}

}  // namespace kv::engine
