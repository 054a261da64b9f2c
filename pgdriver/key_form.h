// Key forms: the bytes a key column holds for a record, so that the
// server's byte order of the column is the key's declared order.
//
// Each component is encoded as the runtime orders it (the same rules as the
// record-file engine's key entries): integers big-endian with the sign bit
// flipped, reals as sign and magnitude turned into unsigned order, DECIMAL
// with its sign moved, strings through the runtime's collation (ToKeyForm,
// with NOCASE folding case exactly as the runtime's case table does, beyond
// ASCII too), descending components inverted. The components follow each
// other in declaration order. An OPT key whose components are all blank or
// zero has no form: its column is NULL and a partial index leaves it out.
//
// bytea compares as unsigned bytes, so a key column indexed by the server
// sorts, finds duplicates and pages through records in exactly the order the
// program's declaration gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filesvc/driver/driver_instance.h"
#include "filesvc/environment/collation_tables.h"

namespace kv::pgdriver {

// The key form of `key` for the record image `record`, or nullopt for a
// record an OPT key leaves out (unless `always`).
std::optional<std::string> KeyForm(const filesvc::DriverKeyEntry& key, const uint8_t* record,
                                   const filesvc::CollationTables& tables, bool oem,
                                   bool always = false);

// The width of a key form in bytes (the sum of the component sizes).
size_t KeyFormWidth(const filesvc::DriverKeyEntry& key);

// A bytea parameter in hex text form ("\x0a1b...").
std::string ByteaText(const std::string& bytes);
// The bytes of a bytea result in hex text form; "" when malformed.
std::string ByteaBytes(const std::string& text);

}  // namespace kv::pgdriver
