// The store workloads as trials of a StoreRace.
//
//   load:   an empty store in a fresh directory takes every record in one
//           transaction and commits it (ascending through the append path,
//           or in random order); opening, closing and removing the store
//           are not timed.
//   find:   a store loaded once in random order, then every key looked up
//           in a random order of its own, values copied out.
//   commit: a store in a fresh file takes one slice of records per
//           iteration, one durable commit per record; the warm-up commits
//           a few records to a throwaway file.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "bench/core/kv_store.h"
#include "bench/core/people_records.h"
#include "bench/core/scratch_dir.h"
#include "bench/core/store_race.h"

namespace kv::bench {

using StoreMaker = std::function<std::unique_ptr<KvStore>(Medium, const std::string& dir)>;

// Where a trial runs: its data, its medium and where its files go. `data`
// and `scratch` outlive every trial.
struct TrialSetting {
  const PeopleRecords* data;
  ScratchDir* scratch;
  Medium medium;
};

std::unique_ptr<Trial> MakeLoadTrial(StoreMaker make, Store store, TrialSetting where,
                                     bool ascending);
std::unique_ptr<Trial> MakeFindTrial(StoreMaker make, Store store, TrialSetting where);
// Iteration i commits records [i * slice, (i + 1) * slice) of the random order.
std::unique_ptr<Trial> MakeCommitTrial(StoreMaker make, Store store, TrialSetting where,
                                       size_t slice);

}  // namespace kv::bench
