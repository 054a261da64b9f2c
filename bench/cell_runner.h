// CellRunner: runs one workload on one store in a process of its own.
//
// A fresh process per cell means every store starts from what is on disk,
// with a cold process cache, and its resident memory is its own: the child
// generates the data, notes its resident high-water mark, runs and times the
// workload, and reports operations, seconds, the high-water mark after the
// run and the store's page cache counts back through a pipe. A store that fails reports the error instead;
// a child that dies is reported as such.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "bench/people_rows.h"
#include "bench/people_store.h"
#include "bench/workloads.h"

namespace kv::bench {

struct CellResult {
  bool ok = false;
  std::string error;
  size_t operations = 0;
  double seconds = 0;
  long baseline_kib = 0;  // resident high-water mark before the workload
  long peak_kib = 0;      // and after it
  std::optional<CacheCounts> cache;  // the store's page cache, when it reports one

  double per_second() const { return seconds > 0 ? static_cast<double>(operations) / seconds : 0; }
};

CellResult RunCell(const Workload& workload, const std::string& store, const std::string& dir,
                   const WorkloadSizes& sizes, const StoreSettings& settings);

}  // namespace kv::bench
