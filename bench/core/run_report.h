// The settings block printed before the closing table: the machine, the
// build, the data set and every store's durability and cache settings, so
// that a table is never read without the conditions it was measured under.
#pragma once

#include <ostream>
#include <string>

#include "bench/core/bench_options.h"
#include "bench/core/people_records.h"

namespace kv::bench {

void PrintRunSettings(std::ostream& out, const BenchOptions& options, const PeopleRecords& data,
                      const std::string& scratch_dir);

}  // namespace kv::bench
