// Builds the People data set: names from syllables, keys, values and the three
// orders the benchmarks walk.
#include "bench/core/people_records.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace kv::bench {
namespace {

constexpr uint8_t kNameKeyTag = 0x02;
constexpr size_t kSurnameCount = 3000;
constexpr size_t kGivenNameCount = 400;
constexpr size_t kNameField = 20;

constexpr const char* kSyllables[] = {
    "an", "ber", "cal", "do", "ed", "fin", "gar", "ha", "is", "jon", "ka", "lin", "mar",
    "nel", "o", "per", "quin", "ros", "sa", "ton", "u", "vel", "wes", "xan", "yor", "zel"};
constexpr const char* kStates[] = {"AK", "AL", "AZ", "CA", "CO", "FL", "GA", "IL", "MA", "MN",
                                   "NY", "OH", "OR", "PA", "TX", "UT", "VA", "WA", "WI", "WY"};

// A capitalised name of 1 to max_length letters.
std::string MakeName(std::mt19937& rng, size_t max_length) {
  const size_t target = 1 + rng() % max_length;
  std::string name;
  while (name.size() < target) name += kSyllables[rng() % std::size(kSyllables)];
  name.resize(target);
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

std::vector<std::string> MakeNames(std::mt19937& rng, size_t count, size_t max_length) {
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) names.push_back(MakeName(rng, max_length));
  return names;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

void PutPadded(uint8_t* out, const std::string& s, size_t width) {
  std::memset(out, ' ', width);
  std::memcpy(out, s.data(), std::min(s.size(), width));
}

// Appends key then value of record `id` to buffer; returns the key length.
size_t AppendRecord(uint32_t id, const std::string& surname, const std::string& given,
                    const char* state, std::vector<uint8_t>* buffer) {
  const std::string names = Upper(surname) + " " + Upper(given);
  buffer->push_back(kNameKeyTag);
  buffer->insert(buffer->end(), names.begin(), names.end());
  for (int shift = 24; shift >= 0; shift -= 8) buffer->push_back(static_cast<uint8_t>(id >> shift));
  const size_t key_length = 1 + names.size() + 4;

  uint8_t value[kPeopleValueLength];
  for (int i = 0; i < 4; ++i) value[i] = static_cast<uint8_t>(id >> (8 * i));
  PutPadded(value + 4, surname, kNameField);
  PutPadded(value + 4 + kNameField, given, kNameField);
  std::memcpy(value + 4 + 2 * kNameField, state, 2);
  buffer->insert(buffer->end(), value, value + kPeopleValueLength);
  return key_length;
}

bool KeyLess(const KvRecord& a, const KvRecord& b) {
  const auto ka = a.key();
  const auto kb = b.key();
  return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
}

}  // namespace

PeopleRecords::PeopleRecords(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  // Surnames up to 14 letters and given names up to 10 keep keys within
  // 8 (1 + 1 + 1 + 1 + 4) and 30 (1 + 14 + 1 + 10 + 4) bytes.
  const std::vector<std::string> surnames = MakeNames(rng, kSurnameCount, 14);
  const std::vector<std::string> given = MakeNames(rng, kGivenNameCount, 10);

  std::vector<size_t> offsets, key_lengths;
  buffer_.reserve(count * (kMaxKeyLength + kPeopleValueLength));
  for (size_t i = 0; i < count; ++i) {
    offsets.push_back(buffer_.size());
    key_lengths.push_back(AppendRecord(static_cast<uint32_t>(i + 1),
                                       surnames[rng() % surnames.size()],
                                       given[rng() % given.size()],
                                       kStates[rng() % std::size(kStates)], &buffer_));
  }
  for (size_t i = 0; i < count; ++i) {
    const auto key_length = static_cast<uint16_t>(key_lengths[i]);
    const auto length = static_cast<uint16_t>(key_length + kPeopleValueLength);
    shuffled_.push_back({buffer_.data() + offsets[i], key_length, length});
    total_bytes_ += length;
  }
  ascending_ = shuffled_;
  std::sort(ascending_.begin(), ascending_.end(), KeyLess);
  // Record numbers were drawn with random names, so insertion order by
  // number is already random with respect to the keys; shuffle anyway so the
  // order does not depend on that.
  std::shuffle(shuffled_.begin(), shuffled_.end(), rng);
  probes_ = ascending_;
  std::shuffle(probes_.begin(), probes_.end(), rng);
}

double PeopleRecords::mean_key_length() const {
  if (ascending_.empty()) return 0;
  size_t sum = 0;
  for (const KvRecord& r : ascending_) sum += r.key_length;
  return static_cast<double>(sum) / static_cast<double>(ascending_.size());
}

}  // namespace kv::bench
