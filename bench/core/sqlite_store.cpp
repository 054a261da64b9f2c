// The SQLite adapter: a WITHOUT ROWID table with a BLOB primary key.
#include "bench/core/sqlite_store.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "bench/core/people_records.h"

namespace kv::bench {
namespace {

class SqliteStore final : public KvStore {
 public:
  SqliteStore(const std::string& path, bool in_memory, const SqliteSettings& settings) {
    try {
      Setup(path, in_memory, settings);
    } catch (...) {
      // The destructor does not run after a throw here, so whatever Setup had opened is released
      // by hand.
      Close();
      throw;
    }
  }

  ~SqliteStore() override { Close(); }

  void InsertAll(std::span<const KvRecord> records, bool) override {
    Exec("BEGIN");
    for (const KvRecord& r : records) Insert(r);
    Exec("COMMIT");
  }

  size_t FindAll(std::span<const KvRecord> records) override {
    size_t found = 0;
    // One transaction keeps the read lock from the first lookup to the COMMIT instead of taking it
    // again for each key.
    Exec("BEGIN");
    for (const KvRecord& r : records) found += Find(r) ? 1 : 0;
    Exec("COMMIT");
    return found;
  }

  // Each INSERT outside BEGIN is a transaction of its own (autocommit).
  void InsertEachCommitted(std::span<const KvRecord> records) override {
    for (const KvRecord& r : records) Insert(r);
  }

 private:
  void Setup(const std::string& path, bool in_memory, const SqliteSettings& settings) {
    // A failed open normally still yields a handle, which Fail reads for its message and Close
    // then releases.
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail("open");
    if (!in_memory) {
      Exec("PRAGMA journal_mode=" + settings.journal_mode);
      Exec("PRAGMA synchronous=FULL");
    }
    // A negative cache_size counts KiB rather than pages: 65536 becomes -65536, which is 64 MiB.
    Exec("PRAGMA cache_size=-" + std::to_string(settings.cache_kib));
    Exec("CREATE TABLE kv(k BLOB PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID");
    // Preparing resolves table and column names, so the table must exist by now.
    insert_ = Prepare("INSERT INTO kv(k, v) VALUES(?1, ?2)");
    select_ = Prepare("SELECT v FROM kv WHERE k = ?1");
  }

  void Close() {
    // Statements go first, since sqlite3_close refuses a connection that still has some. Null
    // handles are accepted by all three calls, which covers a Setup that stopped halfway.
    sqlite3_finalize(insert_);
    sqlite3_finalize(select_);
    sqlite3_close(db_);
    insert_ = select_ = nullptr;
    db_ = nullptr;
  }

  void Insert(const KvRecord& r) {
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so the record's bytes must stay
    // in place through the step.
    sqlite3_bind_blob(insert_, 1, r.key().data(), static_cast<int>(r.key().size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert_, 2, r.value().data(), static_cast<int>(r.value().size()),
                      SQLITE_STATIC);
    const int rc = sqlite3_step(insert_);
    // The reset comes before the check so that the statement can be bound again even after a
    // failure. A duplicate key ends in Fail.
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE) Fail("insert");
  }

  bool Find(const KvRecord& r) {
    sqlite3_bind_blob(select_, 1, r.key().data(), static_cast<int>(r.key().size()), SQLITE_STATIC);
    const bool hit = sqlite3_step(select_) == SQLITE_ROW;
    if (hit) {
      const void* v = sqlite3_column_blob(select_, 0);
      const size_t n = static_cast<size_t>(sqlite3_column_bytes(select_, 0));
      // The column pointer is valid only until the reset below, so the value is copied out first.
      std::memcpy(value_, v, std::min(n, sizeof value_));
      benchmark::DoNotOptimize(value_);
    }
    sqlite3_reset(select_);
    return hit;
  }

  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) Fail(sql);
    return stmt;
  }

  void Exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }

  [[noreturn]] void Fail(const std::string& what) {
    // The message is copied into the exception, so it survives Close freeing the connection.
    throw std::runtime_error("sqlite " + what + ": " + sqlite3_errmsg(db_));
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  uint8_t value_[kPeopleValueLength] = {};
};

}  // namespace

std::unique_ptr<KvStore> MakeSqliteStore(Medium medium, const std::string& dir,
                                         const SqliteSettings& settings) {
  if (medium == Medium::kMemory) return std::make_unique<SqliteStore>(":memory:", true, settings);
  // The table is created unconditionally, so dir must not already hold a bench.db with a kv table.
  return std::make_unique<SqliteStore>(dir + "/bench.db", false, settings);
}

std::string SqliteDescription(const SqliteSettings& settings) {
  return std::string("SQLite ") + sqlite3_libversion() + "; WITHOUT ROWID table, BLOB primary key; " +
         "file: journal_mode=" + settings.journal_mode + ", synchronous=FULL, locking_mode=NORMAL; " +
         "cache_size=-" + std::to_string(settings.cache_kib) + " (KiB); memory: \":memory:\"";
}

}  // namespace kv::bench
