#include "engine/table/table_copy.h"
#include "engine/store/faults.h"

#include <optional>
#include <span>
#include <vector>

#include "engine/store/engine_fault.h"
#include "engine/store/byte_order.h"
#include "engine/store/record_catalogue.h"

namespace kv::engine {

namespace {

// R + D, refused when it would reach the identifiers never issued.
uint32_t Shifted(uint32_t r, uint32_t offset) {
  const uint64_t shifted = uint64_t{r} + offset;
  if (shifted >= kFirstReservedId) Fault(kFaultCopyNumbersExhausted);
  return static_cast<uint32_t>(shifted);
}

// Rewrites the big-endian R at `at` of the record's bytes; returns R + D.
uint32_t ShiftAt(std::vector<uint8_t>& bytes, size_t at, uint32_t offset) {
  const uint32_t r = Shifted(LoadBE32(bytes.data() + at), offset);
  StoreBE32(bytes.data() + at, r);
  return r;
}

// The copy of one record for table `to`: T replaced, R shifted. Returns the
// new record number it carries, 0 for records that carry none.
uint32_t Renumber(std::vector<uint8_t>& bytes, size_t key_length, uint32_t to, uint32_t offset) {
  const std::optional<RecordKey> key =
      ParseRecordKey(std::span<const uint8_t>(bytes.data(), key_length));
  if (!key || key->kind == RecordKind::kSentinel || key->kind == RecordKind::kTableName ||
      key->kind == RecordKind::kTransactionMarker) {
    Fault(kFaultCopyUnknownRecord);
  }
  StoreBE32(bytes.data(), to);
  switch (key->kind) {
    case RecordKind::kDataRecord:
    case RecordKind::kMemoSegment: return ShiftAt(bytes, kKeyEntryPrefixLength, offset);
    case RecordKind::kKeyEntry:
      if (bytes.size() < kKeyEntryPrefixLength + kRecordNumberLength) {
        Fault(kFaultCopyUnknownRecord);
      }
      return ShiftAt(bytes, bytes.size() - kRecordNumberLength, offset);
    case RecordKind::kStatistics: {
      if (key->index == kDataStatisticsIndex) return 0;
      const std::optional<Statistics> stats =
          DecodeStatistics(std::span<const uint8_t>(bytes).subspan(key_length));
      if (!stats) Fault(kFaultCopyUnknownRecord);
      if (stats->second != 0) {
        StoreLE32(bytes.data() + key_length + 4, Shifted(stats->second, offset));
      }
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

TableCopyResult CopyTableRecords(RecordTree& source, uint32_t from, RecordTree& target,
                                 uint32_t to, uint32_t offset, bool move) {
  TableCopyResult result;
  const auto prefix = TablePrefix(from);
  std::vector<uint8_t> after(prefix.begin(), prefix.end());
  for (;;) {
    TreeRecord* record = source.FindFirstAbove(after);
    if (record == nullptr || record->key().size() < kTableNumberLength ||
        LoadBE32(record->key().data()) != from) {
      return result;
    }
    std::vector<uint8_t> bytes(record->bytes().begin(), record->bytes().end());
    const size_t key_length = record->key_length();
    after.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(key_length));
    std::vector<uint8_t> copy = bytes;
    const uint32_t r = Renumber(copy, key_length, to, offset);
    if (move) source.Delete(record);
    if (r > result.highest_record) result.highest_record = r;
    target.Insert(TreeRecord::Make(copy, key_length));
    ++result.records;
  }
}

}  // namespace kv::engine
