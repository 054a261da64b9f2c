/*
 * Keeps the index entries of one table in step with its records and answers lookups among them.
 * UpdateKeys turns the old and new record images into one entry each per key, and UpdateKey puts
 * in the new entry and takes out the old. Lookups build an entry key, search the tree chosen by
 * EntryTable and hand the result to Entry, which decides whether it belongs to the key asked for.
 * A lookup by a writer leaves its result in last_entry_, where the removal that follows starts
 * looking.
 */
#include "engine/table/key_set.h"
#include "engine/store/faults.h"

#include <algorithm>
#include <cstring>

#include "engine/store/byte_order.h"
#include "engine/store/engine_fault.h"
#include "engine/store/record_catalogue.h"
#include "filesvc/errors/error_codes.h"

namespace kv::engine {

namespace {

// For an array field a key component covers one element, not the whole array: four elements of 3
// bytes give 3, not 12.
uint32_t ComponentSize(const filesvc::DriverFieldEntry& field) {
  return field.elementCount <= 1 ? field.size : field.elementSize;
}

bool SameKey(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  // The sizes must be compared first, since std::equal reads as many bytes of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

std::unique_ptr<KeySet> KeySet::Make(const filesvc::DriverInstance& instance, Table* table) {
  std::unique_ptr<KeySet> set(new KeySet(table));
  for (const auto& key : instance.keys) {
    const bool dynamic = (key->attributes & filesvc::kDriverKeyEmptyIndex) != 0;
    set->dynamic_key_.push_back(dynamic);
    // Both placeholders are pushed even for a dynamic index, so that position i means the same key
    // in keys_, dynamic_key_ and dynamic_.
    set->dynamic_.emplace_back(nullptr);
    if (dynamic) {
      set->keys_.emplace_back(std::nullopt);
      continue;
    }
    std::vector<KeyComponentField> components;
    for (const filesvc::DriverKeyComponent& c : key->components) {
      components.push_back({c.field->type, c.field->offset, ComponentSize(*c.field),
                            c.field->decimalPlaces, c.descending});
    }
    std::optional<KeyEncoder> encoder = KeyEncoder::Make(
        table->number(), static_cast<uint8_t>(key->number), static_cast<uint8_t>(key->attributes),
        std::move(components), table->record_length(), table->collation(), table->oem());
    if (!encoder) return nullptr;
    set->keys_.push_back(std::move(encoder));
  }
  set->runs_.resize(set->keys_.size());
  return set;
}

int32_t KeySet::UpdateKeys(const uint8_t* new_image, const uint8_t* old_image, uint32_t r,
                           bool append_only) {
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (!keys_[i]) continue;
    if (UpdateKey(i, new_image, old_image, r, append_only, true) == 0) continue;
    // Undoes keys 0 to i-1 by swapping the images: an added entry is now the old one and is
    // removed. Key i needs no undoing, because its clash returns before its entry or count
    // changes. Checking is off, as the values put back were there before.
    for (size_t j = 0; j < i; ++j) {
      if (keys_[j]) UpdateKey(j, old_image, new_image, r, append_only, false);
    }
    return filesvc::kDuplicateKey;
  }
  return 0;
}

int32_t KeySet::UpdateKey(size_t i, const uint8_t* new_image, const uint8_t* old_image,
                          uint32_t r, bool append_only, bool check) {
  const KeyEncoder& key = *keys_[i];
  const bool unmaintained = append_only || (key.attributes() & kKeyAttrIndex) != 0;
  const size_t length = key.record_length();
  auto entry_of = [&](const uint8_t* image) -> std::optional<std::vector<uint8_t>> {
    // No entry results from an absent image, a record the key omits, or one that cannot be
    // encoded. An insert thus has only next, a delete only prev.
    if (image == nullptr || key.OmitsRecord({image, length})) return std::nullopt;
    std::vector<uint8_t> entry;
    if (!key.MakeEntry({image, length}, r, &entry)) return std::nullopt;
    return entry;
  };
  const std::optional<std::vector<uint8_t>> next = entry_of(new_image);
  const std::optional<std::vector<uint8_t>> prev = entry_of(old_image);
  const size_t key_length = key.entry_key_length();
  // Both entries carry the same record number, so equal key bytes mean nothing has to move. Under
  // NOCASE, changing bbb to BBB ends here. This precedes the unmaintained case, so an unchanged
  // key keeps its mark.
  if (next && prev &&
      std::equal(next->begin(), next->begin() + key_length, prev->begin())) {
    return 0;
  }
  if (unmaintained) {
    LowerMark(i, r);
    return 0;
  }
  RecordTree& tree = table_->tree();
  const uint8_t index = key.key_number();
  // Before any search: the switch may check the header again, which can
  // drop cached pages and with them every record found so far.
  EnterWriterMode(table_->file());
  // The new entry goes in before the old one comes out, so a clash leaves the old entry in place.
  if (next) {
    const std::span<const uint8_t> next_key(next->data(), key_length);
    TreeRecord* entry = TreeRecord::Make(*next, key_length);
    if (check && !key.dup()) {
      // The descent that places the entry finds a duplicate as well.
      if (!tree.InsertUnique(entry, runs_[i].Continues(next_key))) return filesvc::kDuplicateKey;
      // Noted only after the insert succeeded, so a rejected key does not become part of the run.
      runs_[i].Note(next_key);
    } else if (runs_[i].Note(next_key)) {
      tree.InsertAppending(entry);
    } else {
      tree.Insert(entry);
    }
    table_->AdjustCount(index, +1);
  }
  if (prev) {
    const std::span<const uint8_t> prev_key(prev->data(), key_length);
    TreeRecord* found = tree.FindExactHinted(prev_key, last_entry_);
    // The entry may be missing, for example when the record was appended without key upkeep; the
    // count then stays as it is.
    if (found != nullptr) {
      const std::optional<uint32_t> owner = KeyEntryRecordNumber(found->key(), found->data());
      // In a unique key the value may belong to another record. If record 30 was appended with the
      // value of record 20, deleting 30 finds the entry of 20 and must leave it.
      if (owner && *owner == r) {
        tree.Delete(found);
        table_->AdjustCount(index, -1);
      }
    }
  }
  return 0;
}

void KeySet::LowerMark(size_t i, uint32_t r) {
  const uint8_t index = keys_[i]->key_number();
  std::optional<Statistics> stats = table_->ReadStatistics(index);
  if (!stats) return;
  // Zero means no mark is set. Starting from 0, records 20, 15 and 30 in turn give 20, 15 and
  // again 15.
  if (stats->second != 0 && stats->second <= r) return;
  stats->second = r;
  table_->WriteStatistics(index, *stats);
}

std::vector<uint8_t> KeySet::EntryKey(size_t i, std::span<const uint8_t> record,
                                      uint32_t r) const {
  const KeyEncoder& key = *encoder(i);
  std::vector<uint8_t> entry;
  if (!key.MakeEntry(record, r, &entry)) return {};
  // Cuts off the data that follows the key bytes, leaving what the tree searches by. An empty
  // result means the record could not be encoded.
  entry.resize(key.entry_key_length());
  return entry;
}

// Turns a raw search result into an entry of key i. A search can run past the key's last or first
// entry into other records of the tree, so a different prefix means the end of the key, while a
// right prefix with wrong lengths is a fault. The key bytes are copied, so the result does not
// depend on the page staying cached.
std::optional<FoundEntry> KeySet::Entry(size_t i, const TreeRecord* found) const {
  if (found == nullptr) return std::nullopt;
  const KeyEncoder& key = *encoder(i);
  const auto prefix = KeyEntryPrefix(key.table(), key.key_number());
  if (found->key().size() < prefix.size() ||
      !std::equal(prefix.begin(), prefix.end(), found->key().begin())) {
    return std::nullopt;
  }
  if (found->key().size() != key.entry_key_length() ||
      found->length() != key.entry_length()) {
    Fault(kFaultKeyEntryLength);
  }
  const std::optional<uint32_t> r = KeyEntryRecordNumber(found->key(), found->data());
  if (!r) Fault(kFaultKeyEntryLength);
  return FoundEntry{{found->key().begin(), found->key().end()}, *r};
}

std::optional<FoundEntry> KeySet::EntryAfter(size_t i, std::span<const uint8_t> key) {
  // The search is strict, so passing the key of the last result steps to the next entry, and
  // passing the bare prefix starts at the first.
  const TreeRecord* found = EntryTable(i).tree().FindFirstAbove(key);
  std::optional<FoundEntry> entry = Entry(i, found);
  if (entry) AnnounceNeighbours(i, found, true);
  return entry;
}

std::optional<FoundEntry> KeySet::EntryBefore(size_t i, std::span<const uint8_t> key) {
  const TreeRecord* found = EntryTable(i).tree().FindLastBelow(key);
  std::optional<FoundEntry> entry = Entry(i, found);
  if (entry) AnnounceNeighbours(i, found, false);
  return entry;
}

void KeySet::AnnounceNeighbours(size_t i, const TreeRecord* found, bool forward) {
  if (dynamic_[i]) return;
  const KeyEncoder& key = *encoder(i);
  uint32_t ahead[kAnnounced];
  size_t n = 0;
  for (const TreeRecord* r = found; n < kAnnounced;) {
    r = forward ? InPageTree::Next(r) : InPageTree::Prev(r);
    // Only the lengths are compared, not the prefix, so a record of another key may slip through;
    // that is acceptable for a hint.
    if (r == nullptr || r->key().size() != key.entry_key_length() ||
        r->length() != key.entry_length()) {
      break;
    }
    const std::optional<uint32_t> number = KeyEntryRecordNumber(r->key(), r->data());
    if (!number) break;
    ahead[n++] = *number;
  }
  if (n != 0) table_->ExpectDataRecords({ahead, n});
}

namespace {
// The number a key's leaf directory gives an entry key: the four key bytes
// after the table and key number, big-endian, with the top bit turned back
// (a LONG key stores its values so, and they come out as themselves, small
// numbers for a key of record numbers).
uint32_t EntryNumber(KeyView entry_key) {
  // For a LONG key, 5 is stored as 80000005 and comes out as 5, while -1 is stored as 7FFFFFFF and
  // comes out as FFFFFFFF, above the positive numbers.
  return LoadBE32(entry_key.data() + kKeyEntryPrefixLength) ^ 0x80000000u;
}

// The number of `record` when it is an entry of the key `like` is an entry
// key of (and long enough to be numbered), else `edge`.
uint32_t EntryNumberOr(const TreeRecord* record, KeyView like, uint32_t edge) {
  if (record == nullptr) return edge;
  const KeyView key = record->key();
  // The length test must come first, as the prefix comparison and EntryNumber read that many bytes
  // unchecked.
  if (key.size() < kKeyEntryPrefixLength + 4 ||
      !std::equal(like.begin(), like.begin() + kKeyEntryPrefixLength, key.begin())) {
    return edge;
  }
  return EntryNumber(key);
}
}  // namespace

std::optional<FoundEntry> KeySet::EntryAt(size_t i, std::span<const uint8_t> key) {
  Table& table = EntryTable(i);
  // A key without four bytes after the prefix has no entry number, so it goes straight to the
  // tree.
  if (key.size() < kKeyEntryPrefixLength + 4) {
    return Entry(i, table.tree().FindExactHinted(key, last_entry_));
  }
  TreeRecord* found = FindEntryThroughLeaves(table, i, key);
  // A writer deletes or changes the entry it found next, through the hint.
  if (!table.file().read_mode()) last_entry_.Set(found);
  return Entry(i, found);
}

TreeRecord* KeySet::FindEntryThroughLeaves(Table& table, size_t i, KeyView key) {
  PhysicalFile& file = table.file();
  const uint32_t number = EntryNumber(key);
  if (entry_leaves_.size() <= i) entry_leaves_.resize(i + 1);
  std::unique_ptr<LeafDirectory>& leaves = entry_leaves_[i];
  if (!leaves) leaves = std::make_unique<LeafDirectory>();
  // The header check comes first: a change by another process drops the
  // cache, and with it the directory's leaves. A failed check is the
  // descent's to report.
  if (file.RefreshHeader(true) == HeaderCheck::kOk) {
    // A miss here does not prove the entry absent; only the descent below decides that.
    if (TreeRecord* found = leaves->Find(file, number, key)) return found;
  }
  TreeRecord* found = table.tree().FindExact(key);
  if (found != nullptr) {
    const InPageTree& records = found->page()->records();
    // Where the leaf begins or ends with a record of another key, the range is left open on that
    // side, down to 0 or up to FFFFFFFF.
    leaves->LearnNumbered(EntryNumberOr(records.First(), key, 0),
                          EntryNumberOr(records.Last(), key, 0xFFFFFFFF), number, found);
  }
  return found;
}

std::optional<uint32_t> KeySet::FindByValue(size_t i, std::span<const uint8_t> record) {
  const KeyEncoder& key = *encoder(i);
  // Record number 0 sorts before the real ones, which start at 1. In a DUP key holding bbb for
  // records 12 and 30, the first entry above bbb with 0 is that of record 12.
  const std::vector<uint8_t> wanted = EntryKey(i, record, 0);
  if (wanted.empty()) return std::nullopt;
  std::optional<FoundEntry> found = key.dup() ? EntryAfter(i, wanted) : EntryAt(i, wanted);
  if (!found) return std::nullopt;
  // The first entry above may already carry a later value, as when aab is sought and bbb comes
  // next, so the components are compared without the record number.
  if (key.dup() &&
      !SameKey(key.EntryComponents(found->key), key.EntryComponents(wanted))) {
    return std::nullopt;
  }
  return found->record;
}

bool KeySet::IsDuplicate(size_t i, std::span<const uint8_t> record, uint32_t current) {
  const KeyEncoder& key = *encoder(i);
  if (key.dup() || key.OmitsRecord(record)) return false;
  const std::optional<uint32_t> owner = FindByValue(i, record);
  // A record being changed finds its own entry, which is no clash: owner 10 with current 10 gives
  // false, with current 0 true.
  return owner && (current == 0 || *owner != current);
}

uint32_t KeySet::CountEntries(size_t i) {
  // Reads the count that UpdateKey adjusts with each insert and removal instead of walking the
  // entries; a missing statistics record counts as 0.
  const std::optional<Statistics> stats = EntryTable(i).ReadStatistics(encoder(i)->key_number());
  return stats ? stats->count : 0;
}

}  // namespace kv::engine
