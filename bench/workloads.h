// The workloads of a run, in the order they run, and what each does on a
// store. A row of the report is one workload; an engine-only variant (the
// STREAM bulk load, the deny-write reads) is a row of its own whose other
// stores' figures are those of the row it varies.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/people_rows.h"
#include "bench/people_store.h"

namespace kv::bench {

enum class Action { kBulkLoad, kAddEach, kRead, kScan, kUpdate, kDelete };

struct Workload {
  std::string label;
  Action action;
  Variant variant = Variant::kDefault;
  // For an engine-only variant: the row whose other stores' figures it shows.
  int varies = -1;
};

const std::vector<Workload>& Workloads();

// Runs one workload on `store` and returns the operations done.
size_t RunWorkload(const Workload& w, PeopleStore& store, const PeopleRows& data);

}  // namespace kv::bench
