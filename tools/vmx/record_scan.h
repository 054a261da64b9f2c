// RecordScan: one pass over every record of a file, summed up per table.
//
// The records of a table lie together in the tree (record_catalogue.h); the
// scan counts its data records and key entries, keeps its statistics and
// definition blocks, and notes every record that fits no kind or whose data
// has the wrong length for its kind. Faults while reading are returned as a
// VmxError; the scan never changes the file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/physical_file.h"
#include "engine/record_catalogue.h"
#include "engine/table_definition.h"
#include "tools/vmx/vmx_error.h"

namespace kv::vmx {

// What the tree holds under one table number.
struct TableRecords {
  uint64_t data_records = 0;
  std::map<uint8_t, uint64_t> key_entries;         // key number -> entries
  std::map<uint8_t, engine::Statistics> statistics;  // index -> statistics
  std::map<uint16_t, std::vector<uint8_t>> definition_blocks;
  bool has_collation = false;
  uint64_t memo_segments = 0;
};

// A record that fits no kind, or whose data does not fit its kind.
struct BadRecord {
  std::vector<uint8_t> key;
  std::string reason;
};

struct RecordScan {
  std::map<std::string, std::vector<uint32_t>> names;  // table name -> numbers named
  std::map<uint32_t, TableRecords> tables;              // by table number
  std::vector<BadRecord> bad_records;
  uint64_t records = 0;  // the sentinel not included
};

using ScanResult = std::variant<RecordScan, VmxError>;

ScanResult ScanRecords(engine::PhysicalFile& file);

// The stored definition of a table's records (its blocks, in order).
engine::DefinitionResult<engine::StoredDefinition> ReadDefinition(const TableRecords& table);

// The key as hexadecimal digits, for messages.
std::string HexKey(const std::vector<uint8_t>& key);

}  // namespace kv::vmx
