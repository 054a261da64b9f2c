// BenchReport: the figures of one run and how they are printed.
//
// One row per workload with each store's figure (operations per second, or
// bytes and KiB for the size and memory rows) and the engine's ratio to each
// other store; a ratio above 1 means the engine is faster, except on the
// size and memory rows, where below 1 means the engine is smaller. The text
// form is an aligned table followed by the engine's page cache hits and
// misses and its memory growth per workload; the JSON form carries the same
// figures.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bench/people_rows.h"
#include "bench/people_store.h"

namespace kv::bench {

bool PostgresBenchAvailable();  // people_store.h

// The stores of a run; "postgres" when KELVARDO_DATABASE names a server that
// answers.
inline const std::vector<std::string>& StoreNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {"engine", "sqlite", "sqlite-wal", "lmdb", "lmdb-txn"};
    if (PostgresBenchAvailable()) n.push_back("postgres");
    return n;
  }();
  return names;
}

struct ReportRow {
  std::string workload;
  std::string unit;  // "ops/s", "bytes" or "KiB"
  std::map<std::string, double> values;
  std::map<std::string, std::string> errors;
  std::optional<CacheCounts> engine_cache;  // the engine's page cache over the workload
  double engine_peak_kib = 0;               // the engine's resident memory growth in it

  std::optional<double> Ratio(const std::string& other) const;
};

struct BenchReport {
  WorkloadSizes sizes;
  std::string dir;
  double flush_seconds = 0;  // one fdatasync
  size_t cache_bytes = 0;    // every store's page cache budget
  std::vector<ReportRow> rows;

  // The engine's physical limit for durable single additions: one commit is
  // four flushes.
  double PhysicalLimit() const { return flush_seconds > 0 ? 1.0 / (4 * flush_seconds) : 0; }
  bool AllOk() const;

  void PrintText(std::ostream& out) const;
  void PrintJson(std::ostream& out) const;
};

}  // namespace kv::bench
