// Opening one table of a Velmarix file through the driver, as the data
// commands (create, import, dump, build) do.
//
// FILE names the table as the driver does: a file name, perhaps followed by
// "\!" and the table name (UNNAMED without), ".VMX" added when the name has
// no extension. The table's record is declared at run time: from a schema
// file, or, when none is given, from the table's stored definition.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/vmx/field_text.h"
#include "tools/vmx/runtime_declaration.h"
#include "tools/vmx/vmx_error.h"
#include "tools/vmx/vmx_schema.h"

namespace kv::vmx {

// The error the driver posted for the last operation (with the file error
// texts for 47 and 90), or nullopt when it succeeded.
std::optional<VmxError> DriverError();

// Where the table FILE names stands.
struct TableLookup {
  std::optional<VmxError> error;             // the file cannot be read
  bool file_exists = false;
  std::string path;                          // the completed file name
  std::string table;                         // the table name, upper case
  std::vector<std::string> tables;           // the file's tables, in name order
  std::optional<engine::TableDefinition> definition;  // set when the table exists
};
TableLookup LookUpTable(const std::string& name);

// Error 2 for a table that is missing from its file or whose file is
// missing, its note naming the path and, for a table, the tables there are.
VmxError MissingTableError(const TableLookup& lookup);

// The stored definition's schema of the table FILE names, or the error
// (2 when the file or the table does not exist).
struct StoredSchema {
  std::optional<VmxError> error;
  Schema schema;
};
StoredSchema ReadStoredSchema(const std::string& name);

// A schema file's schema; the error message names the line.
std::optional<Schema> ReadSchemaFile(const std::string& path, std::string* error);

// One column of a table's CSV and JSON form: an element of a field, or a
// memo or blob.
struct Column {
  std::string name;
  bool memo = false;
  FieldPlace place;      // fields
  size_t memo_index = 0; // memos, from 0
  bool binary = false;   // a binary memo or a blob: hexadecimal digits
  bool blob = false;
};

// The columns: every field element that no other field overlays and no
// group holds, then every memo. A dimensioned field gives NAME[1] .. NAME[n].
std::vector<Column> ColumnsOf(const RuntimeDeclaration& declaration);

// The text of a memo or blob of the record just read, and storing one into
// the buffers before a write (nullopt when stored, else why not).
std::string MemoText(RuntimeDeclaration& declaration, const Column& column);
std::optional<std::string> SetMemoText(RuntimeDeclaration& declaration, const Column& column,
                                       const std::string& text);

}  // namespace kv::vmx
