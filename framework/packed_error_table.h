// The packed table format: a block of bytes that holds a whole error table,
// the input of ErrorReporter::AddTable.
//
//   offset 0, 2 bytes: number of entries (unsigned, little-endian)
//   then the entries back to back, each:
//     2 bytes identifier (unsigned, little-endian), 1 byte level,
//     1 byte title length T, T bytes title,
//     1 byte message length M, M bytes message
//
// Texts are single-byte characters without terminators. Decoding yields
// entries whose texts point into the table's bytes, so the bytes must outlive
// the entries. A decoder never reads past the block: an entry that does not
// fit whole ends the table there, and the entries before it are kept.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "framework/error_table.h"

namespace kv::framework {

// The table's entries in table order, each with the empty category.
std::vector<ErrorEntry> DecodePackedErrorTable(std::span<const uint8_t> table);

}  // namespace kv::framework
