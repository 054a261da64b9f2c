#include "engine/store/tree_record.h"
#include "engine/store/faults.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/store/common_prefix.h"
#include "engine/store/engine_fault.h"

namespace kv::engine {

namespace {
// Bytes before the record bytes in the block of a record made on its own.
constexpr size_t kMadeHeader = sizeof(TreeRecord) + sizeof(TreeLinks);

// The length of the common prefix of two records' keys.
size_t CommonPrefixLength(const RecordView& a, const RecordView& b) {
  const size_t n = std::min(std::min(a.key_length, a.length), std::min(b.key_length, b.length));
  return CommonPrefix(a.data, b.data, n);
}

// Whether no key is longer than `longest`: then the digits of the keys
// order them exactly.
bool DigitsAreExact(const std::vector<RecordView>& records, size_t longest) {
  for (const RecordView& v : records) {
    if (std::min(v.key_length, v.length) > longest) return false;
  }
  return true;
}
}  // namespace

TreeRecord* TreeRecord::MakeZeroed(size_t length, size_t key_length) {
  if (length > kMaxRecordLength || key_length > length) Fault(kFaultRecordTooLong);
  // [record][links][bytes]: one block, freed as one.
  static_assert(sizeof(TreeRecord) % alignof(TreeLinks) == 0);
  auto* block = static_cast<uint8_t*>(::operator new(kMadeHeader + length));
  TreeRecord* r = new (block) TreeRecord();
  new (block + sizeof(TreeRecord)) TreeLinks();
  r->owner_ = kLinksBehind;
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
static_assert(alignof(RecordArena) >= 4, "an arena's address leaves two tag bits free");

void TreeRecord::Free(TreeRecord* record) {
  if (record == nullptr) return;
  if (record->from_arena()) {
    record->arena()->Release();
    return;
  }
  record->~TreeRecord();
  ::operator delete(static_cast<void*>(record));
}

// Places the records of `page` in the arena: kLinked, each with its links
// behind it; otherwise side by side, each with its digit and, of an index
// page (kIndex), its child number in the arrays after them. The choices are
// made once per page, not per record.
template <bool kLinked, bool kIndex>
void RecordArena::PlaceRecords(const DecodedPage* page, uint8_t* records, uint8_t* bytes,
                               TreeRecord** out) {
  constexpr size_t kStride = kLinked ? sizeof(TreeRecord) + sizeof(TreeLinks) : sizeof(TreeRecord);
  const uint8_t* const base = page->records.front().data;
  uint64_t* const digits = kLinked ? nullptr : const_cast<uint64_t*>(this->digits());
  const size_t common = common_length_;
  const bool exact = exact_digits_;
  const uintptr_t owner = reinterpret_cast<uintptr_t>(this) | TreeRecord::kFromArena |
                          (kLinked ? TreeRecord::kLinksBehind : 0);
  const size_t n = page->records.size();
  const RecordView* const views = page->records.data();
  for (size_t i = 0; i < n; ++i) {
    const RecordView& v = views[i];
    TreeRecord* r = new (records + i * kStride) TreeRecord();
    if constexpr (kLinked) new (r + 1) TreeLinks();
    r->bytes_ = bytes + (v.data - base);
    r->length_ = v.length;
    r->key_length_ = std::min(v.key_length, v.length);
    r->child_ = static_cast<PageNumber>(v.child);
    r->owner_ = owner;
    if constexpr (!kLinked) {
      digits[i] = RecordArena::DigitOf(r->key(), common, exact);
      if constexpr (kIndex) children_[i] = r->child_;
    }
    out[i] = r;
  }
}

void RecordArena::Build(const DecodedPage* page, std::vector<TreeRecord*>* out, bool linked) {
  const size_t n = page->records.size();
  out->resize(n);
  if (n == 0) return;
  const uint8_t* const base = page->records.front().data;
  const RecordView& last = page->records.back();
  const size_t used = static_cast<size_t>(last.data - base) + last.length;

  // [arena][n records, each with its links behind it when linked][n digits
  // and, of an index page, n child numbers, when not linked: only a flat page
  // searches them][used bytes], each part aligned for what it holds (a
  // record and its links are multiples of eight bytes).
  static_assert(sizeof(TreeRecord) % alignof(uint64_t) == 0);
  static_assert(sizeof(TreeLinks) % alignof(TreeRecord) == 0);
  const size_t stride = linked ? sizeof(TreeRecord) + sizeof(TreeLinks) : sizeof(TreeRecord);
  const bool searched = !linked;
  const bool index = page->level > 0;
  const size_t per_record = stride + (searched ? sizeof(uint64_t) : 0) +
                            (searched && index ? sizeof(PageNumber) : 0);
  const size_t bytes_at = RecordArena::RecordsAt() + n * per_record;
  auto* block = static_cast<uint8_t*>(::operator new(bytes_at + used));
  auto* arena = new (block) RecordArena(n);
  arena->links_behind_ = linked;
  uint8_t* const records = block + RecordArena::RecordsAt();
  if (searched && index) {
    arena->children_ = reinterpret_cast<PageNumber*>(
        const_cast<uint64_t*>(arena->digits()) + n);
  }
  uint8_t* const bytes = block + bytes_at;
  std::memcpy(bytes, base, used);
  arena->common_length_ = CommonPrefixLength(page->records.front(), last);
  arena->exact_digits_ =
      DigitsAreExact(page->records, arena->common_length_ + RecordArena::kExactBytes);
  TreeRecord** const placed = out->data();
  if (linked) {
    arena->PlaceRecords<true, false>(page, records, bytes, placed);
  } else if (index) {
    arena->PlaceRecords<false, true>(page, records, bytes, placed);
  } else {
    arena->PlaceRecords<false, false>(page, records, bytes, placed);
  }
}

void RecordArena::Link() {
  if (linked()) return;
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
