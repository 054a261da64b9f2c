#include "engine/table/key_sequence.h"

#include "engine/store/record_catalogue.h"

namespace kv::engine {

namespace {

std::optional<SequenceCandidate> FromEntry(std::optional<FoundEntry> found) {
  if (!found) return std::nullopt;
  return SequenceCandidate{found->record, std::move(found->key)};
}

std::optional<SequenceCandidate> FromRecord(std::optional<uint32_t> r) {
  if (!r) return std::nullopt;
  return SequenceCandidate{*r, {}};
}

// The first key bytes that follow every entry of key i.
std::vector<uint8_t> AfterKey(const KeyEncoder& key) {
  std::vector<uint8_t> bytes(kKeyEntryPrefixLength);
  StoreBE32(bytes.data(), key.table());
  bytes[kTableNumberLength] = static_cast<uint8_t>(key.key_number() + 1);
  return bytes;
}

std::vector<uint8_t> WithRecord(const KeyEncoder& key, std::vector<uint8_t> entry, uint32_t r) {
  if (key.dup() && entry.size() >= kRecordNumberLength) {
    StoreBE32(entry.data() + entry.size() - kRecordNumberLength, r);
  }
  return entry;
}

}  // namespace

void KeySequence::StartRecordOrder() {
  Clear();
  mode_ = SequenceMode::kFirstOrLastRecord;
}

void KeySequence::StartFromRecord(uint32_t r) {
  Clear();
  mode_ = SequenceMode::kFromRecordNumber;
  record_ = r;
}

void KeySequence::StartKeyOrder(int i) {
  Clear();
  mode_ = SequenceMode::kFirstOrLastEntry;
  key_ = i;
}

void KeySequence::StartFromValue(int i, std::vector<uint8_t> entry, bool then_record_order) {
  Clear();
  mode_ = then_record_order ? SequenceMode::kFromKeyValueThenRecordOrder
                            : SequenceMode::kFromKeyValue;
  key_ = i;
  entry_ = std::move(entry);
}

void KeySequence::StartFromEntry(int i, std::vector<uint8_t> entry) {
  Clear();
  mode_ = SequenceMode::kFromExactEntry;
  key_ = i;
  entry_ = std::move(entry);
}

void KeySequence::StartFromRecordThenKey(int i, uint32_t r) {
  Clear();
  mode_ = SequenceMode::kFromRecordThenKeyOrder;
  key_ = i;
  record_ = r;
}

std::optional<SequenceCandidate> KeySequence::Find(Table& table, KeySet& keys,
                                                   bool forward) const {
  switch (mode_) {
    case SequenceMode::kNone:
      return std::nullopt;
    case SequenceMode::kFirstOrLastRecord:
    case SequenceMode::kRecordOrder:
    case SequenceMode::kFromRecordNumber:
      return FindInRecordOrder(table, forward);
    default:
      return FindInKeyOrder(table, keys, forward);
  }
}

std::optional<SequenceCandidate> KeySequence::FindInRecordOrder(Table& table,
                                                                bool forward) const {
  auto step = [&](uint32_t from) {
    return forward ? table.DataRecordAfter(from) : table.DataRecordBefore(from);
  };
  switch (mode_) {
    case SequenceMode::kFirstOrLastRecord:
      return FromRecord(step(forward ? 0 : 0xFFFFFFFF));
    case SequenceMode::kRecordOrder:
      return FromRecord(step(record_));
    default:  // kFromRecordNumber
      if (table.HasDataRecord(record_)) return SequenceCandidate{record_, {}};
      if (auto next = step(record_)) return FromRecord(next);
      return FromRecord(table.DataRecordBefore(0xFFFFFFFF));
  }
}

std::optional<SequenceCandidate> KeySequence::FindInKeyOrder(Table& table, KeySet& keys,
                                                             bool forward) const {
  if (key_ < 0 || static_cast<size_t>(key_) >= keys.size()) return std::nullopt;
  const size_t i = static_cast<size_t>(key_);
  const KeyEncoder* key = keys.encoder(i);
  if (key == nullptr) return std::nullopt;
  auto step = [&](std::span<const uint8_t> from) {
    return FromEntry(forward ? keys.EntryAfter(i, from) : keys.EntryBefore(i, from));
  };
  switch (mode_) {
    case SequenceMode::kFirstOrLastEntry: {
      if (forward) {
        const auto prefix = KeyEntryPrefix(key->table(), key->key_number());
        return step(prefix);
      }
      return step(AfterKey(*key));
    }
    case SequenceMode::kKeyOrder:
      return step(entry_);
    case SequenceMode::kFromKeyValue:
    case SequenceMode::kFromKeyValueThenRecordOrder: {
      const std::vector<uint8_t> from = WithRecord(*key, entry_, forward ? 0 : 0xFFFFFFFF);
      if (!key->dup()) {
        if (auto equal = keys.EntryAt(i, from)) return FromEntry(std::move(equal));
      }
      return step(from);
    }
    case SequenceMode::kFromExactEntry:
      if (auto equal = keys.EntryAt(i, entry_)) return FromEntry(std::move(equal));
      return step(entry_);
    case SequenceMode::kFromRecordThenKeyOrder:
      if (table.HasDataRecord(record_)) return SequenceCandidate{record_, {}};
      return FromEntry(keys.EntryBefore(i, AfterKey(*key)));
    default:
      return std::nullopt;
  }
}

void KeySequence::Advance(const SequenceCandidate& read, KeySet& keys,
                          std::span<const uint8_t> record) {
  switch (mode_) {
    case SequenceMode::kFirstOrLastRecord:
    case SequenceMode::kRecordOrder:
    case SequenceMode::kFromRecordNumber:
    case SequenceMode::kFromKeyValueThenRecordOrder:
      mode_ = SequenceMode::kRecordOrder;
      record_ = read.record;
      entry_.clear();
      return;
    case SequenceMode::kFromRecordThenKeyOrder:
      mode_ = SequenceMode::kKeyOrder;
      entry_ = read.entry.empty() ? keys.EntryKey(static_cast<size_t>(key_), record, read.record)
                                  : read.entry;
      return;
    default:
      mode_ = SequenceMode::kKeyOrder;
      entry_ = read.entry;
      return;
  }
}

}  // namespace kv::engine
