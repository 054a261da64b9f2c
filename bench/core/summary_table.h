// SummaryTable: the closing table of a run, one row per workload.
//
// Each benchmark is declared with the row it belongs to, the store it ran
// on and how many operations one iteration performs; the reporter fills in
// the measured wall-clock time. The table prints the time per operation for
// the engine, SQLite and LMDB and the ratios engine/SQLite and engine/LMDB:
// below 1 the engine is faster.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace kv::bench {

enum class Store { kEngine = 0, kSqlite = 1, kLmdb = 2 };

const char* StoreName(Store store);

class SummaryTable {
 public:
  void Expect(const std::string& benchmark, const std::string& row, Store store,
              double ops_per_iteration);
  // Seconds of one iteration; a negative value marks a failed case.
  void Record(const std::string& benchmark, double seconds_per_iteration);
  void Print(std::ostream& out) const;

 private:
  struct Cell {
    size_t row = 0;
    Store store = Store::kEngine;
    double ops = 1;
    double seconds_per_op = 0;  // 0: not run, < 0: failed
  };
  std::vector<std::string> rows_;
  std::map<std::string, Cell> cells_;
};

// The console reporter, which also hands every result to the table. With
// repetitions the median wins, as it comes after the single runs.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal.
  SummaryReporter(SummaryTable* table, bool colour)
      : ConsoleReporter(colour ? OO_Defaults : OO_Tabular), table_(table) {}
  void ReportRuns(const std::vector<Run>& reports) override;

 private:
  SummaryTable* table_;
};

}  // namespace kv::bench
