// KeySet: the keys of one open table and the upkeep of their entries.
//
// Each key of the table has a KeyEncoder (key_encoding.h) made with the
// table's own collation tables and OEM flag, so that NOCASE and the string
// order follow the table, not the program's current collation. Entries live
// in the file's RecordTree beside the data; each key's statistics record
// counts its entries.
//
// Guarantees of UpdateKeys:
//   - a key without DUP never gets two entries of one value: a clash answers
//     40 after every key already changed by the call is restored, so the
//     keys are exactly as before;
//   - OPT keys hold no entry for a record whose components are all empty;
//   - INDEX keys, and every key when appending, are not maintained: their
//     completeness mark is lowered to the record number instead;
//   - an entry is removed only when it belongs to the record changed.
// Indexes without components (dynamic indexes) get their components and
// entries from a build (DynamicIndex, engine/table/dynamic_index.h); until then
// they have no encoder. UpdateKeys never touches them; the reading
// functions below find their entries in the index's memory-only tree.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/table/ascending_run.h"
#include "engine/table/dynamic_index.h"
#include "engine/table/key_encoding.h"
#include "engine/table/leaf_directory.h"
#include "engine/table/table.h"
#include "filesvc/driver/driver_instance.h"

namespace kv::engine {

// A key entry found in the tree: its key bytes (copied) and record number.
struct FoundEntry {
  std::vector<uint8_t> key;
  uint32_t record = 0;
};

class KeySet {
 public:
  // The encoders of the instance's keys for `table` (which must outlive the
  // set); nullptr when a key cannot be encoded (outside the record, too wide).
  static std::unique_ptr<KeySet> Make(const filesvc::DriverInstance& instance, Table* table);

  size_t size() const { return keys_.size(); }
  // The encoder of key i; nullptr for a dynamic index not yet built.
  const KeyEncoder* encoder(size_t i) const {
    if (keys_[i]) return &*keys_[i];
    return dynamic_[i] ? &dynamic_[i]->encoder() : nullptr;
  }
  // Whether key i is a dynamic index (an INDEX declared without components).
  bool dynamic(size_t i) const { return dynamic_key_[i]; }
  // The table whose tree holds key i's entries and statistics record: the
  // file's, or a built dynamic index's memory-only one.
  Table& EntryTable(size_t i) { return dynamic_[i] ? dynamic_[i]->entries() : *table_; }
  // Gives dynamic index i its (new) entries, dropping the old ones; nullptr
  // leaves it unbuilt.
  void SetDynamicIndex(size_t i, std::unique_ptr<DynamicIndex> index) {
    dynamic_[i] = std::move(index);
  }
  // Drops the entries of every dynamic index (EMPTY).
  void DiscardDynamicIndexes() {
    for (auto& index : dynamic_) index.reset();
  }

  // Brings every key from `old_image` to `new_image` (either may be absent)
  // for record R: 0 or 40.
  int32_t UpdateKeys(const uint8_t* new_image, const uint8_t* old_image, uint32_t r,
                     bool append_only);

  // The record of the entry of key i whose value equals that of `record`
  // (for a DUP key the first such entry), or nullopt.
  std::optional<uint32_t> FindByValue(size_t i, std::span<const uint8_t> record);
  // Whether `record` would duplicate an entry of another record than
  // `current` (0: any record) in key i; never for DUP keys and for OPT keys
  // whose components in `record` are empty.
  bool IsDuplicate(size_t i, std::span<const uint8_t> record, uint32_t current);
  uint32_t CountEntries(size_t i);

  // Navigation among the entries of key i: the first entry above / the last
  // below `key` (a whole or partial entry key); nullopt past the key's ends.
  std::optional<FoundEntry> EntryAfter(size_t i, std::span<const uint8_t> key);
  std::optional<FoundEntry> EntryBefore(size_t i, std::span<const uint8_t> key);
  // The entry with exactly this key, found through the leaves the key's
  // entries were found in lately (see entry_leaves_), else by a descent.
  std::optional<FoundEntry> EntryAt(size_t i, std::span<const uint8_t> key);
  // The entry key of `record` with record number r.
  std::vector<uint8_t> EntryKey(size_t i, std::span<const uint8_t> record, uint32_t r) const;

 private:
  explicit KeySet(Table* table) : table_(table) {}

  // One key's step of UpdateKeys; `check` tests unique clashes.
  int32_t UpdateKey(size_t i, const uint8_t* new_image, const uint8_t* old_image, uint32_t r,
                    bool append_only, bool check);
  void LowerMark(size_t i, uint32_t r);
  std::optional<FoundEntry> Entry(size_t i, const TreeRecord* found) const;
  // EntryAt for entry keys long enough to be numbered: through the key's
  // leaf directory, else by a descent that teaches the directory the leaf.
  TreeRecord* FindEntryThroughLeaves(Table& table, size_t i, KeyView key);
  // A reading in key order reads the records of the entries after the one
  // just found next (`forward`; else those before it): the table may get
  // ready for them (a hint only; they may be any records of the leaf, and
  // the leaf's end stops the look ahead).
  void AnnounceNeighbours(size_t i, const TreeRecord* found, bool forward);
  static constexpr size_t kAnnounced = 2;

  Table* table_;
  // The entry EntryAt found last: a DELETE reads its record through a key
  // and then removes that very entry, found again through this hint.
  RecordHint last_entry_;
  // Per key, the leaves in which its entries were found lately (made at a
  // key's first find by value), numbered by the four key bytes after the
  // table and key number. A leaf a writer changes keeps its entry only while
  // it loses no record.
  std::vector<std::unique_ptr<LeafDirectory>> entry_leaves_;
  std::vector<std::optional<KeyEncoder>> keys_;
  // Per key: whether its entries are arriving in key order.
  std::vector<AscendingRun> runs_;
  std::vector<bool> dynamic_key_;
  std::vector<std::unique_ptr<DynamicIndex>> dynamic_;
};

}  // namespace kv::engine
