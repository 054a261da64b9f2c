// StoredLayout: the record, field, memo and key tables of an instance whose
// program declares no record, built from the table's stored definition.
//
// A program may open a table without declaring its record (no record buffer
// and no memos): it then reads the table as the table describes itself. The
// definition stream (table_definition.h) is read instead of compared, and
// the instance gets what the declaration would have given it: a record
// buffer of its own of the stored record length, the field table, the memo
// table with a value buffer per memo, and the key table. Reads fill that
// buffer; key and field properties answer from those tables.
//
// Guarantees:
//   - the instance's buffer always has the stored record length, so every
//     record read or written through it has the length the table stores;
//   - building changes nothing when it fails (a newer stream gives 47, a
//     stream that cannot describe a table is a damaged file, fault
//     kFaultDefinitionUnreadable);
//   - DropStoredLayout gives the instance back the empty tables of its
//     declaration, so that the next open reads the definition again.
//
// The stream keeps no group membership and no overlay target; a field lies
// inside the nearest GROUP before it whose bytes contain it, and an overlaid
// field names no field it lies over.
#pragma once

#include <cstdint>

#include "engine/store/faults.h"
#include "engine/store/record_tree.h"
#include "engine/table/table_definition.h"
#include "engine/driver/velmarix_instance.h"

namespace kv::engine {

// Reads table T's stored definition and builds the instance's tables from
// it: 0, or 47 with the file error "VERSION" posted for a stream newer than
// this engine reads. The instance must declare no record.
int32_t AdoptStoredLayout(VelmarixInstance& instance, RecordTree& tree, uint32_t table);

// Builds the instance's tables from `definition`, which must be usable
// (ReadDefinitionStream checks that).
void BuildStoredLayout(VelmarixInstance& instance, const TableDefinition& definition);

// Gives up the tables built from a stored definition; nothing when the
// instance has none.
void DropStoredLayout(VelmarixInstance& instance);

}  // namespace kv::engine
