// TableCopy: the records of one table copied or moved to a new table number,
// in the same file or in another one.
//
// A table is the stretch of records whose keys start with its number T
// (record_catalogue.h). Copying gives every record the new number T' and
// shifts every record number R by an offset D, which the caller takes from
// the target file's counter: R + D then lies above every number the target
// has issued, so the copy can never meet a record of another table, and the
// source's numbers (kept by a copy within one file) are never reused.
//
// What moves with R:
//   - data records and memo segments: R inside the key;
//   - key entries: R, the last 4 bytes of the record (the data of a unique
//     key's entry, the end of the key of a DUP key's entry); adding the same
//     D to every R keeps the order of equal components;
//   - key statistics: a completeness mark (the lowest R whose entry may be
//     missing) that is not 0 moves by D, so it still names the same record.
// The data statistics keep their count and their FLAGS value, which is an
// option and no record number. Definition blocks and the collation record
// are copied as they are, so the copy keeps its keys' order.
//
// Guarantees:
//   - records are copied in key order, each with the same data length;
//   - with `move`, each source record is deleted once it has been copied;
//   - a record that fits no kind of the catalogue, or an R + D that would
//     reach the identifiers the counter never issues, is a damaged source
//     (faults kFaultCopyUnknownRecord, kFaultCopyNumbersExhausted); what was
//     copied so far is left for the caller to discard.
// Both files must be in writer mode (the source only when moving).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/store/faults.h"
#include "engine/store/record_tree.h"

namespace kv::engine {

struct TableCopyResult {
  size_t records = 0;            // records copied
  uint32_t highest_record = 0;   // the highest R + D given, 0 when none
};

// Copies (or with `move`, moves) every record of table `from` in `source`
// to table `to` in `target`, record numbers shifted by `offset`. `source`
// and `target` may be the same tree; `to` must then sort after `from`
// (a newer number), so the copies are never met again while copying.
TableCopyResult CopyTableRecords(RecordTree& source, uint32_t from, RecordTree& target,
                                 uint32_t to, uint32_t offset, bool move);

}  // namespace kv::engine
