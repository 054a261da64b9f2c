// kv_bench: the Velmarix engine, SQLite and LMDB side by side on the same
// record-level workloads, in one run on one machine.
//
// Every workload runs on every store in turn, each in a process of its own
// (cell_runner.h), on files in one fresh directory; the report gives the
// operations per second of each store and the engine's ratios to the others,
// then the file size after the bulk load and each store's peak resident
// memory. Exit status: 0, 1 when a store failed a workload, 2 on bad usage.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_report.h"
#include "bench/cell_runner.h"
#include "bench/flush_latency.h"
#include "bench/workloads.h"

namespace kv::bench {

namespace {

namespace fs = std::filesystem;

struct Options {
  size_t records = 200000;
  size_t durable = 0;
  size_t cache_kib = 65536;
  std::string dir;
  bool json = false;
  bool keep = false;
  bool quiet = false;
  std::vector<std::string> stores = StoreNames();
};

// A fresh directory for the run's files inside `parent`.
std::string MakeRunDir(const std::string& parent) {
  fs::create_directories(parent);
  std::string pattern = (fs::path(parent) / "kv_bench.XXXXXX").string();
  // mkdtemp replaces the six X in place and creates the directory, so pattern must be a writable
  // string and holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a directory in " + parent);
  return fs::absolute(pattern).string();
}

// Adds up the regular files directly in the directory, without descending. A missing directory
// counts as 0, since the iterator made with an error code is then empty.
uintmax_t DirectoryBytes(const std::string& dir) {
  uintmax_t total = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file(ec)) total += entry.file_size(ec);
  return total;
}

// "lmdb-txn" reads the files "lmdb" made.
std::string StoreDir(const std::string& run, const std::string& store, const Workload& w) {
  // For a run directory /r, lmdb-txn gives /r/lmdb, and the engine's kStream load gives
  // /r/engine-stream, apart from the files of its default load.
  const std::string files = StoreRunsReadsOnly(store) ? "lmdb" : store;
  return run + "/" + files + (w.variant == Variant::kStream ? "-stream" : "");
}

ReportRow NamedRow(const std::string& workload, const std::string& unit) {
  ReportRow row;
  row.workload = workload;
  row.unit = unit;
  return row;
}

// Runs each workload on the chosen stores before going on to the next. Cells of a store share a
// directory, so a workload finds the files as the earlier ones left them, and the order of
// Workloads() matters. Each workload adds exactly one row, which keeps row and workload indexes
// equal.
BenchReport Run(const Options& options, const std::string& run) {
  BenchReport report;
  report.sizes = WorkloadSizes::For(options.records, options.durable);
  report.dir = run;
  report.flush_seconds = MeasureFlushLatency(run, 200);
  report.cache_bytes = options.cache_kib * 1024;
  StoreSettings settings;
  settings.cache_bytes = report.cache_bytes;
  const std::vector<Workload>& workloads = Workloads();
  ReportRow size_row = NamedRow("file size after bulk load", "bytes");
  ReportRow memory_row = NamedRow("peak resident memory", "KiB");
  for (size_t i = 0; i < workloads.size(); ++i) {
    const Workload& w = workloads[i];
    ReportRow row = NamedRow(w.label, "ops/s");
    for (const std::string& store : options.stores) {
      // varies is the index of the earlier workload whose row this one falls back on. Stores other
      // than the engine do not run the workload but repeat that row's figure; if it has none,
      // because the store failed there, the cell stays empty. The index must be below i, as later
      // rows do not exist yet.
      if (w.varies >= 0 && store != "engine") {
        const ReportRow& base = report.rows[static_cast<size_t>(w.varies)];
        if (base.values.count(store) != 0) row.values[store] = base.values.at(store);
        continue;
      }
      if (StoreRunsReadsOnly(store) && w.action != Action::kRead) continue;
      if (!options.quiet) std::cerr << "kv_bench: " << w.label << " on " << store << "\n";
      const CellResult r = RunCell(w, store, StoreDir(run, store, w), report.sizes, settings);
      if (!r.ok) {
        // A failure is kept in the row and the other stores go on; the cell adds nothing to the
        // size and memory rows.
        row.errors[store] = r.error;
        continue;
      }
      row.values[store] = r.per_second();
      // Growth over the process's baseline, never below 0: a peak of 90000 KiB over a baseline of
      // 12000 counts as 78000.
      const double growth = static_cast<double>(std::max(0L, r.peak_kib - r.baseline_kib));
      if (store == "engine") {
        row.engine_cache = r.cache;
        row.engine_peak_kib = growth;
      }
      double& peak = memory_row.values[store];
      peak = std::max(peak, growth);
      // The size is taken after the first workload, before later ones change the files.
      if (i == 0) size_row.values[store] = static_cast<double>(DirectoryBytes(StoreDir(run, store, w)));
    }
    report.rows.push_back(row);
  }
  report.rows.push_back(size_row);
  report.rows.push_back(memory_row);
  return report;
}

}  // namespace

int Main(int argc, char** argv) {
  Options options;
  CLI::App app{
      "kv_bench: the Velmarix engine, SQLite (rollback journal with synchronous=FULL, and WAL with "
      "synchronous=NORMAL; INTEGER PRIMARY KEY, cache_size the run's budget) and LMDB (reads in one read "
      "transaction, and lmdb-txn: one read transaction per read) on the same People workloads, side by side "
      "in one run."};
  app.add_option("--records", options.records, "records of the bulk load; the other workloads scale with it")
      ->check(CLI::Range(size_t{10}, size_t{50000000}))
      ->capture_default_str();
  app.add_option("--durable", options.durable,
                 "operations of the workloads that commit each one (default 2000, scaled with --records)");
  app.add_option("--cache-kib", options.cache_kib,
                 "page cache budget of every store in KiB: the engine's process budget and SQLite's cache_size")
      ->check(CLI::Range(size_t{256}, size_t{1} << 30))
      ->capture_default_str();
  app.add_option("--dir", options.dir,
                 "parent of the run's fresh directory (default: the current directory; use a real disk, not tmpfs)");
  app.add_option("--stores", options.stores, "the stores to run (default: all)")
      ->check(CLI::IsMember(StoreNames()))
      ->delimiter(',');
  app.add_flag("--json", options.json, "print the report as JSON");
  app.add_flag("--keep", options.keep, "keep the run's files");
  app.add_flag("--quiet", options.quiet, "no progress lines on standard error");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 throws for --help too: exit prints the text and returns 0 for it. Its other codes are
    // all mapped to 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  const std::string run = MakeRunDir(options.dir.empty() ? "." : options.dir);
  const BenchReport report = Run(options, run);
  if (options.json) {
    report.PrintJson(std::cout);
  } else {
    report.PrintText(std::cout);
  }
  if (!options.keep) {
    // With an error code a failed removal does not throw, so it cannot change the exit status.
    std::error_code ec;
    fs::remove_all(run, ec);
  }
  return report.AllOk() ? 0 : 1;
}

}  // namespace kv::bench

int main(int argc, char** argv) {
  // Exceptions from outside the reported cells, such as a run directory that cannot be made, end
  // with status 2.
  try {
    return kv::bench::Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "kv_bench: " << e.what() << "\n";
    return 2;
  }
}
