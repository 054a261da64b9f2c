// kv_core_bench: the engine's storage core side by side with SQLite and LMDB.
//
// Runs the page codec micro-benchmarks and the store workloads in one
// process on one machine, then prints the run's settings and a table of
// times per operation with the engine/SQLite and engine/LMDB ratios.
// Google Benchmark's flags pass through; the run's own are in
// bench_options.h.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <exception>
#include <iostream>

#include "bench/core/bench_options.h"
#include "bench/core/page_codec_bench.h"
#include "bench/core/people_records.h"
#include "bench/core/run_report.h"
#include "bench/core/scratch_dir.h"
#include "bench/core/store_bench.h"
#include "bench/core/summary_table.h"

namespace kv::bench {
namespace {

int Run(int argc, char** argv) {
  BenchOptions options;
  std::string error;
  if (!ParseOptions(&argc, argv, &options, &error)) {
    std::cerr << "kv_core_bench: " << error << " (see bench/core/bench_options.h)\n";
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  const PeopleRecords data(options.records);
  ScratchDir scratch(options.dir);
  SummaryTable table;
  RegisterPageCodecBenchmarks(data, &table);
  RegisterStoreBenchmarks(data, &scratch, options, &table);

  SummaryReporter reporter(&table, isatty(STDOUT_FILENO) != 0);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRunSettings(std::cout, options, data, scratch.path());
  table.Print(std::cout);
  benchmark::Shutdown();
  return 0;
}

}  // namespace
}  // namespace kv::bench

int main(int argc, char** argv) {
  try {
    return kv::bench::Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "kv_core_bench: " << e.what() << "\n";
    return 1;
  }
}
