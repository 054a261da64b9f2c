// Registers the side-by-side workloads: load ascending, load random and
// random lookups (memory and file), and many small durable commits (file).
// Each workload is one StoreRace; its three benchmarks (one per store)
// report the race's round times as manual times, so the console shows the
// same figures as the closing table.
#include "bench/core/store_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "bench/core/engine_store.h"
#include "bench/core/kv_store.h"
#include "bench/core/lmdb_store.h"
#include "bench/core/sqlite_store.h"
#include "bench/core/store_race.h"
#include "bench/core/store_trials.h"

namespace kv::bench {
namespace {

// Rounds of the commit case; each commits options.commits / kCommitRounds.
constexpr int kCommitRounds = 10;

// Also the order in which each race's benchmarks are registered.
constexpr Store kStores[] = {Store::kEngine, Store::kSqlite, Store::kLmdb};

// One row of the comparison before it is tied to a store. `rounds` sets both the length of the
// race and the iteration count of its benchmarks, and `ops_per_round` is the number of operations
// that one round's time covers.
struct Workload {
  const char* name;
  std::string row;
  double ops_per_round;
  int rounds;
  TrialMaker trial;
};

// Gives the three factories one signature. SQLite's also needs settings, which the lambda captures
// by copy so that it does not depend on the caller's reference.
StoreMaker MakerFor(Store store, const SqliteSettings& sqlite) {
  switch (store) {
    case Store::kEngine: return MakeEngineStore;
    case Store::kSqlite:
      return [sqlite](Medium m, const std::string& dir) { return MakeSqliteStore(m, dir, sqlite); };
    case Store::kLmdb: return MakeLmdbStore;
  }
  // Reached only by a value outside the enumerators; it gives every path a return.
  return MakeEngineStore;
}

// For example, insert_random on a file gives "insert_random/file/" followed by the store's name.
std::string Name(const char* workload, Medium medium, Store store) {
  return std::string(workload) + (medium == Medium::kMemory ? "/memory/" : "/file/") +
         StoreName(store);
}

// The benchmark of one store's side of a race.
void ReportRounds(benchmark::State& state, StoreRace* race, Store store, double ops) {
  // Iteration i asks the race for round i, counting from 0 on each call of this function.
  int round = 0;
  try {
    for (auto _ : state) state.SetIterationTime(race->Sample(store, round++));
  } catch (const std::exception& e) {
    // An exception from a round marks only this benchmark as failed, and the run goes on to the
    // next.
    state.SkipWithError(e.what());
  }
  // With 5 iterations of 1000 operations this reports 5000 items.
  state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * ops));
}

void RegisterRace(const Workload& w, Medium medium, SummaryTable* table) {
  // The benchmarks run long after this function returns, so their lambdas share ownership of the
  // one race.
  auto race = std::make_shared<StoreRace>(w.trial, w.rounds);
  for (Store store : kStores) {
    const std::string name = Name(w.name, medium, store);
    const double ops = w.ops_per_round;
    benchmark::RegisterBenchmark(name.c_str(), [race, store, ops](benchmark::State& s) {
      ReportRounds(s, race.get(), store, ops);
    })
        ->Iterations(w.rounds)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    table->Expect(name, w.row, store, ops);
  }
}

// Binds a trial factory to the stores' makers and the setting.
template <typename F>
TrialMaker Trials(const SqliteSettings& sqlite, F make_trial) {
  // Settings and factory are captured by value, since the result outlives this call; the store is
  // chosen only when the maker is invoked.
  return [sqlite, make_trial](Store store) { return make_trial(MakerFor(store, sqlite), store); };
}

std::vector<Workload> Workloads(TrialSetting where, const BenchOptions& o) {
  // All three workloads count the whole data set as one round's operations.
  const auto n = static_cast<double>(where.data->size());
  const std::string count = std::to_string(where.data->size());
  const bool memory = where.medium == Medium::kMemory;
  const std::string load_suffix = memory ? ", memory" : ", file + 1 commit";
  return {
      {"insert_ascending", "insert " + count + " ascending (CursorInsert)" + load_suffix, n,
       o.iterations,
       Trials(o.sqlite, [where](StoreMaker m, Store s) { return MakeLoadTrial(m, s, where, true); })},
      {"insert_random", "insert " + count + " random (Insert)" + load_suffix, n, o.iterations,
       Trials(o.sqlite, [where](StoreMaker m, Store s) { return MakeLoadTrial(m, s, where, false); })},
      {"find_random", "find " + count + " random (FindExact)" + (memory ? ", memory" : ", file"), n,
       o.iterations,
       Trials(o.sqlite, [where](StoreMaker m, Store s) { return MakeFindTrial(m, s, where); })},
  };
}

Workload CommitWorkload(TrialSetting where, const BenchOptions& o) {
  // With 1234 commits and enough records a slice is 123, and the row says 1230 inserts because the
  // remainder is dropped. With 5 commits the division gives 0, which is raised to 1, so the row
  // says 10.
  const size_t slice = std::max<size_t>(1, std::min(o.commits, where.data->size()) / kCommitRounds);
  return {"commit_each",
          std::to_string(slice * kCommitRounds) + " inserts, one durable commit each, file",
          static_cast<double>(slice), kCommitRounds,
          Trials(o.sqlite, [where, slice](StoreMaker m, Store s) {
            return MakeCommitTrial(m, s, where, slice);
          })};
}

}  // namespace

// The trial makers hold pointers to the data and the scratch directory, so both must stay alive
// until the benchmarks have run.
void RegisterStoreBenchmarks(const PeopleRecords& data, ScratchDir* scratch,
                             const BenchOptions& options, SummaryTable* table) {
  // Three workloads on two media make six races; the commit case below is the seventh, for 21
  // benchmarks in all.
  for (Medium medium : {Medium::kMemory, Medium::kFile}) {
    const TrialSetting where{&data, scratch, medium};
    for (const Workload& w : Workloads(where, options)) RegisterRace(w, medium, table);
  }
  // Commits are raced on files only, because a memory store has no flush to measure.
  const TrialSetting file{&data, scratch, Medium::kFile};
  RegisterRace(CommitWorkload(file, options), Medium::kFile, table);
}

}  // namespace kv::bench
