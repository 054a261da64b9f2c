// TableStore: the tables of one Velmarix file, by name.
//
// A table is known by its name record (FE, name; data T). Its definition
// stream lies in the records T, FA, n, its collation tables in T, FB, 01,
// and one statistics record (count 0, second value 0 when made) per key and
// one for the data records. These functions find, create, check and remove
// tables on those records; the table's own records are read and written by
// Table (table.h).
//
// Guarantees:
//   - CreateTable replaces a table of the same name completely: every record
//     of the old number goes, and the new table gets a number issued by the
//     file's counter, so it never equals the old one;
//   - CheckStoredDefinition changes nothing, whatever it finds;
//   - a definition stream that cannot be read at all is a damaged file
//     (fault kFaultDefinitionUnreadable).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/store/faults.h"
#include "engine/table/collation_record.h"
#include "engine/store/record_tree.h"
#include "engine/table/table_definition.h"

namespace kv::engine {

// The number of the table `upper_name`, or nullopt when the file has none.
std::optional<uint32_t> FindTableNumber(RecordTree& tree, const std::string& upper_name);

// Creates table `upper_name` (replacing an existing one): a new number, its
// name record, definition stream, collation record and the statistics of
// the data records and of `key_count` keys. The file must be in writer mode.
uint32_t CreateTable(RecordTree& tree, const std::string& upper_name,
                     const TableDefinition& definition, size_t key_count,
                     const filesvc::CollationTables& collation, bool oem);

// Writes the definition stream, collation record and fresh statistics
// (count 0, second value 0) of table T, which has no such records yet.
void WriteTableRecords(RecordTree& tree, uint32_t table, const TableDefinition& definition,
                       size_t key_count, const filesvc::CollationTables& collation, bool oem);

// Compares the stored definition of table T with `declared`: 0, or 47 with
// the difference posted (table_declaration.h).
int32_t CheckStoredDefinition(RecordTree& tree, uint32_t table, const TableDefinition& declared,
                              bool decimal_check);

// The table's collation record, or nullopt when it has none.
std::optional<StoredCollation> ReadStoredCollation(RecordTree& tree, uint32_t table);

// Deletes every record whose key starts with T.
void DeleteTableRecords(RecordTree& tree, uint32_t table);

}  // namespace kv::engine
