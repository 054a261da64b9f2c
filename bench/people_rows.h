// PeopleRows: the deterministic data of every workload.
//
// N People rows numbered 1..N, each with a surname and a given name of up to
// 20 characters in mixed case and a two-letter state. Names are drawn from a
// fixed pseudo-random sequence over a few thousand surnames and a few hundred
// given names, so the name index has long runs of duplicates and shared
// prefixes, as real name indexes do. The plans (probe order, update targets
// and their new names, delete targets) come from the same sequence, so every
// run and every store sees exactly the same work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::bench {

struct PeopleRow {
  int32_t number = 0;
  std::string surname;
  std::string given;
  std::string state;
};

// How much of each workload a run does; all derived from the record count.
struct WorkloadSizes {
  size_t records = 200000;
  size_t additions = 2000;           // durable single additions
  size_t committed_updates = 2000;   // updates each committed on its own
  size_t updates = 20000;            // updates in one transaction
  size_t deletes = 20000;

  // The default sizes scaled to `records` (at least one of each). Every
  // durable commit costs several flushes of the disk, so the workloads that
  // commit each operation have counts of their own: `durable` when not 0.
  static WorkloadSizes For(size_t records, size_t durable = 0);
};

class PeopleRows {
 public:
  explicit PeopleRows(const WorkloadSizes& sizes);

  const WorkloadSizes& sizes() const { return sizes_; }
  // Rows 1..N, in number order: the bulk load.
  const std::vector<PeopleRow>& rows() const { return rows_; }
  // Rows N+1..N+additions: the durable single additions.
  const std::vector<PeopleRow>& additions() const { return additions_; }
  // Every number 1..N once, in random order: the reads by key.
  const std::vector<int32_t>& probes() const { return probes_; }
  // Random existing numbers with new names: the update workloads (the
  // committed one takes the first committed_updates of them).
  const std::vector<PeopleRow>& updates() const { return updates_; }
  // Distinct random numbers of 1..N: the delete workload.
  const std::vector<int32_t>& deletes() const { return deletes_; }

 private:
  WorkloadSizes sizes_;
  std::vector<PeopleRow> rows_;
  std::vector<PeopleRow> additions_;
  std::vector<int32_t> probes_;
  std::vector<PeopleRow> updates_;
  std::vector<int32_t> deletes_;
};

}  // namespace kv::bench
