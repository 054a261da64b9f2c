// SQL names: how the names of a declaration become PostgreSQL identifiers.
//
// A file's name is a table name, optionally "schema.table"; a field, key or
// memo is named by its external name, else its label without the prefix
// ("PEO:SURNAME" -> surname). Every part must be a plain identifier (a
// letter or "_", then letters, digits, "_" or "$", at most 63 characters);
// it is folded to lower case, so that other tools reach the table without
// quoting, and always written quoted. A name that is not such an identifier
// is refused: it never reaches a statement.
//
// The driver's own columns start with "kv_": the record number kv_rec and
// one key column kv_key_<key> per key; a declared name that starts with
// "kv_" is refused.
#pragma once

#include <optional>
#include <string>

namespace kv::pgdriver {

inline constexpr char kRecordColumn[] = "kv_rec";

// The identifier a declared name stands for (prefix dropped, lower case),
// or nullopt when it is not a plain identifier.
std::optional<std::string> Identifier(const std::string& declared);

// A table name: "table" or "schema.table", each part an identifier.
struct TableName {
  std::string schema;  // "" for the search path's
  std::string table;
  // "schema"."table" or "table", quoted.
  std::string Quoted() const;
  // The text the catalogue functions take ('schema.table' quoted parts).
  std::string Regclass() const { return Quoted(); }
};
std::optional<TableName> ParseTableName(const std::string& name);

// "name" with inner quotes doubled (the names given are identifiers
// already; the doubling keeps it safe whatever it is given).
std::string Quote(const std::string& identifier);

}  // namespace kv::pgdriver
