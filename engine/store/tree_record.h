// TreeRecord: one byte record of the record tree, and the order of records.
//
// A record is a byte string of `length()` bytes whose first `key_length()`
// bytes are its key. Records compare by key only, unsigned byte by byte over
// the shorter key, the shorter key first when that prefix is equal. A record
// knows the cached page it is in and carries the child page number of an
// index-page separator. The record itself is 32 bytes (two to a cache line);
// its links in a page's weight-balanced tree (TreeLinks) are a second 32
// bytes, right behind it, except on a page that is only searched (a flat
// page), whose records have none until the page first changes.
//
// Ownership: a record is made by TreeRecord::Make (one allocation holding the
// record, its links and its bytes) or in bulk by a RecordArena when a page is
// decoded (one block for all records of the page, so decoding allocates
// nothing per record). Either way it is released with TreeRecord::Free; an
// arena lives until the last of its records is freed, so records may move to
// other pages.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "engine/store/common_prefix.h"
#include "engine/store/page_image.h"

namespace kv::engine {

class CachedPage;
class InPageTree;
class RecordArena;
class RecordCursor;
class TreeRecord;

// The links of a record in its page's weight-balanced tree: children,
// parent and the number of records in the subtree it roots.
struct TreeLinks {
  TreeRecord* left = nullptr;
  TreeRecord* right = nullptr;
  TreeRecord* parent = nullptr;
  uint32_t size = 1;
};

// A page number: real pages are 0 and up; a page that has not been given its
// place by a commit yet has a negative temporary number.
using PageNumber = int32_t;

using KeyView = std::span<const uint8_t>;

// Longest record the tree accepts (fault kFaultRecordTooLong above it).
inline constexpr size_t kMaxRecordLength = 15093;

// Three-way comparison of keys in record order. Inline, and eight bytes at a
// time (CommonPrefix): every search step inside a page compares one key.
inline int CompareKeys(KeyView a, KeyView b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  const size_t i = CommonPrefix(a.data(), b.data(), common);
  if (i < common) return a[i] < b[i] ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

class TreeRecord {
 public:
  // Makes a record holding a copy of `bytes`, of which the first key_length
  // are the key. Fault kFaultRecordTooLong when longer than kMaxRecordLength.
  static TreeRecord* Make(std::span<const uint8_t> bytes, size_t key_length);
  // Makes a record of `length` zero bytes, to be filled through mutable_bytes().
  static TreeRecord* MakeZeroed(size_t length, size_t key_length);
  // A key-only copy (data length 0) of a record, carrying `child`.
  static TreeRecord* MakeKeyCopy(const TreeRecord& from, PageNumber child = 0);
  // Releases a record that is in no tree and has no cursor.
  static void Free(TreeRecord* record);

  TreeRecord(const TreeRecord&) = delete;
  TreeRecord& operator=(const TreeRecord&) = delete;

  uint16_t length() const { return length_; }
  uint16_t key_length() const { return key_length_; }
  std::span<const uint8_t> bytes() const { return {bytes_, length_}; }
  KeyView key() const { return {bytes_, key_length_}; }
  std::span<const uint8_t> data() const {
    return {bytes_ + key_length_, size_t{length_} - key_length_};
  }
  // Writable bytes. Changing the key of a record that is in a tree breaks
  // its order; only the data part of such a record may be changed.
  uint8_t* mutable_bytes() { return bytes_; }

  PageNumber child() const { return child_; }
  // Also keeps the child array of the record's arena (see RecordArena).
  inline void set_child(PageNumber child);

  // The cached page whose tree holds this record, or null.
  CachedPage* page() const { return page_; }
  bool in_tree() const { return page_ != nullptr; }
  bool is_sentinel() const { return length_ == 0; }

 private:
  friend class InPageTree;
  friend class RecordArena;
  friend class RecordCursor;
  friend class CachedPage;

  TreeRecord() = default;

  // Tag bits of owner_: the record is an arena's; its links lie right
  // behind it.
  static constexpr uintptr_t kFromArena = 1;
  static constexpr uintptr_t kLinksBehind = 2;
  // The arena the record comes from, or null for a record made on its own.
  bool from_arena() const { return (owner_ & kFromArena) != 0; }
  RecordArena* arena() const {
    return from_arena() ? reinterpret_cast<RecordArena*>(owner_ & ~(kFromArena | kLinksBehind))
                        : nullptr;
  }
  // The record's tree links; those of an arena record exist once its arena
  // is linked (RecordArena::linked).
  inline TreeLinks& links() const;

  uint8_t* bytes_ = nullptr;
  CachedPage* page_ = nullptr;
  // A record made on its own: kLinksBehind (its TreeLinks follow it in its
  // block). An arena record: the address of its arena, plus kFromArena, plus
  // kLinksBehind when the arena was built linked.
  uintptr_t owner_ = 0;
  uint16_t length_ = 0;
  uint16_t key_length_ = 0;
  PageNumber child_ = 0;
};

// Frees records on scope exit unless released; for records not yet handed to
// a tree.
struct RecordDeleter {
  void operator()(TreeRecord* r) const { TreeRecord::Free(r); }
};
using RecordPtr = std::unique_ptr<TreeRecord, RecordDeleter>;

// The records of one decoded page, allocated together: one block holds the
// arena, the records in key order, their search digits and a copy of the
// record bytes, so that building the records of a page is a single
// allocation and the decoder's buffers stay free for the next page. Every
// key of the page starts with the common prefix of its first and last key;
// a record's digit is the eight key bytes after that prefix (big-endian,
// zero-padded), so that a search compares digits, side by side in one
// array, and looks at key bytes only when two digits are equal. When every
// key is at most seven bytes longer than the prefix, a digit is those seven
// bytes and the length after the prefix, and orders keys exactly: a search
// then reads no key bytes at all. An index page's child numbers are kept in
// an array beside the digits, so that a descent need not read its
// separators either. While its records are only searched (a flat page, see
// InPageTree) they need no links; the first time one of them is linked into
// a tree, the arena allocates the links of all of them at once, in a block of
// their own. An arena built for a page about to change instead lays each
// record's links right behind it, and needs no digits. The arena frees
// itself, links included, when its last record is freed.
class RecordArena {
 public:
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;

  // Builds records from a decoded page, whose views lie in page->bytes one
  // after another (as DecodePage leaves them). The records are returned in
  // key order through `out` (resized to the record count). `linked`: each
  // record gets its links at once, right behind it, as a record made on its
  // own has them (for a page that is about to change); otherwise the records
  // lie side by side (the arena's records(), for a flat page).
  static void Build(const DecodedPage* page, std::vector<TreeRecord*>* out, bool linked = false);

 private:
  friend class TreeRecord;
  friend class InPageTree;
  explicit RecordArena(size_t count) : live_(count), count_(count) {}
  template <bool kLinked, bool kIndex>
  void PlaceRecords(const DecodedPage* page, uint8_t* records, uint8_t* bytes, TreeRecord** out);
  void Release();
  // Records of this arena not freed yet.
  size_t live() const { return live_; }
  // All records the arena was built with, in key order.
  size_t count() const { return count_; }
  TreeRecord* records() {
    return reinterpret_cast<TreeRecord*>(reinterpret_cast<uint8_t*>(this) + RecordsAt());
  }
  // Bytes from one record to the next.
  size_t stride() const { return links_behind_ ? sizeof(TreeRecord) + sizeof(TreeLinks) : sizeof(TreeRecord); }
  // Where the records start in the block: right after the arena, aligned.
  static constexpr size_t RecordsAt() {
    return (sizeof(RecordArena) + alignof(TreeRecord) - 1) / alignof(TreeRecord) *
           alignof(TreeRecord);
  }
  // Length of the prefix every key of the arena starts with, and the
  // records' digits (one per record, in record order; an arena built linked
  // has none).
  size_t common_length() const { return common_length_; }
  const uint64_t* digits() const {
    return reinterpret_cast<const uint64_t*>(reinterpret_cast<const uint8_t*>(this) +
                                             RecordsAt() + count_ * stride());
  }
  // Whether digits order the keys exactly (no key is longer than the
  // prefix plus kExactBytes).
  static constexpr size_t kExactBytes = 7;
  bool exact_digits() const { return exact_digits_; }
  // The child numbers of an index page's records (null for a leaf).
  const PageNumber* children() const { return children_; }
  // The digit of a key that starts with the common prefix.
  static uint64_t DigitOf(KeyView key, size_t common_length, bool exact) {
    uint8_t b[8] = {};
    const size_t rest = key.size() > common_length ? key.size() - common_length : 0;
    if (rest > 0) std::memcpy(b, key.data() + common_length, std::min<size_t>(8, rest));
    if (exact) b[7] = static_cast<uint8_t>(std::min<size_t>(rest, kExactBytes + 1));
    uint64_t d;
    std::memcpy(&d, b, 8);
    if constexpr (std::endian::native == std::endian::little) d = __builtin_bswap64(d);
    return d;
  }
  // Whether the records have links yet; Link gives them links (once), in a
  // block of their own (links_of), unless they were built with links behind
  // them.
  bool linked() const { return links_ != nullptr || links_behind_; }
  // Linked by Link: the links lie in a block of their own.
  bool links_apart() const { return links_ != nullptr; }
  void Link();
  TreeLinks& links_of(const TreeRecord* r) { return links_[r - records()]; }
  // Frees the whole block at once: every live record of it goes.
  void FreeBlock();

  size_t live_;
  size_t count_;
  size_t common_length_ = 0;
  bool exact_digits_ = false;
  PageNumber* children_ = nullptr;  // in the block, after the digits
  TreeLinks* links_ = nullptr;
  bool links_behind_ = false;  // built linked: each record's links follow it
};

inline void TreeRecord::set_child(PageNumber child) {
  child_ = child;
  if (from_arena() && arena()->children_ != nullptr) {
    arena()->children_[this - arena()->records()] = child;
  }
}

inline TreeLinks& TreeRecord::links() const {
  // Links right behind the record: their address does not wait for the
  // record to be loaded (only the choice does, which is predicted).
  if ((owner_ & kLinksBehind) != 0) {
    return *reinterpret_cast<TreeLinks*>(const_cast<TreeRecord*>(this) + 1);
  }
  return arena()->links_of(this);
}

}  // namespace kv::engine
