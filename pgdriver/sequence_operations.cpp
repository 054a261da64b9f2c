// SET, RESET, NEXT, PREVIOUS, SKIP, EOF and BOF: reading in order through
// keyset queries.
//
// A sequence is a point in record order (kv_rec) or in the order of one key
// (its key column, then kv_rec): each read asks the server for the rows
// past the point, e.g. WHERE (kv_key_x, kv_rec) > ($1, $2) ORDER BY
// kv_key_x, kv_rec LIMIT n, which its index answers without a sort. The rows
// come in batches, one statement each: the first read fetches a few, each
// further read in the same direction twice as many as the last, up to
// kMaxBatch. A batch is dropped when the sequence is set again, the
// direction changes, or this process changes the table; reads under HOLD
// fetch one row at a time, since each must lock its record first.
#include <climits>

#include "filesvc/driver/state_rules.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/operations/operation_codes.h"
#include "pgdriver/key_form.h"
#include "pgdriver/pg_operations.h"

namespace kv::pgdriver {

namespace {

constexpr int kFirstBatch = 4;
constexpr int kMaxBatch = 256;

bool Unique(const filesvc::DriverKeyEntry& key) {
  return (key.attributes & (filesvc::kDriverKeyDup | filesvc::kDriverKeyIndex)) == 0;
}

struct Query {
  std::string sql;
  std::vector<Param> params;
};

// The rows after the sequence's point in the given direction.
Query Candidates(const PgInstance& p, bool forward, int limit, const std::string& select) {
  const Sequence& s = p.sequence;
  const char* dir = forward ? "" : " DESC";
  Query q;
  const std::string rec = Quote(kRecordColumn);
  std::string where;
  const bool inclusive = s.start == SequenceStart::kInclusive;
  const std::string op = forward ? (inclusive ? ">=" : ">") : (inclusive ? "<=" : "<");
  std::string order;
  if (s.key < 0) {
    if (s.start != SequenceStart::kBoundary) {
      where = " WHERE " + rec + " " + op + " $1";
      q.params.push_back(std::to_string(s.record));
    }
    order = rec + dir;
  } else {
    const filesvc::DriverKeyEntry& key = *p.keys[static_cast<size_t>(s.key)];
    const std::string column = Quote(p.layout->columns[p.layout->keyColumn[key.number]].name);
    where = " WHERE " + column + " IS NOT NULL";
    if (s.start != SequenceStart::kBoundary) {
      q.params.push_back(ByteaText(s.form));
      if (Unique(key)) {
        where += " AND " + column + " " + op + " $1::bytea";
      } else {
        where += " AND (" + column + ", " + rec + ") " + op + " ($1::bytea, $2::int4)";
        q.params.push_back(std::to_string(s.record));
      }
    }
    order = column + dir + ", " + rec + dir;
  }
  q.sql = "SELECT " + select + " FROM " + p.quoted + where + " ORDER BY " + order + " LIMIT " +
          std::to_string(limit);
  return q;
}

// Moves the point onto a row that was read (its number and key form).
void Advance(PgInstance& p, int64_t record, const std::string& form) {
  Sequence& s = p.sequence;
  s.start = SequenceStart::kAfter;
  s.record = record;
  s.form = form;
  if (s.thenRecordOrder) {
    s.thenRecordOrder = false;
    s.key = -1;
  }
}

std::string RowForm(const PgInstance& p, const PgResult& r, int row) {
  if (p.sequence.key < 0) return {};
  const int col = static_cast<int>(p.layout->keyColumn[static_cast<size_t>(p.sequence.key)]) + 1;
  return r.null(row, col) ? std::string() : ByteaBytes(r.text(row, col));
}

// The point of a key-value start: R 0 going forward, the highest going back.
void SettleValuePoint(PgInstance& p, bool forward) {
  if (p.sequence.start == SequenceStart::kInclusive && p.sequence.record < 0) {
    p.sequence.record = forward ? 0 : INT_MAX;
  }
}

int32_t ReadOne(PgInstance& p, bool forward) {
  const bool hold = (p.stateWord & filesvc::kStateHoldArmed) != 0;
  Batch& b = p.batch;
  const uint64_t version = TableVersion(p.quoted);
  if (hold || !b.Has() || b.forward != forward || b.tableVersion != version) {
    const int limit = hold ? 1
                      : (b.rows.get() != nullptr && b.forward == forward && b.tableVersion == version)
                          ? std::min(kMaxBatch, std::max(kFirstBatch, b.size * 2))
                          : kFirstBatch;
    // A key-value start reads its first row alone: the point it needs
    // depends on the direction, and it is often a single lookup.
    Query q = Candidates(p, forward, p.sequence.thenRecordOrder ? 1 : limit, p.selectList);
    b.Drop();
    b.rows = p.connection->Exec(q.sql, q.params);
    if (!b.rows.ok()) {
      const int32_t error = p.connection->Fail(b.rows);
      b.Drop();
      return error;
    }
    b.forward = forward;
    b.tableVersion = version;
    b.size = limit;
    if (b.rows.rows() == 0) {
      b.Drop();
      return filesvc::kRecordNotAvailable;
    }
  }
  const int row = b.next;
  const int64_t record = b.rows.integer(row, 0);
  const std::string form = RowForm(p, b.rows, row);
  if (hold) {
    // Locks the record, then reads it as it is now.
    const int32_t result = GetByNumber(p, record);
    b.Drop();
    if (result == filesvc::kRecordNotFound) {
      Advance(p, record, form);
      return -2;  // gone meanwhile: go on past it
    }
    if (result != 0) return result;
  } else {
    ReleaseRecord(p);
    TakeRow(p, b.rows, row);
    ++b.next;
  }
  Advance(p, record, form);
  return 0;
}

}  // namespace

int32_t SetSequence(PgInstance& p, int32_t opcode, const filesvc::DriverKeyEntry* key,
                    const filesvc::OperationArguments& args) {
  using namespace filesvc;
  Sequence s;
  s.active = true;
  s.key = key != nullptr ? static_cast<int>(key->number) : -1;
  auto valueStart = [&] {
    const std::optional<std::string> form =
        KeyForm(*key, p.recordBuffer, p.collation, (p.attributes & kInstanceOem) != 0, true);
    s.start = SequenceStart::kInclusive;
    s.form = form.value_or(std::string());
    s.record = -1;  // settled by the direction of the first read
  };
  switch (opcode) {
    case kOpSETfile: break;
    case kOpSETfileptr:
      if (args.pointer > 0) {
        s.start = SequenceStart::kInclusive;
        s.record = args.pointer;
      }
      break;
    case kOpRESETfile:
      s.start = SequenceStart::kInclusive;
      s.record = PositionRecord(args.position);
      break;
    case kOpSETfilekey:
      valueStart();
      s.thenRecordOrder = true;
      break;
    case kOpSETkey: break;
    case kOpSETkeyptr:
      if (args.pointer > 0) {
        s.recordThenKey = true;
        s.record = args.pointer;
      }
      break;
    case kOpSETkeykey: valueStart(); break;
    case kOpSETkeykeyptr: {
      valueStart();
      s.record = args.pointer > 0 ? args.pointer : 0;
      break;
    }
    case kOpRESETkey:
      s.start = SequenceStart::kInclusive;
      s.record = PositionRecord(args.position);
      s.form = args.position.size() > 4 ? args.position.substr(4) : std::string();
      break;
    default: break;
  }
  p.sequence = s;
  p.batch.Drop();
  return 0;
}

int32_t ReadNext(PgInstance& p, bool forward) {
  if (!p.sequence.active) return filesvc::kRecordNotAvailable;
  SettleValuePoint(p, forward);
  if (p.sequence.recordThenKey) {
    p.sequence.recordThenKey = false;
    const int64_t record = p.sequence.record;
    p.sequence.start = SequenceStart::kBoundary;
    const int32_t result = GetByNumber(p, record);
    if (result == 0) {
      const filesvc::DriverKeyEntry& key = *p.keys[static_cast<size_t>(p.sequence.key)];
      Advance(p, record,
              KeyForm(key, p.recordBuffer, p.collation, false, true).value_or(std::string()));
      return 0;
    }
    if (result != filesvc::kRecordNotFound) return result;
    // No such record: the key's last entry.
    return ReadNext(p, false);
  }
  for (;;) {
    const int32_t result = ReadOne(p, forward);
    if (result != -2) return result;
  }
}

int32_t Skip(PgInstance& p, int32_t count) {
  if (!p.sequence.active || count == 0) return 0;
  const bool forward = count > 0;
  SettleValuePoint(p, forward);
  const int64_t n = count < 0 ? -int64_t{count} : count;
  std::string select = Quote(kRecordColumn);
  if (p.sequence.key >= 0) {
    select += "," + Quote(p.layout->columns[p.layout->keyColumn[static_cast<size_t>(p.sequence.key)]].name);
  }
  Query q = Candidates(p, forward, static_cast<int>(std::min<int64_t>(n, INT_MAX)), select);
  PgResult r = p.connection->Exec("SELECT * FROM (" + q.sql + ") s OFFSET " +
                                      std::to_string(std::max<int64_t>(0, n - 1)) + " LIMIT 1",
                                  q.params);
  p.batch.Drop();
  if (!r.ok()) return p.connection->Fail(r);
  if (r.rows() == 0) {
    // Fewer records than asked: the sequence ends past the last one.
    Query tail = Candidates(p, forward, static_cast<int>(std::min<int64_t>(n, INT_MAX)), select);
    PgResult all = p.connection->Exec(tail.sql, tail.params);
    if (!all.ok()) return p.connection->Fail(all);
    if (all.rows() == 0) return 0;
    const int row = all.rows() - 1;
    Advance(p, all.integer(row, 0),
            p.sequence.key >= 0 && !all.null(row, 1) ? ByteaBytes(all.text(row, 1)) : std::string());
    return 0;
  }
  Advance(p, r.integer(0, 0),
          p.sequence.key >= 0 && !r.null(0, 1) ? ByteaBytes(r.text(0, 1)) : std::string());
  return 0;
}

int32_t AtBoundary(PgInstance& p, bool forward, int32_t* value) {
  *value = 1;
  if (!p.sequence.active) return 0;
  if (p.batch.Has() && p.batch.forward == forward &&
      p.batch.tableVersion == TableVersion(p.quoted)) {
    *value = 0;
    return 0;
  }
  Sequence saved = p.sequence;
  SettleValuePoint(p, forward);
  Query q = Candidates(p, forward, 1, Quote(kRecordColumn));
  p.sequence = saved;
  PgResult r = p.connection->Exec(q.sql, q.params);
  if (!r.ok()) return p.connection->Fail(r);
  *value = r.rows() == 0 ? 1 : 0;
  return 0;
}

}  // namespace kv::pgdriver
