// TableChecker: proves that the tables of a Velmarix file agree with
// themselves, or lists why not. It complements the IntegrityChecker
// (integrity_checker.h), which proves the pages and the tree sound; the two
// together are the full check that tests and `vmx check` share.
//
// What the table check verifies, per table:
//   - every record fits a kind and has the data length of its kind;
//   - one name record per table number, and a name for every number;
//   - a definition that can be read, and the statistics records of the data
//     records and of every key, whose counts are what the tree holds;
//   - every data record has the record length of the definition;
//   - no table or record number lies above the header's lastId, the last
//     identifier issued (a new record would be given that number again);
//   - every key entry has its key's length, belongs to a data record and is
//     exactly the encoding of that record (components by the table's own
//     collation tables, R where the key puts it); every record that a
//     complete key must hold has its entry. Entries of records at or above
//     a key's completeness mark may be missing or stale: a build brings them
//     up to date, so they are not a problem;
//   - memo segments belong to an existing record and a declared memo, are
//     numbered in order and assemble into contents that fit the memo.
// It never changes the file and never throws: a fault while reading is a
// problem in the list.
#pragma once

#include <string>
#include <vector>

#include "engine/store/physical_file.h"
#include "engine/table/table_scan.h"

namespace kv::engine {

// One line per problem of the tables of a scanned file; empty when
// consistent. `file` is read again for the entries and segments.
std::vector<std::string> CheckTables(PhysicalFile& file, const TableScan& scan);

struct FileCheckReport {
  std::vector<std::string> problems;  // empty: consistent
  std::vector<std::string> warnings;  // IntegrityReport's
  std::vector<std::string> notes;     // IntegrityReport's
  bool ok() const { return problems.empty(); }
};

// The integrity check, then, on a sound tree, the table check (a damaged
// tree cannot be walked reliably).
FileCheckReport CheckFile(PhysicalFile& file);

}  // namespace kv::engine
