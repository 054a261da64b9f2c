// PgInstance: the PostgreSQL driver's state of one file declaration.
//
// The framework's DriverInstance plus: the connection of the file's scope,
// the table's name and column layout, the collation the key forms are made
// with, the current record (its number and the row version it was read at),
// the blobs' contents, the reading sequence with its batch of rows fetched ahead, the record
// this instance holds, whether it locked the table and the share-mode
// marks of its open (share_marks.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filesvc/driver/driver_instance.h"
#include "filesvc/environment/collation_tables.h"
#include "filesvc/values/blob_contents.h"
#include "pgdriver/pg_connection.h"
#include "pgdriver/sql_names.h"
#include "pgdriver/table_layout.h"

namespace kv::pgdriver {

using filesvc::kMaxBlobBytes;

// Where a sequence stands: before its first row, on a point that the next
// read may return itself (inclusive) or only pass (after).
enum class SequenceStart { kBoundary, kInclusive, kAfter };

struct Sequence {
  bool active = false;
  int key = -1;               // -1: record order
  SequenceStart start = SequenceStart::kBoundary;
  std::string form;           // key order: the key form of the point
  int64_t record = 0;         // the record number of the point
  bool thenRecordOrder = false;  // SETfilekey: key order for the first read only
  bool recordThenKey = false;    // SETkeyptr: record `record` first, then key order
};

// Rows fetched ahead in one direction; valid while nothing in this process
// changed the table.
struct Batch {
  PgResult rows;
  int next = 0;
  bool forward = true;
  uint64_t tableVersion = 0;
  int size = 0;               // rows asked for by the last fetch
  bool Has() const { return rows.get() != nullptr && next < rows.rows(); }
  void Drop() { rows = PgResult(); next = 0; }
};

struct PgInstance : filesvc::DriverInstance {
  bool threadScope() const { return (attributes & filesvc::kInstanceThread) != 0; }
  bool attached() const { return layout.has_value(); }

  std::shared_ptr<PgConnection> connection;
  TableName table;                  // as declared
  std::string quoted;               // the table, quoted, schema-qualified
  int32_t lockKey = 0;              // advisory lock class of the table
  std::optional<TableLayout> layout;
  std::string selectList;           // kv_rec, the columns, xmin::text
  filesvc::CollationTables collation{};
  int64_t currentRecord = 0;
  std::string currentVersion;       // xmin of the current record as read
  std::vector<uint8_t> savedImage;  // the current record as read or written
  BlobSlots blobs;                  // per memo; made at OPEN, let go at CLOSE
  Sequence sequence;
  Batch batch;
  int64_t heldRecord = 0;
  uint64_t heldGeneration = 0;      // the connection the hold was taken on
  bool tableLocked = false;
  uint8_t shareMarks = 0;           // the share-mode marks this open holds
  uint32_t shareMode = 0;           // the access code they were taken for
  uint64_t shareGeneration = 0;     // the connection they were taken on
  bool enrolled = false;            // LOGOUT done on the connection
};

// A process-wide change count per table, so that a batch fetched ahead is
// dropped once this process changed the table.
uint64_t TableVersion(const std::string& quoted);
void TableChanged(const std::string& quoted);

}  // namespace kv::pgdriver
