// The pass over the records of a file, per table.
#include "engine/table/table_scan.h"

#include "engine/store/engine_fault.h"
#include "engine/store/record_tree.h"

namespace kv::engine {
namespace {

void AddToTable(const RecordKey& k, std::span<const uint8_t> data, TableRecords& t) {
  switch (k.kind) {
    case RecordKind::kDataRecord: ++t.data_records; break;
    case RecordKind::kKeyEntry: ++t.key_entries[k.key_number]; break;
    case RecordKind::kStatistics: t.statistics[k.index] = *DecodeStatistics(data); break;
    case RecordKind::kDefinitionBlock:
      t.definition_blocks[k.block].assign(data.begin(), data.end());
      break;
    case RecordKind::kCollation: t.collation = DecodeCollationRecord(data); break;
    case RecordKind::kMemoSegment: ++t.memo_segments; break;
    default: break;
  }
}

void AddRecord(const TreeRecord& r, TableScan& scan) {
  const std::span<const uint8_t> key(r.key().begin(), r.key().end());
  const std::span<const uint8_t> data(r.data().begin(), r.data().end());
  ++scan.records;
  const std::optional<RecordKey> k = ParseRecordKey(key);
  if (!k) {
    scan.bad_records.push_back({{key.begin(), key.end()}, "key fits no record kind"});
    return;
  }
  if (!RecordDataFits(*k, data)) {
    scan.bad_records.push_back(
        {{key.begin(), key.end()}, std::string(RecordKindName(k->kind)) + " with data of the wrong length"});
    return;
  }
  if (k->kind == RecordKind::kTableName) {
    scan.names[std::string(k->rest.begin(), k->rest.end())].push_back(*DecodeTableNameData(data));
  } else if (k->kind != RecordKind::kSentinel && k->kind != RecordKind::kTransactionMarker) {
    AddToTable(*k, data, scan.tables[k->table]);
  }
}

}  // namespace

TableScan ScanTables(PhysicalFile& file) {
  TableScan scan;
  try {
    RecordTree tree(&file);
    for (TreeRecord* r = tree.FindFirstAbove(KeyView{}); r != nullptr; r = tree.FindFirstAbove(r)) {
      AddRecord(*r, scan);
    }
  } catch (const EngineFault& fault) {
    scan.fault = fault.number();
  }
  return scan;
}

DefinitionResult<StoredDefinition> ReadDefinition(const TableRecords& table) {
  return ReadDefinitionStream([&table](uint16_t block) -> std::optional<std::span<const uint8_t>> {
    const auto it = table.definition_blocks.find(block);
    if (it == table.definition_blocks.end()) return std::nullopt;
    return std::span<const uint8_t>(it->second);
  });
}

std::string HexBytes(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace kv::engine
