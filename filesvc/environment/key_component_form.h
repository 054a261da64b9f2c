// The sortable form of one key component: the bytes a field value is turned
// into so that comparing the bytes, unsigned and left to right, orders the
// values as the key orders them. Every driver that keeps keys as bytes uses
// it (the record-file engine in its key entries, the PostgreSQL driver in its
// key columns), so that both order every value alike.
//
// Signed integers are stored big-endian with the sign bit flipped; unsigned
// integers, DATE and TIME big-endian; SREAL and REAL big-endian with the sign
// bit set for positive values and every bit inverted for negative ones;
// DECIMAL with its sign nibble cleared, the first byte shifted by 0x80 and
// negative values inverted; the text types through the collation's key form
// (ToKeyForm), a CSTRING cut at its terminator and a PSTRING from its length
// byte, both padded with zero bytes; other types as they are. A descending
// component is the ascending form with every bit inverted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filesvc/environment/collation_tables.h"

namespace kv::filesvc {

// Writes the form of the `size`-byte field of data type `type` at `field`
// into out[0, size). `nocase` is the key's NOCASE attribute, `oem` the
// table's OEM flag.
void EncodeKeyComponent(uint8_t type, size_t size, const uint8_t* field, uint8_t* out,
                        const CollationTables& tables, bool nocase, bool oem, bool descending);

// Whether the field holds the empty value an OPT key leaves out: blanks for
// STRING and GROUP, an empty text for CSTRING and PSTRING, zero bytes else.
bool KeyComponentIsEmpty(uint8_t type, size_t size, const uint8_t* field);

}  // namespace kv::filesvc
