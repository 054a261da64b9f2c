/*
 * Holds the ordered list of workloads and turns each entry into one call on a store with the
 * matching part of the prepared data. The action picks the method, and the variant goes along
 * where that method takes one. Order matters, since each workload finds the records its
 * predecessors left.
 */
#include "bench/workloads.h"

#include <stdexcept>
#include <span>
#include <string>

namespace kv::bench {

// The last field, 0 or 3, is a position in this list, so inserting or moving a row means adjusting
// it.
const std::vector<Workload>& Workloads() {
  static const std::vector<Workload> workloads = {
      {"bulk load, one transaction", Action::kBulkLoad},
      {"bulk load, engine STREAM..FLUSH", Action::kBulkLoad, Variant::kStream, 0},
      {"durable single additions", Action::kAddEach},
      {"reads by key, deny none", Action::kRead},
      {"reads by key, engine deny write", Action::kRead, Variant::kDenyWrite, 3},
      {"scan in name-key order", Action::kScan},
      {"updates, each committed", Action::kUpdate, Variant::kEachCommitted},
      {"updates, one transaction", Action::kUpdate, Variant::kOneTransaction},
      {"deletes, one transaction", Action::kDelete},
  };
  return workloads;
}

size_t RunWorkload(const Workload& w, PeopleStore& store, const PeopleRows& data) {
  switch (w.action) {
    case Action::kBulkLoad: return store.BulkLoad(data.rows(), w.variant);
    case Action::kAddEach: return store.AddEach(data.additions());
    case Action::kRead: return store.ReadByNumber(data.probes(), w.variant);
    case Action::kScan: {
      // Holds only after the load and the additions and before the deletes; updates change names,
      // not the count.
      const size_t expected = data.rows().size() + data.additions().size();
      const size_t seen = store.ScanByName();
      if (seen != expected)
        throw std::runtime_error("scan saw " + std::to_string(seen) + " records, expected " +
                                 std::to_string(expected));
      return seen;
    }
    case Action::kUpdate: {
      std::span<const PeopleRow> rows = data.updates();
      // first() requires a count no larger than the span, which WorkloadSizes::For ensures by its
      // cap.
      if (w.variant == Variant::kEachCommitted) rows = rows.first(data.sizes().committed_updates);
      return store.UpdateNames(rows, w.variant);
    }
    case Action::kDelete: return store.DeleteAll(data.deletes());
  }
  return 0;
}

}  // namespace kv::bench
