// Load, lookup and many-small-commits trials on any KvStore.
#include "bench/core/store_trials.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <stdexcept>

namespace kv::bench {
namespace {

// An upper bound: with fewer records than this the warm-up commits what there is.
constexpr size_t kWarmUpCommits = 50;

// A store in a fresh directory, removed with the store.
class FreshStore {
 public:
  FreshStore(const StoreMaker& make, Store store, const TrialSetting& where)
      : dir_(where.scratch->Fresh(StoreName(store))) {
    store_ = make(where.medium, dir_);
  }
  ~FreshStore() {
    // The store must go before its directory. Left to the member destructors, it would be closed
    // only after this body, with its files already removed.
    store_.reset();
    ScratchDir::Remove(dir_);
  }
  FreshStore(const FreshStore&) = delete;
  FreshStore& operator=(const FreshStore&) = delete;

  KvStore* operator->() const { return store_.get(); }

 private:
  std::string dir_;
  std::unique_ptr<KvStore> store_;
};

template <typename F>
double Seconds(F&& work) {
  // The steady clock does not jump when the system time is set, so a difference of two readings is
  // a true duration.
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class LoadTrial final : public Trial {
 public:
  LoadTrial(StoreMaker make, Store store, TrialSetting where, bool ascending)
      : make_(std::move(make)), store_(store), where_(where), ascending_(ascending) {}

  double Iterate() override {
    const std::vector<KvRecord>& records =
        ascending_ ? where_.data->ascending() : where_.data->shuffled();
    // Built before the timer starts and destroyed after the result is computed, so neither end of
    // its life is measured.
    FreshStore fresh(make_, store_, where_);
    // The flag must match the list chosen above: it tells the store whether the records arrive in
    // key order.
    return Seconds([&] { fresh->InsertAll(records, ascending_); });
  }

 private:
  StoreMaker make_;
  Store store_;
  TrialSetting where_;
  bool ascending_;
};

class FindTrial final : public Trial {
 public:
  FindTrial(const StoreMaker& make, Store store, TrialSetting where)
      : where_(where), fresh_(make, store, where) {
    // Done once in the constructor, so the warm-up and the timed iterations all read the same
    // loaded store.
    fresh_->InsertAll(where.data->shuffled(), false);
  }

  double Iterate() override {
    const std::vector<KvRecord>& probes = where_.data->probes();
    size_t found = 0;
    const double seconds = Seconds([&] { found = fresh_->FindAll(probes); });
    // Checked outside the timed part. A lookup that misses may be quicker than a hit, so an
    // incomplete result must end the race and not count as a time.
    if (found != probes.size()) throw std::runtime_error("a key was not found");
    return seconds;
  }

 private:
  TrialSetting where_;
  FreshStore fresh_;
};

class CommitTrial final : public Trial {
 public:
  CommitTrial(const StoreMaker& make, Store store, TrialSetting where, size_t slice)
      : make_(make), store_(store), where_(where), slice_(slice), fresh_(make, store, where) {}

  void WarmUp() override {
    // A separate store keeps fresh_ empty and next_ at 0, so the warm-up uses up none of the
    // records meant for the timed slices.
    FreshStore throwaway(make_, store_, where_);
    const std::vector<KvRecord>& all = where_.data->shuffled();
    throwaway->InsertEachCommitted(std::span(all.data(), std::min(all.size(), kWarmUpCommits)));
  }

  double Iterate() override {
    const std::vector<KvRecord>& all = where_.data->shuffled();
    // With 1000 records and a slice of 100 the tenth iteration still fits (900 + 100), and the
    // eleventh throws. Starting over would insert keys the store already holds.
    if (next_ + slice_ > all.size()) throw std::runtime_error("commit trial ran out of records");
    const std::span<const KvRecord> part(all.data() + next_, slice_);
    next_ += slice_;
    return Seconds([&] { fresh_->InsertEachCommitted(part); });
  }

 private:
  StoreMaker make_;
  Store store_;
  TrialSetting where_;
  size_t slice_;
  size_t next_ = 0;
  FreshStore fresh_;
};

}  // namespace

std::unique_ptr<Trial> MakeLoadTrial(StoreMaker make, Store store, TrialSetting where,
                                     bool ascending) {
  return std::make_unique<LoadTrial>(std::move(make), store, where, ascending);
}

std::unique_ptr<Trial> MakeFindTrial(StoreMaker make, Store store, TrialSetting where) {
  return std::make_unique<FindTrial>(make, store, where);
}

std::unique_ptr<Trial> MakeCommitTrial(StoreMaker make, Store store, TrialSetting where,
                                       size_t slice) {
  return std::make_unique<CommitTrial>(make, store, where, slice);
}

}  // namespace kv::bench
