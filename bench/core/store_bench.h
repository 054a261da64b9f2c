// The side-by-side workloads: the same records loaded, looked up and
// committed one by one on the engine, SQLite and LMDB, in memory and in
// files.
#pragma once

#include "bench/core/bench_options.h"
#include "bench/core/people_records.h"
#include "bench/core/scratch_dir.h"
#include "bench/core/summary_table.h"

namespace kv::bench {

// `data` and `scratch` must outlive the run.
void RegisterStoreBenchmarks(const PeopleRecords& data, ScratchDir* scratch,
                             const BenchOptions& options, SummaryTable* table);

}  // namespace kv::bench
