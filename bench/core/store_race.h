// StoreRace: one workload run on the three stores in turns.
//
// On a shared or virtual machine the speed of the processor and, far more,
// the latency of fdatasync drift within seconds. Run one store after the
// other, each would meet a different machine and the ratios would measure
// the drift. A race therefore runs its workload's iterations in rounds: in
// every round each store runs one timed iteration, and the store that goes
// first changes from round to round. Before the first round every store
// runs one untimed warm-up. The samples of a store are its round times.
//
// The race runs at the first request for a sample, so the benchmarks that
// report the three stores' samples share one run; a failure of any store
// fails all three.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/core/summary_table.h"

namespace kv::bench {

// One store's side of a workload.
class Trial {
 public:
  virtual ~Trial() = default;
  // Untimed; by default one iteration whose time is dropped.
  virtual void WarmUp() { Iterate(); }
  // One iteration; returns its timed part in seconds (setup and teardown of
  // the iteration are the trial's business and stay outside the time).
  virtual double Iterate() = 0;
};

using TrialMaker = std::function<std::unique_ptr<Trial>(Store store)>;

class StoreRace {
 public:
  static constexpr size_t kStores = 3;

  StoreRace(TrialMaker make, int rounds) : make_(std::move(make)), rounds_(rounds) {}

  int rounds() const { return rounds_; }
  // Seconds of `store`'s iteration in `round`. Throws std::runtime_error
  // when the race failed.
  double Sample(Store store, int round);

 private:
  void Run();

  TrialMaker make_;
  int rounds_;
  bool ran_ = false;
  std::string error_;  // what stopped the race, empty when it finished
  std::array<std::vector<double>, kStores> samples_;
};

}  // namespace kv::bench
