/*
 * Scales the workload counts to the record count, then builds the rows and plans of a run from one
 * seeded generator. The constructor draws names first, then rows, additions, probes, updates and
 * deletes from the same sequence. An extra draw or a changed order therefore alters what is drawn
 * after it.
 */
#include "bench/people_rows.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "platform/portable_random.h"

namespace kv::bench {

namespace {

constexpr size_t kDefaultRecords = 200000;
constexpr size_t kSurnames = 3000;
constexpr size_t kGivenNames = 400;

// A fixed sequence, the same on every standard library.
using Sequence = kv::platform::PortableRandom;

constexpr std::array<const char*, 24> kSyllables = {
    "ka", "vel", "mar", "ix", "do", "ren", "sol", "ta", "bri", "no", "lu", "gar",
    "pe", "str", "om", "an", "ke", "wyn", "sa", "ber", "ti", "ros", "el", "qu"};

std::string MakeName(Sequence& seq, size_t parts) {
  std::string name;
  for (size_t i = 0; i < parts && name.size() < 16; ++i) name += kSyllables[seq.Below(kSyllables.size())];
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name.substr(0, 20);
}

std::vector<std::string> MakeNames(Sequence& seq, size_t count, size_t min_parts) {
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) names.push_back(MakeName(seq, min_parts + seq.Below(3)));
  return names;
}

constexpr std::array<const char*, 12> kStates = {"AK", "AL", "CA", "CO", "FL", "GA",
                                                 "NY", "OH", "OR", "TX", "UT", "WA"};

// Multiplies before dividing so that small counts keep their share: a base of 2000 gives 10 for
// 1000 records, and 0, raised to 1, for 50.
size_t Scaled(size_t base, size_t records) {
  return std::max<size_t>(1, base * records / kDefaultRecords);
}

}  // namespace

WorkloadSizes WorkloadSizes::For(size_t records, size_t durable) {
  WorkloadSizes s;
  s.records = std::max<size_t>(1, records);
  s.additions = durable != 0 ? durable : Scaled(2000, s.records);
  s.updates = std::min(s.records, Scaled(20000, s.records));
  s.deletes = std::min(s.records, Scaled(20000, s.records));
  // Cannot exceed updates, because it takes a prefix of that plan: with 10000 records and durable
  // 5000, updates is 1000 and so is this.
  s.committed_updates = std::min(s.updates, durable != 0 ? durable : Scaled(2000, s.records));
  return s;
}

PeopleRows::PeopleRows(const WorkloadSizes& sizes) : sizes_(sizes) {
  Sequence seq(20261222);
  const std::vector<std::string> surnames = MakeNames(seq, kSurnames, 2);
  const std::vector<std::string> given = MakeNames(seq, kGivenNames, 1);
  auto row = [&](int32_t number) {
    // A braced list is evaluated left to right, so surname, given name and state are drawn in this
    // order with every compiler.
    return PeopleRow{number, surnames[seq.Below(surnames.size())], given[seq.Below(given.size())],
                     kStates[seq.Below(kStates.size())]};
  };
  const auto n = static_cast<int32_t>(sizes.records);
  rows_.reserve(sizes.records);
  for (int32_t i = 1; i <= n; ++i) rows_.push_back(row(i));
  for (size_t i = 1; i <= sizes.additions; ++i) additions_.push_back(row(n + static_cast<int32_t>(i)));

  probes_.resize(sizes.records);
  std::iota(probes_.begin(), probes_.end(), 1);
  for (size_t i = probes_.size(); i > 1; --i) std::swap(probes_[i - 1], probes_[seq.Below(i)]);

  for (size_t i = 0; i < sizes.updates; ++i) updates_.push_back(row(static_cast<int32_t>(1 + seq.Below(sizes.records))));

  std::vector<int32_t> order(sizes.records);
  std::iota(order.begin(), order.end(), 1);
  // A shuffle that stops after the first sizes.deletes places: each takes a random number from
  // those not yet chosen, so the targets are distinct. It needs deletes to be at most records.
  for (size_t i = 0; i < sizes.deletes; ++i) std::swap(order[i], order[i + seq.Below(order.size() - i)]);
  deletes_.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(sizes.deletes));
}

}  // namespace kv::bench
