// SqliteStore: the same workloads on SQLite.
//
// One table `kv(k BLOB PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID`, so the
// records live in one B-tree ordered by the key bytes, as in the engine.
// Writes use one prepared INSERT, lookups one prepared SELECT, both binding
// the data set's bytes in place. A file store uses synchronous=FULL (fsync
// before and after the journal or WAL is used, the same durability as the
// engine's flushed commit) and a page cache large enough for the whole data
// set, as the engine keeps every changed page in memory until its commit.
#pragma once

#include <memory>
#include <string>

#include "bench/core/kv_store.h"

namespace kv::bench {

struct SqliteSettings {
  std::string journal_mode = "DELETE";  // or "WAL"
  int cache_kib = 65536;                // PRAGMA cache_size = -cache_kib
};

// `dir` is ignored for a memory store (":memory:").
std::unique_ptr<KvStore> MakeSqliteStore(Medium medium, const std::string& dir,
                                         const SqliteSettings& settings);

// Version and pragmas, for the report.
std::string SqliteDescription(const SqliteSettings& settings);

}  // namespace kv::bench
