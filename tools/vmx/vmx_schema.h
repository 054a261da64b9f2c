// Schema: what a vmx user declares of a table (fields, keys, memos), read
// from a JSON schema file or from a table's stored definition.
//
// The JSON form:
//   {
//     "oem": false,                                    optional, CREATE only
//     "fields": [ {"name": "ID", "type": "LONG"},
//                 {"name": "NAME", "type": "STRING", "size": 20},
//                 {"name": "PRICE", "type": "DECIMAL", "size": 4, "places": 2},
//                 {"name": "CODES", "type": "BYTE", "dim": 3} ],   dim optional
//     "keys":   [ {"name": "IDKEY", "components": ["+ID"],
//                  "attributes": ["PRIMARY"]} ],      DUP OPT NOCASE PRIMARY INDEX
//     "memos":  [ {"name": "NOTES", "size": 1000},
//                 {"name": "PHOTO", "size": 0, "binary": true, "blob": true} ]
//   }
// Field types are the data type names (BYTE ... PSTRING, no GROUP, MEMO or
// BLOB: memos and blobs are listed under "memos"). "size" is the length of a
// STRING, CSTRING or PSTRING and the byte size of a DECIMAL or PDECIMAL
// (which holds 2 * size - 1 digits). A component names a field with a leading
// "+" (ascending) or "-" (descending). Unknown members are refused, so that a
// misspelt one does not pass unnoticed. Every refusal names the line of the
// schema file and the item it concerns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/table/table_definition.h"

namespace kv::vmx {

struct SchemaField {
  std::string name;
  uint8_t type = 0;
  uint32_t length = 0;    // STRING, CSTRING, PSTRING: element length; DECIMAL, PDECIMAL: bytes
  uint8_t places = 0;     // DECIMAL, PDECIMAL
  uint32_t elements = 1;  // product of the dimensions
  // From stored definitions only: a GROUP's element size and member count,
  // and where a field lies when it is not where the one before it ends.
  uint32_t group_size = 0;
  uint32_t members = 0;
  std::optional<uint32_t> offset;
};

struct SchemaComponent {
  size_t field = 0;  // index into Schema::fields
  bool descending = false;
};

struct SchemaKey {
  std::string name;
  uint32_t attributes = 0;  // filesvc kKey* declaration bits
  std::vector<SchemaComponent> components;
};

struct SchemaMemo {
  std::string name;
  uint32_t size = 0;
  bool binary = false;
  bool blob = false;
};

struct Schema {
  bool oem = false;
  std::vector<SchemaField> fields;
  std::vector<SchemaKey> keys;
  std::vector<SchemaMemo> memos;
};

// Why a schema file could not be used: "line 7: field 2 (NAME): ..."
struct SchemaError {
  std::string message;
};

std::variant<Schema, SchemaError> ParseSchema(const std::string& json_text);

// The schema a stored definition describes; the declaration made from it
// matches the definition.
Schema SchemaOf(const engine::TableDefinition& definition);

// The size in bytes of one element of a field.
uint32_t ElementSize(const SchemaField& field);

}  // namespace kv::vmx
