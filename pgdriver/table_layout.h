// TableLayout: the columns a declaration stands for, and the conversion of
// a record buffer and its memos to and from the values of one row.
//
// Columns, in this order:
//
//   kv_rec         integer identity, primary key: the record pointer
//   one per field  that lies over no other, is no GROUP and has one element:
//                    BYTE, SHORT -> smallint   USHORT, LONG -> integer
//                    ULONG -> bigint           DATE, TIME -> integer (the
//                    stored number)            SREAL -> real
//                    REAL -> double precision  DECIMAL(n,p) -> numeric(n,p)
//                    STRING, CSTRING, PSTRING -> text (UTF-8; a STRING
//                    loses its trailing blanks, a CSTRING its terminator)
//                  a dimensioned field -> bytea (its bytes as they stand)
//   one per memo   MEMO -> text, MEMO BINARY and BLOB -> bytea (a blob's
//                  bytes exactly, filesvc/values/blob_contents.h)
//   one per key    kv_key_<key> bytea: the key form (key_form.h)
//
// Values keep their meaning exactly: numbers travel as their decimal text,
// texts are converted from the program's character set (Windows-1252) to
// UTF-8 and back. A text field holding a zero byte (which a text column
// cannot hold) is refused rather than cut short.
#pragma once

#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "filesvc/driver/driver_instance.h"
#include "filesvc/environment/collation_tables.h"
#include "filesvc/values/blob_contents.h"
#include "pgdriver/pg_connection.h"

namespace kv::pgdriver {

// One slot per memo of the declaration, in its order: the blob's contents,
// or null for a memo that is no blob.
using filesvc::BlobContents;
using filesvc::BlobResult;
using BlobSlots = std::vector<std::unique_ptr<BlobContents>>;

enum class ColumnKind { kField, kRawField, kMemo, kKey };

struct Column {
  ColumnKind kind = ColumnKind::kField;
  std::string name;     // identifier, unquoted
  std::string sqlType;  // as the catalogue's format_type shows it
  const filesvc::DriverFieldEntry* field = nullptr;
  filesvc::DriverMemoEntry* memo = nullptr;
  const filesvc::DriverKeyEntry* key = nullptr;
  size_t declared = 0;  // field, memo or key number
};

struct TableLayout {
  std::vector<Column> columns;     // without kv_rec
  std::vector<size_t> keyColumn;   // per key: its index in columns
  // "c1","c2",... of every column, quoted (for SELECT and INSERT).
  std::string columnList;
};

// The layout of an instance, or a posted 47 naming the field, memo or key
// whose name is not an identifier.
std::optional<TableLayout> MakeLayout(filesvc::DriverInstance& instance);

// The row values of the record buffer, memos and blobs, one per column;
// nullopt (with 90 posted) when a value cannot be stored. A blob's column
// holds its bytes exactly, none when it is empty.
std::optional<std::vector<Param>> RowValues(const filesvc::DriverInstance& instance,
                                            const TableLayout& layout, const BlobSlots& blobs,
                                            const filesvc::CollationTables& tables);
// The key form parameter of key k of the record buffer (NULL when left out).
Param KeyValue(const filesvc::DriverInstance& instance, const filesvc::DriverKeyEntry& key,
               const filesvc::CollationTables& tables);
// Fills the record buffer, memos and blobs from row `row` of `result`,
// whose columns are kv_rec, then layout.columns (key columns are skipped).
void ReadRow(filesvc::DriverInstance& instance, const TableLayout& layout, BlobSlots& blobs,
             const PgResult& result, int row);

}  // namespace kv::pgdriver
