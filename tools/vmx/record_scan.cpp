// The pass over the records of a file for vmx.
#include "tools/vmx/record_scan.h"

#include <span>

#include "engine/engine_fault.h"
#include "engine/record_tree.h"

namespace kv::vmx {
namespace {

using engine::RecordKind;

// Expects data that has passed RecordDataFits for this key: the statistics are decoded and
// dereferenced without another test. Kinds not listed are passed over, yet the caller has by then
// made an entry for their table number.
void AddToTable(const engine::RecordKey& k, std::span<const uint8_t> data, TableRecords& t) {
  switch (k.kind) {
    case RecordKind::kDataRecord: ++t.data_records; break;
    case RecordKind::kKeyEntry: ++t.key_entries[k.key_number]; break;
    case RecordKind::kStatistics: t.statistics[k.index] = *engine::DecodeStatistics(data); break;
    case RecordKind::kDefinitionBlock:
      t.definition_blocks[k.block].assign(data.begin(), data.end());
      break;
    case RecordKind::kCollation: t.has_collation = true; break;
    case RecordKind::kMemoSegment: ++t.memo_segments; break;
    default: break;
  }
}

// Sorts one record into the scan. The total goes up first, so records that end in bad_records are
// counted too; such a record adds nothing to the names or tables.
void AddRecord(const engine::TreeRecord& r, RecordScan& scan) {
  const std::span<const uint8_t> key(r.key().begin(), r.key().end());
  const std::span<const uint8_t> data(r.data().begin(), r.data().end());
  ++scan.records;
  const std::optional<engine::RecordKey> k = engine::ParseRecordKey(key);
  if (!k) {
    scan.bad_records.push_back({{key.begin(), key.end()}, "key fits no record kind"});
    return;
  }
  // Has to come before the two decoders below, whose results are dereferenced unchecked.
  if (!engine::RecordDataFits(*k, data)) {
    scan.bad_records.push_back({{key.begin(), key.end()},
                                std::string(engine::RecordKindName(k->kind)) +
                                    " with data of the wrong length"});
    return;
  }
  if (k->kind == RecordKind::kTableName) {
    // A name keeps a list of numbers, not one, so that a second name record for the same name
    // stays visible to CheckTables.
    scan.names[std::string(k->rest.begin(), k->rest.end())].push_back(
        *engine::DecodeTableNameData(data));
  } else if (k->kind != RecordKind::kSentinel && k->kind != RecordKind::kTransactionMarker) {
    // Indexing creates the table's entry on first sight. The sentinel and transaction markers are
    // kept out above because they would otherwise show up as a table number without a name.
    AddToTable(*k, data, scan.tables[k->table]);
  }
}

}  // namespace

// Walks the tree in key order: the search starts above the empty key, then above the record just
// handled, until none is left. A fault part way through drops what was gathered and returns the
// error alone.
ScanResult ScanRecords(engine::PhysicalFile& file) {
  RecordScan scan;
  try {
    engine::RecordTree tree(&file);
    for (engine::TreeRecord* r = tree.FindFirstAbove(engine::KeyView{}); r != nullptr;
         r = tree.FindFirstAbove(r)) {
      AddRecord(*r, scan);
    }
  } catch (const engine::EngineFault& fault) {
    return FaultError(fault);
  }
  return scan;
}

engine::DefinitionResult<engine::StoredDefinition> ReadDefinition(const TableRecords& table) {
  // The reader asks for blocks by number and gets a view into the table's own bytes, with no copy;
  // a block the scan did not find is answered with nullopt.
  return engine::ReadDefinitionStream(
      [&table](uint16_t block) -> std::optional<std::span<const uint8_t>> {
        const auto it = table.definition_blocks.find(block);
        if (it == table.definition_blocks.end()) return std::nullopt;
        return std::span<const uint8_t>(it->second);
      });
}

std::string HexKey(const std::vector<uint8_t>& key) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : key) {
    // High half first, so each byte gives two digits: 0x0A becomes "0A", and an empty key gives an
    // empty text.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace kv::vmx
