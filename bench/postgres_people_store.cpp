// The PostgreSQL driver under the workloads, through the runtime's file
// operations exactly as a program uses it: the demo's People declaration
// with its number key made unique, as the table kv_bench_people of the
// server KELVARDO_DATABASE names; every operation outside a transaction is
// one statement the server commits (durable as the server's own settings
// make it), transactions are one server transaction. The store exists only
// when a server is reachable (PostgresBenchAvailable).
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/people_store.h"
#include "bench/runtime_people_store.h"
#include "pgdriver/pg_connection.h"
#include "pgdriver/postgres_driver.h"

namespace kv::bench {

std::unique_ptr<PeopleStore> MakePostgresStore(const std::string&) {
  return std::make_unique<RuntimePeopleStore>(pgdriver::PostgresDriverEntry, "kv_bench_people");
}

bool PostgresBenchAvailable() {
  const char* conninfo = std::getenv(pgdriver::kDatabaseVariable);
  if (conninfo == nullptr || *conninfo == '\0') return false;
  pgdriver::PgConnection probe(conninfo);
  return probe.Ready() == 0;
}

}  // namespace kv::bench
