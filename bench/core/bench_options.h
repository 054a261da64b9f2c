// BenchOptions: the run's own command-line flags.
//
// Flags starting with --kv_ are taken out of argv before Google Benchmark
// reads the rest (--benchmark_filter, --benchmark_repetitions, ...):
//   --kv_records=N          records per load and lookup workload (100000)
//   --kv_commits=N          commits of the many-small-commits case (1000)
//   --kv_iterations=N       timed iterations of each load and lookup case (10)
//   --kv_dir=PATH           parent of the scratch directory ($TMPDIR or /tmp)
//   --kv_sqlite_journal=M   SQLite journal_mode of file stores: delete or wal
//   --kv_sqlite_cache_kib=N SQLite page cache in KiB (65536)
#pragma once

#include <cstddef>
#include <string>

#include "bench/core/sqlite_store.h"

namespace kv::bench {

struct BenchOptions {
  size_t records = 100000;
  size_t commits = 1000;
  int iterations = 10;
  std::string dir;
  SqliteSettings sqlite;
};

// Takes the --kv_ flags out of argv. False, with the reason in *error, on an
// unknown --kv_ flag or a bad value.
bool ParseOptions(int* argc, char** argv, BenchOptions* options, std::string* error);

}  // namespace kv::bench
