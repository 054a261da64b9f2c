// KvStore: the workloads that run side by side on the engine, SQLite and LMDB.
//
// Each call is a whole workload, so that the loop over records runs inside the
// adapter and no virtual call sits between two operations. A store is either
// in memory (nothing reaches a disk) or in a file under a scratch directory;
// a file store returns from InsertAll and from each step of
// InsertEachCommitted only when the data is durable, by the store's own
// flushing (fdatasync for all three).
//
// Failures are std::runtime_error; the benchmark turns them into a skipped
// case with the message.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "bench/core/kv_record.h"

namespace kv::bench {

enum class Medium { kMemory, kFile };

class KvStore {
 public:
  virtual ~KvStore() = default;

  // Inserts every record in one transaction and commits it. `ascending`
  // says the records come in key order into an empty store, so a store may
  // take its append path.
  virtual void InsertAll(std::span<const KvRecord> records, bool ascending) = 0;
  // Looks each key up (in one read transaction where the store has them) and
  // copies its value out; returns how many were found.
  virtual size_t FindAll(std::span<const KvRecord> records) = 0;
  // Inserts each record in a transaction of its own, committed before the
  // next one starts.
  virtual void InsertEachCommitted(std::span<const KvRecord> records) = 0;
};

}  // namespace kv::bench
