// PeopleStore: one store (the engine, SQLite or LMDB) under the workloads.
//
// Each method is a whole workload and returns how many operations it did, so
// the loop over rows runs inside the store and nothing sits between two
// operations. The store's files live in one directory given to Make; a
// workload process opens them afresh, so the state between workloads is what
// is on disk. Every write workload returns only once its data is durable by
// the store's own flushing. Failures throw std::runtime_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "bench/people_rows.h"

namespace kv::bench {

// Variants of one workload for one store.
enum class Variant {
  kDefault,
  kStream,     // engine bulk load through STREAM ... FLUSH
  kDenyWrite,  // engine reads with the file opened deny write
  kEachCommitted,
  kOneTransaction,
};

// What every store of a run gets alike: the memory for its page cache.
struct StoreSettings {
  size_t cache_bytes = size_t{64} << 20;
};

// A store's page cache over one workload: pages found in memory and pages
// read from the file.
struct CacheCounts {
  uint64_t hits = 0;
  uint64_t misses = 0;
};

class PeopleStore {
 public:
  virtual ~PeopleStore() = default;

  // The page cache counts of what the store did since it was made, when the
  // store reports them (the engine does).
  virtual std::optional<CacheCounts> CacheCounters() const { return std::nullopt; }

  // Creates the store's tables and indexes, empty, and loads every row in
  // one transaction.
  virtual size_t BulkLoad(std::span<const PeopleRow> rows, Variant variant) = 0;
  // Adds each row in a transaction of its own, durable before the next.
  virtual size_t AddEach(std::span<const PeopleRow> rows) = 0;
  // Reads each number through the unique key; throws when one is missing.
  virtual size_t ReadByNumber(std::span<const int32_t> numbers, Variant variant) = 0;
  // Reads every record in the order of the name index.
  virtual size_t ScanByName() = 0;
  // Gives each row's number its new names (the name index entries move).
  virtual size_t UpdateNames(std::span<const PeopleRow> rows, Variant variant) = 0;
  // Deletes each number, all in one transaction.
  virtual size_t DeleteAll(std::span<const int32_t> numbers) = 0;
};

std::unique_ptr<PeopleStore> MakeEngineStore(const std::string& dir, const StoreSettings& settings);
// `wal`: WAL with synchronous NORMAL; otherwise the rollback journal with
// synchronous FULL.
std::unique_ptr<PeopleStore> MakeSqliteStore(const std::string& dir, bool wal, const StoreSettings& settings);
// `read_txn_per_read`: every read by key in a read transaction of its own
// (as every engine and SQLite read pays its locking); otherwise one read
// transaction for a whole workload.
std::unique_ptr<PeopleStore> MakeLmdbStore(const std::string& dir, bool read_txn_per_read);
// The PostgreSQL driver on the server KELVARDO_DATABASE names; the store is
// offered only when that server answers.
std::unique_ptr<PeopleStore> MakePostgresStore(const std::string& dir);
bool PostgresBenchAvailable();

// The stores by name: "engine", "sqlite" (rollback journal, synchronous
// FULL), "sqlite-wal" (WAL, synchronous NORMAL), "lmdb" and "lmdb-txn" (the
// same files, a read transaction per read; reads only), and "postgres".
std::unique_ptr<PeopleStore> MakeStore(const std::string& name, const std::string& dir,
                                       const StoreSettings& settings);
// Whether the store runs workloads of this kind: "lmdb-txn" runs only the
// reads by key, on the files "lmdb" made.
bool StoreRunsReadsOnly(const std::string& name);

}  // namespace kv::bench
