// Interleaved rounds of one workload on the three stores.
#include "bench/core/store_race.h"

#include <exception>
#include <stdexcept>

namespace kv::bench {

// The constructor only stores its arguments, so a race that is never sampled costs nothing.
double StoreRace::Sample(Store store, int round) {
  if (!ran_) {
    // Set before Run, so a race that throws is not started again; later calls throw the kept
    // message.
    ran_ = true;
    try {
      Run();
    } catch (const std::exception& e) {
      error_ = e.what();
    }
  }
  if (!error_.empty()) throw std::runtime_error(error_);
  const std::vector<double>& samples = samples_[static_cast<size_t>(store)];
  return samples.at(static_cast<size_t>(round));
}

void StoreRace::Run() {
  std::array<std::unique_ptr<Trial>, kStores> trials;
  for (size_t s = 0; s < kStores; ++s) {
    trials[s] = make_(static_cast<Store>(s));
    trials[s]->WarmUp();
  }
  for (int round = 0; round < rounds_; ++round) {
    for (size_t turn = 0; turn < kStores; ++turn) {
      // Round 0 runs stores 0, 1, 2, round 1 runs 1, 2, 0, round 2 runs 2, 0, 1.
      const size_t s = (static_cast<size_t>(round) + turn) % kStores;
      samples_[s].push_back(trials[s]->Iterate());
    }
  }
}

}  // namespace kv::bench
