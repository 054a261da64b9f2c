#include "bench/people_store.h"

#include <stdexcept>

namespace kv::bench {

std::unique_ptr<PeopleStore> MakeStore(const std::string& name, const std::string& dir) {
  if (name == "engine") return MakeEngineStore(dir);
  if (name == "sqlite") return MakeSqliteStore(dir, false);
  if (name == "sqlite-wal") return MakeSqliteStore(dir, true);
  if (name == "lmdb") return MakeLmdbStore(dir);
  if (name == "postgres") return MakePostgresStore(dir);
  throw std::runtime_error("unknown store " + name);
}

}  // namespace kv::bench
