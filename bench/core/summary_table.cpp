// Collects the per-operation times and prints the closing comparison table.
#include "bench/core/summary_table.h"

#include <algorithm>
#include <cstdio>

namespace kv::bench {
namespace {

constexpr int kStores = 3;

std::string FormatTime(double seconds) {
  // An exact 0 is the value a cell starts with, so it means no measurement; the test has to come
  // before the unit ranges, which would print 0.0 ns.
  if (seconds == 0) return "-";
  if (seconds < 0) return "failed";
  char text[32];
  // The unit follows the size: 2.5e-7 gives 250.0 ns, 4.25e-5 gives 42.50 us, and 0.25 gives
  // 250.000 ms, as there is no larger unit.
  if (seconds < 1e-6) {
    snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
  } else if (seconds < 1e-3) {
    snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
  } else {
    snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
  }
  return text;
}

std::string FormatRatio(double engine, double other) {
  // Covers the two marker values, 0 and negative, on either side, so there is no division by zero
  // and no ratio from a failed run.
  if (engine <= 0 || other <= 0) return "-";
  char text[32];
  snprintf(text, sizeof text, "%.2f", engine / other);
  return text;
}

}  // namespace

const char* StoreName(Store store) {
  switch (store) {
    case Store::kEngine: return "engine";
    case Store::kSqlite: return "sqlite";
    case Store::kLmdb: return "lmdb";
  }
  return "?";
}

// Rows print in the order of their first mention here. A known row name reuses its index, which is
// how the stores come to share a line; declaring a benchmark again replaces its cell and drops its
// time.
void SummaryTable::Expect(const std::string& benchmark, const std::string& row, Store store,
                          double ops_per_iteration) {
  auto it = std::find(rows_.begin(), rows_.end(), row);
  const size_t index = static_cast<size_t>(it - rows_.begin());
  if (it == rows_.end()) rows_.push_back(row);
  cells_[benchmark] = Cell{index, store, ops_per_iteration, 0};
}

void SummaryTable::Record(const std::string& benchmark, double seconds_per_iteration) {
  auto it = cells_.find(benchmark);
  // Results of benchmarks that were not declared are ignored.
  if (it == cells_.end()) return;
  // The failure mark is stored as it is, not divided. Otherwise 0.5 s for 1000 operations becomes
  // 0.0005 s each.
  it->second.seconds_per_op =
      seconds_per_iteration < 0 ? -1 : seconds_per_iteration / it->second.ops;
}

void SummaryTable::Print(std::ostream& out) const {
  std::vector<std::vector<double>> times(rows_.size(), std::vector<double>(kStores, 0.0));
  for (const auto& [name, cell] : cells_) {
    // The enum value is the column, so the order of Store must match the headings below.
    times[cell.row][static_cast<size_t>(cell.store)] = cell.seconds_per_op;
  }
  size_t width = 9;
  for (const std::string& row : rows_) width = std::max(width, row.size());
  char line[512];
  snprintf(line, sizeof line, "%-*s %12s %12s %12s %13s %11s\n", static_cast<int>(width),
           "operation", "engine/op", "sqlite/op", "lmdb/op", "engine/sqlite", "engine/lmdb");
  out << line << std::string(width + 66, '-') << "\n";
  for (size_t r = 0; r < rows_.size(); ++r) {
    const std::vector<double>& t = times[r];
    if (t[0] == 0 && t[1] == 0 && t[2] == 0) continue;  // filtered out
    snprintf(line, sizeof line, "%-*s %12s %12s %12s %13s %11s\n", static_cast<int>(width),
             rows_[r].c_str(), FormatTime(t[0]).c_str(), FormatTime(t[1]).c_str(),
             FormatTime(t[2]).c_str(), FormatRatio(t[0], t[1]).c_str(),
             FormatRatio(t[0], t[2]).c_str());
    out << line;
  }
}

void SummaryReporter::ReportRuns(const std::vector<Run>& reports) {
  ConsoleReporter::ReportRuns(reports);
  for (const Run& run : reports) {
    const bool single = run.run_type == Run::RT_Iteration;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    // Other aggregates, such as the mean or the deviation, would overwrite the median, since
    // Record keeps the last value.
    if (!single && !median) continue;
    // The adjusted time is per iteration in the run's own unit, and the multiplier is units per
    // second: 250 ms / 1000 = 0.25 s.
    const double seconds =
        run.error_occurred ? -1
                           : run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    // The bare name, without the suffixes the library adds for repetitions and the like, so it
    // must equal the name given to Expect.
    table_->Record(run.run_name.function_name, seconds);
  }
}

}  // namespace kv::bench
