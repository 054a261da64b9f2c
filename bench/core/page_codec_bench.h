// Micro-benchmarks of the page image codec: EncodePage and DecodePage of one
// full leaf page of People records.
#pragma once

#include "bench/core/people_records.h"
#include "bench/core/summary_table.h"

namespace kv::bench {

void RegisterPageCodecBenchmarks(const PeopleRecords& data, SummaryTable* table);

}  // namespace kv::bench
