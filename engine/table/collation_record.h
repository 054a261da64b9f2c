// CollationRecord: the collation tables a table keeps for its keys.
//
// Key T, FB, 01 (record_catalogue.h); data, 1153 bytes:
//
//   offset  width  content
//   0       byte   OEM flag: the table's OEM attribute (0 off, else on)
//   1       1152   the CollationTables block (collation_tables.h), as the
//                  runtime had it when the table was created or last
//                  rebuilt: collation, oemCollation, caseTable, classTable
//                  (256 bytes each), digraphs, oemDigraphs (16 x 4 each)
//
// Why: string key components are stored as collation weights, so the
// entries of a key are only in order under the tables that made them. A
// table therefore orders its keys by its own copy, whatever the program's
// current collation is, and the OEM flag travels with it because it decides
// which of the two collations applies.
//
// Any 1152 bytes are valid tables, so decoding judges the length only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "filesvc/environment/collation_tables.h"

namespace kv::engine {

inline constexpr size_t kCollationRecordDataLength = 1 + filesvc::kCollationTablesSize;

struct StoredCollation {
  filesvc::CollationTables tables;
  bool oem = false;
};

std::array<uint8_t, kCollationRecordDataLength> EncodeCollationRecord(
    const filesvc::CollationTables& tables, bool oem);

// nullopt unless the data is exactly 1153 bytes long.
std::optional<StoredCollation> DecodeCollationRecord(std::span<const uint8_t> data);

}  // namespace kv::engine
