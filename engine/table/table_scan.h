// TableScan: one pass over every record of a Velmarix file, summed up per
// table.
//
// The records of a table lie together in the tree (record_catalogue.h); the
// scan counts each table's data records, key entries and memo segments, and
// keeps its statistics, definition blocks and collation record. Records that
// fit no kind, or whose data has the wrong length for their kind, are listed
// as bad records. The scan never changes the file and never throws: a fault
// while reading ends it with the fault number.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/table/collation_record.h"
#include "engine/store/physical_file.h"
#include "engine/store/record_catalogue.h"
#include "engine/table/table_definition.h"

namespace kv::engine {

// What the tree holds under one table number.
struct TableRecords {
  uint64_t data_records = 0;
  std::map<uint8_t, uint64_t> key_entries;           // key number -> entries
  std::map<uint8_t, Statistics> statistics;          // index -> statistics
  std::map<uint16_t, std::vector<uint8_t>> definition_blocks;
  std::optional<StoredCollation> collation;
  uint64_t memo_segments = 0;
};

// A record that fits no kind, or whose data does not fit its kind.
struct BadRecord {
  std::vector<uint8_t> key;
  std::string reason;
};

struct TableScan {
  std::map<std::string, std::vector<uint32_t>> names;  // table name -> numbers named
  std::map<uint32_t, TableRecords> tables;              // by table number
  std::vector<BadRecord> bad_records;
  uint64_t records = 0;  // the sentinel not included
  int fault = 0;         // the EngineFault that ended the scan, 0 when complete
};

TableScan ScanTables(PhysicalFile& file);

// The stored definition of a table (its blocks, in order).
DefinitionResult<StoredDefinition> ReadDefinition(const TableRecords& table);

// The bytes as hexadecimal digits, for messages.
std::string HexBytes(std::span<const uint8_t> bytes);

}  // namespace kv::engine
