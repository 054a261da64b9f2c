// ADD, APPEND, PUT, DELETE, the reads of one record, counts and positions.
//
// Writes carry the locks they must respect inside the statement itself: a
// transaction-scoped advisory lock on the record (refused while another
// connection holds it) and a shared one on the table (refused while another
// connection has LOCKed it). A statement that changes nothing is then
// asked why, so the answer is the engine's: 33, 5, 32 or 89.
#include <cstring>

#include "filesvc/driver/state_rules.h"
#include "filesvc/errors/error_codes.h"
#include "pgdriver/key_form.h"
#include "pgdriver/pg_operations.h"

namespace kv::pgdriver {

namespace {

// The SQLSTATE for a unique constraint violation. Writes answer it with kDuplicateKey instead of
// passing it to Fail, which would post it as 90.
constexpr char kUniqueViolation[] = "23505";

// PostgreSQL numbers parameters from 1, so callers pass the index in the values vector plus one.
std::string Placeholder(size_t n) { return "$" + std::to_string(n); }

std::string KeyColumn(const PgInstance& p, const filesvc::DriverKeyEntry& key) {
  return Quote(p.layout->columns[p.layout->keyColumn[key.number]].name);
}

// A key is unique when it carries neither the duplicates attribute nor the index attribute.
bool Unique(const filesvc::DriverKeyEntry& key) {
  return (key.attributes & (filesvc::kDriverKeyDup | filesvc::kDriverKeyIndex)) == 0;
}

// The copy lets KeyPosition build the key from the record as last read or written, even after the
// program has changed the buffer.
void Remember(PgInstance& p) {
  p.savedImage.assign(p.recordBuffer, p.recordBuffer + p.recordLength);
}

// Whether another connection holds the table's lock.
bool TableLockedElsewhere(PgInstance& p) {
  // A shared try-lock on (lockKey, 0) is refused while another session holds that pair
  // exclusively; a session's own locks do not refuse it. Outside a transaction the lock goes when
  // the statement ends. A failed query counts as not locked.
  PgResult r = p.connection->Exec("SELECT pg_try_advisory_xact_lock_shared($1::int4, 0)",
                                  {std::to_string(p.lockKey)});
  return r.ok() && r.rows() == 1 && r.text(0, 0) == "f";
}

// Both locks share the class lockKey: (lockKey, record) stands for one record and (lockKey, 0) for
// the table, which cannot clash because record numbers are positive. With lockKey 50 and record 7
// the pairs are (50, 7), exclusive, and (50, 0), shared, so writers of different records do not
// block each other. The try variants answer false at once instead of waiting, and the statement
// then touches no row.
std::string Locks(size_t recordParam, size_t keyParam) {
  return "pg_try_advisory_xact_lock(" + Placeholder(keyParam) + "::int4, " +
         Placeholder(recordParam) + "::int4) AND pg_try_advisory_xact_lock_shared(" +
         Placeholder(keyParam) + "::int4, 0)";
}

}  // namespace

// Reads the first four bytes, highest first, as FilePosition writes them: 00 00 01 2C gives 300. A
// shorter string gives 0, which GetByNumber answers as not found.
int64_t PositionRecord(const std::string& position) {
  if (position.size() < 4) return 0;
  const auto* b = reinterpret_cast<const uint8_t*>(position.data());
  return static_cast<int64_t>(uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]);
}

void TakeRow(PgInstance& p, const PgResult& result, int row) {
  ReadRow(p, *p.layout, p.blobs, result, row);
  p.currentRecord = result.integer(row, 0);
  // The select list is the record number, the columns, then xmin, so with 3 columns the number is
  // field 0, the columns are 1 to 3 and the version is field 4.
  p.currentVersion = result.text(row, static_cast<int>(p.layout->columns.size()) + 1);
  // Must follow ReadRow, since it copies the record buffer.
  Remember(p);
}

int32_t AddRecord(PgInstance& p) {
  // As with the engine, a refused ADD leaves the current record as it was.
  std::optional<std::vector<Param>> values = RowValues(p, *p.layout, p.blobs, p.collation);
  if (!values) return filesvc::kFileSystemError;
  std::string sql;
  if (p.layout->columns.empty()) {
    sql = "INSERT INTO " + p.quoted + " DEFAULT VALUES RETURNING " + p.selectList;
  } else {
    sql = "INSERT INTO " + p.quoted + " (" + p.layout->columnList + ") SELECT ";
    for (size_t i = 0; i < p.layout->columns.size(); ++i) {
      if (i > 0) sql += ",";
      sql += Placeholder(i + 1) + "::" + p.layout->columns[i].sqlType;
    }
    // The lock key is bound after the column values: with 3 columns those are $1 to $3 and the key
    // is $4. INSERT takes its row from a SELECT so that it can have a WHERE; when the lock is
    // refused the SELECT yields nothing and no row is inserted.
    values->push_back(std::to_string(p.lockKey));
    sql += " WHERE pg_try_advisory_xact_lock_shared(" + Placeholder(values->size()) +
           "::int4, 0) ON CONFLICT DO NOTHING RETURNING " + Quote(kRecordColumn) + ",xmin::text";
  }
  PgResult r = p.connection->ExecGuarded(sql, *values);
  if (!r.ok()) return r.state() == kUniqueViolation ? filesvc::kDuplicateKey : p.connection->Fail(r);
  if (r.rows() == 0) {
    // Nothing was inserted: a key already had the value, unless the table
    // is locked by another connection.
    return TableLockedElsewhere(p) ? filesvc::kFileAlreadyLocked : filesvc::kDuplicateKey;
  }
  // Reached after a successful insert only, so a refused ADD also keeps the record that was held.
  ReleaseRecord(p);
  p.currentRecord = r.integer(0, 0);
  // The version is the last field in both forms of the statement, which return different numbers
  // of columns.
  p.currentVersion = r.text(0, r.get() ? PQnfields(r.get()) - 1 : 0);
  Remember(p);
  TableChanged(p.quoted);
  return 0;
}

int32_t PutRecord(PgInstance& p) {
  if (p.currentRecord == 0) return filesvc::kRecordNotAvailable;
  std::optional<std::vector<Param>> values = RowValues(p, *p.layout, p.blobs, p.collation);
  if (!values) return filesvc::kFileSystemError;
  const bool watched = (p.stateWord & filesvc::kStateWatched) != 0;
  std::string sql = "UPDATE " + p.quoted + " SET ";
  const size_t n = p.layout->columns.size();
  if (n > 0) {
    // ROW is needed for a table with one column, where plain parentheses would be just a scalar
    // and the server would refuse the list assignment.
    sql += "(" + p.layout->columnList + ") = ROW(";
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) sql += ",";
      sql += Placeholder(i + 1) + "::" + p.layout->columns[i].sqlType;
    }
    sql += ")";
  } else {
    // Without columns there is nothing to set, so the record number is assigned to itself. That
    // keeps the UPDATE valid and still writes a new row version.
    sql += Quote(kRecordColumn) + " = " + Quote(kRecordColumn);
  }
  // The order of these pushes must match the placeholders. With 3 columns the record is $4, the
  // lock key $5 and, when watched, the version $6.
  values->push_back(std::to_string(p.currentRecord));
  values->push_back(std::to_string(p.lockKey));
  sql += " WHERE " + Quote(kRecordColumn) + " = " + Placeholder(n + 1) + " AND " +
         Locks(n + 1, n + 2);
  if (watched) {
    values->push_back(p.currentVersion);
    sql += " AND xmin::text = " + Placeholder(n + 3);
  }
  sql += " RETURNING xmin::text";
  PgResult r = p.connection->ExecGuarded(sql, *values);
  if (!r.ok()) return r.state() == kUniqueViolation ? filesvc::kDuplicateKey : p.connection->Fail(r);
  if (r.rows() == 0) {
    // No row was updated, so a plain SELECT, which advisory locks do not block, finds out why. A
    // missing row means the record is gone; a different version on a watched record means somebody
    // changed it; otherwise a lock was refused.
    PgResult now = p.connection->Exec(
        "SELECT xmin::text FROM " + p.quoted + " WHERE " + Quote(kRecordColumn) + " = $1",
        {std::to_string(p.currentRecord)});
    if (!now.ok()) return p.connection->Fail(now);
    if (now.rows() == 0) return filesvc::kRecordNotAvailable;
    if (watched && now.text(0, 0) != p.currentVersion) return filesvc::kRecordChanged;
    return filesvc::kAccessDenied;
  }
  // A refused PUT has returned by now and keeps its hold, so the program can try again.
  if (p.heldRecord == p.currentRecord) ReleaseRecord(p);
  // The update gave the row a new version. Keeping the old one would make the next watched PUT of
  // this record fail on our own change.
  p.currentVersion = r.text(0, 0);
  Remember(p);
  TableChanged(p.quoted);
  return 0;
}

int32_t DeleteRecord(PgInstance& p) {
  if (p.currentRecord == 0) return filesvc::kRecordNotAvailable;
  // RETURNING makes the result hold one row per deleted record, so an empty result means that
  // nothing was deleted.
  PgResult r = p.connection->ExecGuarded(
      "DELETE FROM " + p.quoted + " WHERE " + Quote(kRecordColumn) + " = $1 AND " + Locks(1, 2) +
          " RETURNING " + Quote(kRecordColumn),
      {std::to_string(p.currentRecord), std::to_string(p.lockKey)});
  if (!r.ok()) return p.connection->Fail(r);
  if (r.rows() == 0) return filesvc::kRecordNotAvailable;
  if (p.heldRecord == p.currentRecord) ReleaseRecord(p);
  p.currentRecord = 0;
  TableChanged(p.quoted);
  return 0;
}

int32_t GetByNumber(PgInstance& p, int64_t record) {
  ReleaseRecord(p);
  // Cleared before the read, so that a failure leaves no current record for a later PUT or DELETE
  // to hit.
  p.currentRecord = 0;
  if (record <= 0) return filesvc::kRecordNotFound;
  const bool hold = (p.stateWord & filesvc::kStateHoldArmed) != 0;
  if (hold) {
    // The hold is taken before the row is read, so that no other connection using these locks can
    // change it between the read and the hold.
    if (const int32_t error = HoldRecord(p, record)) return error;
  }
  PgResult r = p.connection->Exec("SELECT " + p.selectList + " FROM " + p.quoted + " WHERE " +
                                      Quote(kRecordColumn) + " = $1",
                                  {std::to_string(record)});
  if (!r.ok()) return p.connection->Fail(r);
  if (r.rows() == 0) {
    ReleaseRecord(p);
    return filesvc::kRecordNotFound;
  }
  TakeRow(p, r, 0);
  return 0;
}

int32_t GetByKey(PgInstance& p, const filesvc::DriverKeyEntry& key) {
  const Param form = KeyValue(p, key, p.collation);
  // A record whose key has no value is not in the key, so there is nothing to look up.
  if (!form) {
    ReleaseRecord(p);
    p.currentRecord = 0;
    return filesvc::kRecordNotFound;
  }
  // Of several records with the same key value the lowest number is taken: with 12 and 7 it is 7.
  PgResult r = p.connection->Exec("SELECT " + p.selectList + " FROM " + p.quoted + " WHERE " +
                                      KeyColumn(p, key) + " = $1::bytea ORDER BY " +
                                      Quote(kRecordColumn) + " LIMIT 1",
                                  {form});
  if (!r.ok()) return p.connection->Fail(r);
  if (r.rows() == 0) {
    ReleaseRecord(p);
    p.currentRecord = 0;
    return filesvc::kRecordNotFound;
  }
  // With a hold armed this first query serves only to find the number. GetByNumber takes the hold
  // and reads the row again, because it may have changed in between.
  if ((p.stateWord & filesvc::kStateHoldArmed) != 0) return GetByNumber(p, r.integer(0, 0));
  ReleaseRecord(p);
  TakeRow(p, r, 0);
  return 0;
}

int32_t RegetByKey(PgInstance& p, const filesvc::DriverKeyEntry& key, const std::string& position) {
  const int64_t record = PositionRecord(position);
  // A key position is four bytes of record number followed by the key form, so a form 10 bytes
  // wide needs exactly 14 bytes.
  if (position.size() != 4 + KeyFormWidth(key)) {
    ReleaseRecord(p);
    p.currentRecord = 0;
    return filesvc::kRecordNotFound;
  }
  // The record must still have the key value it had when the position was taken; if the key was
  // changed since, the position is not found.
  PgResult r = p.connection->Exec("SELECT 1 FROM " + p.quoted + " WHERE " + Quote(kRecordColumn) +
                                      " = $1 AND " + KeyColumn(p, key) + " = $2::bytea",
                                  {std::to_string(record), ByteaText(position.substr(4))});
  if (!r.ok()) return p.connection->Fail(r);
  if (r.rows() == 0) {
    ReleaseRecord(p);
    p.currentRecord = 0;
    return filesvc::kRecordNotFound;
  }
  return GetByNumber(p, record);
}

int32_t CountRecords(PgInstance& p, const filesvc::DriverKeyEntry* key,
                     filesvc::OperationArguments& args) {
  std::string sql = "SELECT count(*) FROM " + p.quoted;
  // Records left out of the key have NULL in its column and are not counted.
  if (key != nullptr) sql += " WHERE " + KeyColumn(p, *key) + " IS NOT NULL";
  PgResult r = p.connection->Exec(sql);
  if (!r.ok()) return p.connection->Fail(r);
  args.value = static_cast<int32_t>(r.integer(0, 0));
  return 0;
}

// Reads at most one row more than the limit, so a large table is not counted in full. With a limit
// of 100 the inner query stops at 101 rows, and 101 > 100 answers 1. A negative limit is raised to
// 0 for the query, because the server rejects a negative LIMIT.
int32_t MoreRecordsThan(PgInstance& p, filesvc::OperationArguments& args) {
  const int64_t n = args.records < 0 ? 0 : args.records;
  PgResult r = p.connection->Exec("SELECT count(*) FROM (SELECT 1 FROM " + p.quoted +
                                      " LIMIT $1::bigint) s",
                                  {std::to_string(n + 1)});
  if (!r.ok()) return p.connection->Fail(r);
  args.value = r.integer(0, 0) > args.records ? 1 : 0;
  return 0;
}

int32_t IsDuplicate(PgInstance& p, const filesvc::DriverKeyEntry& key, int64_t except, bool* found) {
  *found = false;
  // Keys that allow duplicates cannot collide, nor can a record that has no value for the key;
  // both answer not found without a query.
  if (!Unique(key)) return 0;
  const Param form = KeyValue(p, key, p.collation);
  if (!form) return 0;
  PgResult r = p.connection->Exec("SELECT EXISTS (SELECT 1 FROM " + p.quoted + " WHERE " +
                                      KeyColumn(p, key) + " = $1::bytea AND " +
                                      Quote(kRecordColumn) + " <> $2)",
                                  {form, std::to_string(except)});
  if (!r.ok()) return p.connection->Fail(r);
  *found = r.text(0, 0) == "t";
  return 0;
}

// The inverse of PositionRecord: record 300 becomes 00 00 01 2C. Without a current record the
// position is empty.
std::string FilePosition(const PgInstance& p) {
  if (p.currentRecord == 0) return {};
  const auto r = static_cast<uint32_t>(p.currentRecord);
  return std::string{static_cast<char>(r >> 24), static_cast<char>(r >> 16),
                     static_cast<char>(r >> 8), static_cast<char>(r)};
}

std::string KeyPosition(const PgInstance& p, const filesvc::DriverKeyEntry& key) {
  // An image of another size means no record was remembered for this buffer, and building a key
  // from it could read past its end.
  if (p.currentRecord == 0 || p.savedImage.size() != p.recordLength) return {};
  const std::optional<std::string> form =
      KeyForm(key, p.savedImage.data(), p.collation, (p.attributes & filesvc::kInstanceOem) != 0, true);
  // When the record is left out of the key, just the four bytes of the number remain, and
  // RegetByKey refuses them by their length.
  return FilePosition(p) + form.value_or(std::string());
}

}  // namespace kv::pgdriver
