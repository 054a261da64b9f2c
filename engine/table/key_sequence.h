// KeySequence: the sequential reading state of a table instance.
//
// SET and RESET choose where a sequence starts and in which order it runs
// (record-number order or the order of one key); NEXT and PREVIOUS then find
// the next candidate record in that order. A sequence has a mode and a
// position: a record number in record order, an entry key in key order.
//
//   mode                          candidate (forward / backward)         then
//   first-or-last-record          first / last data record               record order
//   record-order                  data record after / before position    record order
//   from-record-number            record R; else after / before it;      record order
//                                 else the table's last record
//   first-or-last-entry           first / last entry of the key          key order
//   key-order                     entry after / before position          key order
//   from-key-value[-then-record]  position with R 0 / FF FF FF FF; a     key order
//                                 unique key's equal entry; else after   (record order)
//                                 / before it
//   from-exact-entry              the equal entry; else after / before   key order
//   from-record-then-key-order    record R; else the key's last entry    key order
//
// Finding a candidate never changes the state; Advance moves the position
// onto a record that was read, so a failed read leaves it where it was.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/table/key_set.h"
#include "engine/table/table.h"

namespace kv::engine {

enum class SequenceMode {
  kNone,
  kFirstOrLastRecord,
  kRecordOrder,
  kFromRecordNumber,
  kFirstOrLastEntry,
  kKeyOrder,
  kFromKeyValueThenRecordOrder,
  kFromKeyValue,
  kFromExactEntry,
  kFromRecordThenKeyOrder,
};

// A record a sequence would read next: its number, and the entry key when
// it was found through a key.
struct SequenceCandidate {
  uint32_t record = 0;
  std::vector<uint8_t> entry;
};

inline constexpr int kNoSequenceKey = -1;

class KeySequence {
 public:
  SequenceMode mode() const { return mode_; }
  int key() const { return key_; }

  void Clear() { *this = KeySequence(); }
  // Record order from the first or last record, or from record r.
  void StartRecordOrder();
  void StartFromRecord(uint32_t r);
  // Key order from the first or last entry of key i.
  void StartKeyOrder(int i);
  // From the value of an entry key (R ignored), in key or record order.
  void StartFromValue(int i, std::vector<uint8_t> entry, bool then_record_order);
  // From this exact entry.
  void StartFromEntry(int i, std::vector<uint8_t> entry);
  // From record r, then in the order of key i.
  void StartFromRecordThenKey(int i, uint32_t r);

  // The candidate in `forward` direction, or nullopt at the end.
  std::optional<SequenceCandidate> Find(Table& table, KeySet& keys, bool forward) const;

  // Moves the position onto the candidate just read; `record` is the record
  // image that was read (for the modes whose position is made from it).
  void Advance(const SequenceCandidate& read, KeySet& keys, std::span<const uint8_t> record);

 private:
  std::optional<SequenceCandidate> FindInRecordOrder(Table& table, bool forward) const;
  std::optional<SequenceCandidate> FindInKeyOrder(Table& table, KeySet& keys, bool forward) const;

  SequenceMode mode_ = SequenceMode::kNone;
  int key_ = kNoSequenceKey;
  uint32_t record_ = 0;          // record-order modes
  std::vector<uint8_t> entry_;   // key-order modes
};

}  // namespace kv::engine
