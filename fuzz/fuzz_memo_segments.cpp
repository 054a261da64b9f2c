// Fuzz target for the memo and blob segment reader: any segment records
// must decode to contents or a SegmentError, never crash, hang, read out of
// bounds or allocate beyond what the segments hold. Contents that decode
// must survive being written again: encoded from the program's buffer and
// decoded, they give the same stored bytes (outside OEM conversion).
//
// Input: byte 0 picks the kind (mod 3) and the OEM flag (bit 2); bytes 1-2
// the memo capacity (little-endian); then records, each a segment number
// (2 bytes, big-endian), a data length (2 bytes, little-endian) and the
// data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>
#include <vector>

#include "engine/table/memo_segments.h"
#include "engine/store/record_catalogue.h"

namespace {

using namespace kv::engine;

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr uint32_t kTable = 3;
constexpr uint32_t kRecord = 11;
constexpr uint8_t kMemo = 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const MemoSegmentPlace place{kTable, kRecord, kMemo, static_cast<MemoKind>(data[0] % 3),
                               (data[0] & 4) != 0};
  const uint32_t capacity = data[1] | (uint32_t{data[2]} << 8);
  std::vector<std::vector<uint8_t>> records;
  size_t at = 3;
  while (at + 4 <= size && records.size() < 64) {
    const uint16_t segment = static_cast<uint16_t>((data[at] << 8) | data[at + 1]);
    const size_t length = std::min<size_t>(data[at + 2] | (size_t{data[at + 3]} << 8), size - at - 4);
    at += 4;
    const auto key = MemoSegmentKey(kTable, kRecord, kMemo, segment);
    std::vector<uint8_t> record(key.begin(), key.end());
    record.insert(record.end(), data + at, data + at + length);
    records.push_back(std::move(record));
    at += length;
  }
  size_t held = 0;
  std::vector<std::span<const uint8_t>> views;
  for (const auto& r : records) {
    views.emplace_back(r);
    held += r.size() - kMemoSegmentKeyLength;
  }
  const auto decoded = DecodeSegments(place, capacity, views);
  const auto* contents = std::get_if<std::vector<uint8_t>>(&decoded);
  if (contents == nullptr) return 0;
  Check(contents->size() <= held);
  std::vector<uint8_t> buffer = *contents;
  if (place.kind != MemoKind::kBlob) {
    Check(contents->size() <= capacity);
    buffer.resize(capacity);
    FillMemoBuffer(place.kind, *contents, buffer);
  }
  const auto again = EncodeSegments(place, buffer);
  Check(again.has_value());
  std::vector<std::span<const uint8_t>> again_views;
  for (const SegmentRecord& r : *again) again_views.emplace_back(r.bytes);
  const auto redecoded = DecodeSegments(place, capacity, again_views);
  const auto* round = std::get_if<std::vector<uint8_t>>(&redecoded);
  Check(round != nullptr);
  const std::span<const uint8_t> stored(buffer.data(), StoredLength(place.kind, buffer));
  // The OEM table and its inverse are not exact opposites for every byte.
  if (!place.oem) Check(std::equal(round->begin(), round->end(), stored.begin(), stored.end()));
  return 0;
}
