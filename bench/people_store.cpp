/*
 * Maps a store's name to the factory and flags that make it. Cache settings go to the engine and
 * SQLite stores, while the LMDB and PostgreSQL ones are made from the directory alone; an unknown
 * name throws.
 */
#include "bench/people_store.h"

#include <stdexcept>

namespace kv::bench {

std::unique_ptr<PeopleStore> MakeStore(const std::string& name, const std::string& dir,
                                       const StoreSettings& settings) {
  if (name == "engine") return MakeEngineStore(dir, settings);
  if (name == "sqlite") return MakeSqliteStore(dir, false, settings);
  if (name == "sqlite-wal") return MakeSqliteStore(dir, true, settings);
  if (name == "lmdb") return MakeLmdbStore(dir, false);
  if (name == "lmdb-txn") return MakeLmdbStore(dir, true);
  if (name == "postgres") return MakePostgresStore(dir);
  throw std::runtime_error("unknown store " + name);
}

bool StoreRunsReadsOnly(const std::string& name) { return name == "lmdb-txn"; }

}  // namespace kv::bench
