// PeopleRecords: the deterministic data set every benchmark uses.
//
// Each value is a 46-byte People record (record number as a little-endian
// LONG, surname and given name as blank-padded STRING(20), a two-letter
// state). Its key, 8 to 30 bytes, is what a name key looks like: a one-byte
// key tag, the upper-case surname, a blank, the upper-case given name and the
// record number big-endian, which makes every key unique. Names come from a
// few thousand generated surnames and a few hundred given names, so
// neighbouring keys share prefixes the way a real name index does.
//
// The same seed gives the same bytes on every run of a build and for every
// store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/core/kv_record.h"

namespace kv::bench {

inline constexpr size_t kPeopleValueLength = 46;
inline constexpr size_t kMinKeyLength = 8;
inline constexpr size_t kMaxKeyLength = 30;

class PeopleRecords {
 public:
  explicit PeopleRecords(size_t count, uint32_t seed = 20240611);

  size_t size() const { return ascending_.size(); }
  // In key order (unsigned bytes, a shorter key first on an equal prefix:
  // the order of the engine, of SQLite's BLOB keys and of LMDB).
  const std::vector<KvRecord>& ascending() const { return ascending_; }
  // A random permutation, the order of the random inserts.
  const std::vector<KvRecord>& shuffled() const { return shuffled_; }
  // Another random permutation, the order of the lookups.
  const std::vector<KvRecord>& probes() const { return probes_; }

  // Sum of record lengths (key and value), and the mean key length.
  size_t total_bytes() const { return total_bytes_; }
  double mean_key_length() const;

 private:
  std::vector<uint8_t> buffer_;
  std::vector<KvRecord> ascending_;
  std::vector<KvRecord> shuffled_;
  std::vector<KvRecord> probes_;
  size_t total_bytes_ = 0;
};

}  // namespace kv::bench
