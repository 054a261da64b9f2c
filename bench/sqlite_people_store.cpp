// SQLite under the workloads, as a competent user sets it up: one table with
// the People columns and the number as INTEGER PRIMARY KEY (the rowid, so a
// read by number is one B-tree search), an index on the two names COLLATE
// NOCASE, prepared statements, a page cache of the run's cache budget, and
// either the rollback journal with synchronous=FULL (each commit as durable
// as the engine's) or WAL with synchronous=NORMAL.
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "bench/people_store.h"

namespace kv::bench {

namespace {

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, int32_t v) {
    sqlite3_bind_int(stmt_, i, v);
    return *this;
  }
  Statement& Bind(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    return *this;
  }
  // Steps once; true while there is a row.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
    return false;
  }
  void Reset() { sqlite3_reset(stmt_); }
  // Runs to the end and resets.
  void Run() {
    while (Step()) {
    }
    Reset();
  }
  int Length(int column) const { return sqlite3_column_bytes(stmt_, column); }
  const unsigned char* Text(int column) const { return sqlite3_column_text(stmt_, column); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqlitePeopleStore final : public PeopleStore {
 public:
  SqlitePeopleStore(const std::string& dir, bool wal, const StoreSettings& settings) {
    const std::string path = dir + "/people.db";
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("sqlite open " + path);
    Exec(wal ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
             : "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
    // A negative cache_size is in KiB.
    const std::string cache = "PRAGMA cache_size=-" + std::to_string(settings.cache_bytes / 1024) + ";";
    Exec(cache.c_str());
  }
  ~SqlitePeopleStore() override { sqlite3_close(db_); }

  size_t BulkLoad(std::span<const PeopleRow> rows, Variant) override {
    Exec("CREATE TABLE people(number INTEGER PRIMARY KEY, surname TEXT, given TEXT, state TEXT);"
         "CREATE INDEX people_names ON people(surname COLLATE NOCASE, given COLLATE NOCASE);");
    Statement insert(db_, kInsert);
    Exec("BEGIN");
    for (const PeopleRow& row : rows) Insert(insert, row);
    Exec("COMMIT");
    return rows.size();
  }

  size_t AddEach(std::span<const PeopleRow> rows) override {
    Statement insert(db_, kInsert);
    for (const PeopleRow& row : rows) Insert(insert, row);
    return rows.size();
  }

  size_t ReadByNumber(std::span<const int32_t> numbers, Variant) override {
    // Each read is a statement of its own (autocommit), as each engine read is
    // an operation of its own: both take and drop the file's shared lock and
    // check for another process's commit every time.
    Statement select(db_, "SELECT surname, given, state FROM people WHERE number = ?");
    for (const int32_t n : numbers) {
      select.Bind(1, n);
      if (!select.Step()) throw std::runtime_error("sqlite: missing number " + std::to_string(n));
      Consume(select, 3);
      select.Reset();
    }
    return numbers.size();
  }

  size_t ScanByName() override {
    Statement scan(db_,
                   "SELECT number, surname, given, state FROM people "
                   "ORDER BY surname COLLATE NOCASE, given COLLATE NOCASE");
    size_t count = 0;
    while (scan.Step()) {
      Consume(scan, 4);
      ++count;
    }
    return count;
  }

  size_t UpdateNames(std::span<const PeopleRow> rows, Variant variant) override {
    Statement update(db_, "UPDATE people SET surname = ?, given = ? WHERE number = ?");
    const bool one = variant == Variant::kOneTransaction;
    if (one) Exec("BEGIN");
    for (const PeopleRow& row : rows) update.Bind(1, row.surname).Bind(2, row.given).Bind(3, row.number).Run();
    if (one) Exec("COMMIT");
    return rows.size();
  }

  size_t DeleteAll(std::span<const int32_t> numbers) override {
    Statement del(db_, "DELETE FROM people WHERE number = ?");
    Exec("BEGIN");
    for (const int32_t n : numbers) del.Bind(1, n).Run();
    Exec("COMMIT");
    return numbers.size();
  }

 private:
  static constexpr const char* kInsert =
      "INSERT INTO people(number, surname, given, state) VALUES (?, ?, ?, ?)";

  void Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message != nullptr ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error("sqlite: " + text);
    }
  }

  static void Insert(Statement& insert, const PeopleRow& row) {
    insert.Bind(1, row.number).Bind(2, row.surname).Bind(3, row.given).Bind(4, row.state).Run();
  }

  // Touches every column the way a program copying the row out would.
  void Consume(const Statement& s, int columns) {
    for (int c = 0; c < columns; ++c) {
      const unsigned char* text = s.Text(c);
      sink_ += static_cast<size_t>(s.Length(c)) + (text != nullptr ? text[0] : 0);
    }
  }

  sqlite3* db_ = nullptr;
  size_t sink_ = 0;
};

}  // namespace

std::unique_ptr<PeopleStore> MakeSqliteStore(const std::string& dir, bool wal,
                                             const StoreSettings& settings) {
  return std::make_unique<SqlitePeopleStore>(dir, wal, settings);
}

}  // namespace kv::bench
