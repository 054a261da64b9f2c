// LmdbStore: the same workloads on LMDB.
//
// One unnamed database in an environment of its own. A file store uses the
// default flags, so every write transaction's commit flushes (fdatasync) the
// data pages and then the meta page. LMDB has no memory-only mode; the
// memory store is an environment on tmpfs (/dev/shm) opened with MDB_NOSYNC,
// which keeps the disk out as the other two memory stores do. Ascending
// loads use MDB_APPEND, LMDB's own append path, as the engine uses its
// CursorInsert.
#pragma once

#include <memory>
#include <string>

#include "bench/core/kv_store.h"

namespace kv::bench {

// `dir` is the environment directory of a file store; a memory store makes
// its own under /dev/shm (or inside `dir` when there is no /dev/shm).
std::unique_ptr<KvStore> MakeLmdbStore(Medium medium, const std::string& dir);

// Version and flags, for the report.
std::string LmdbDescription();

}  // namespace kv::bench
