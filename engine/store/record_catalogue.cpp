// Record catalogue: building and telling apart the keys of a data file's
// records. The layout table is in record_catalogue.h.
#include "engine/store/record_catalogue.h"

#include <cstring>

#include "engine/store/byte_order.h"
#include "filesvc/environment/collation_tables.h"

namespace kv::engine {

namespace {

// The extra byte is the OEM flag stored in front of the tables.
constexpr size_t kCollationDataLength = 1 + filesvc::kCollationTablesSize;
constexpr size_t kMarkerNumberLength = 4;

uint16_t LoadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// High byte first keeps numeric order under byte comparison: 255 is 00 FF and sorts before 256,
// which is 01 00.
void StoreBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Lays down the five bytes that the table-bound keys share; table 7 with tag F3 gives 00 00 00 07
// F3. The rest is zero for the caller to fill, and the assertion guarantees room for the tag at
// index 4.
template <size_t N>
std::array<uint8_t, N> Tagged(uint32_t table, uint8_t tag) {
  static_assert(N >= 5);
  std::array<uint8_t, N> key{};
  StoreBE32(key.data(), table);
  key[4] = tag;
  return key;
}

}  // namespace

const char* RecordKindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::kSentinel: return "sentinel";
    case RecordKind::kKeyEntry: return "key entry";
    case RecordKind::kDataRecord: return "data record";
    case RecordKind::kStatistics: return "statistics";
    case RecordKind::kDefinitionBlock: return "definition block";
    case RecordKind::kCollation: return "collation";
    case RecordKind::kMemoSegment: return "memo segment";
    case RecordKind::kTableName: return "table name";
    case RecordKind::kTransactionMarker: return "transaction marker";
  }
  return "unknown";
}

// Goes from the least assumption to the most: the empty key, then the two leading bytes that stand
// outside tables, then the table number and its tag. For example, 00 00 00 07 02 41 is an entry of
// key 2 in table 7 with rest holding 41. The result's rest points into the argument, so the key's
// bytes must outlive it.
std::optional<RecordKey> ParseRecordKey(std::span<const uint8_t> key) {
  RecordKey out;
  if (key.empty()) {
    out.kind = RecordKind::kSentinel;
    return out;
  }
  if (key[0] == kTransactionMarkerTag) {
    if (key.size() != 1) return std::nullopt;
    out.kind = RecordKind::kTransactionMarker;
    return out;
  }
  // Any length is accepted, even FE alone, which gives an empty name. This has to come before the
  // length check below, since a short name makes a key of fewer than 5 bytes.
  if (key[0] == kTableNameTag) {
    out.kind = RecordKind::kTableName;
    out.rest = key.subspan(1);
    return out;
  }
  // Guards the reads of the table number and of key[4].
  if (key.size() < kKeyEntryPrefixLength) return std::nullopt;
  out.table = LoadBE32(key.data());
  const uint8_t tag = key[4];
  const uint8_t* p = key.data();
  // Key entries have no fixed length, so whether the components are complete cannot be judged
  // here.
  if (tag < kKeyNumberLimit) {
    out.kind = RecordKind::kKeyEntry;
    out.key_number = tag;
    out.rest = key.subspan(kKeyEntryPrefixLength);
    return out;
  }
  // Each case compares the exact length before it loads from offset 5 on; that comparison is what
  // keeps the loads inside the span.
  switch (tag) {
    case kDataRecordTag:
      if (key.size() != kDataRecordKeyLength) return std::nullopt;
      out.kind = RecordKind::kDataRecord;
      out.record = LoadBE32(p + 5);
      return out;
    case kStatisticsTag:
      // Must precede the look at key[5]. Of the index values, 0 to 239 and F3 pass, while 240 is
      // refused.
      if (key.size() != kStatisticsKeyLength) return std::nullopt;
      // The index names the data records or one of the keys; anything else
      // is no statistics record of this format.
      if (key[5] != kDataStatisticsIndex && key[5] >= kKeyNumberLimit) return std::nullopt;
      out.kind = RecordKind::kStatistics;
      out.index = key[5];
      return out;
    case kDefinitionBlockTag:
      if (key.size() != kDefinitionBlockKeyLength) return std::nullopt;
      out.kind = RecordKind::kDefinitionBlock;
      out.block = LoadLE16(p + 5);
      return out;
    case kCollationTag:
      if (key.size() != kCollationKeyLength || key[5] != kCollationSubtag) return std::nullopt;
      out.kind = RecordKind::kCollation;
      return out;
    case kMemoSegmentTag:
      if (key.size() != kMemoSegmentKeyLength) return std::nullopt;
      out.kind = RecordKind::kMemoSegment;
      out.record = LoadBE32(p + 5);
      // The record number fills bytes 5 to 8, so the memo number is at 9 and the segment at 10 and
      // 11, which makes up the 12 bytes checked above.
      out.memo = key[9];
      out.segment = LoadBE16(p + 10);
      return out;
    default:
      return std::nullopt;
  }
}

bool RecordDataFits(const RecordKey& key, std::span<const uint8_t> data) {
  switch (key.kind) {
    case RecordKind::kSentinel:
      return data.empty();
    // An entry without data must carry its record number in the key, so its rest needs at least 4
    // bytes. This relies on rest as ParseRecordKey set it.
    case RecordKind::kKeyEntry:
      return data.size() == kRecordNumberLength ||
             (data.empty() && key.rest.size() >= kRecordNumberLength);
    case RecordKind::kStatistics:
      return data.size() == kStatisticsDataLength;
    case RecordKind::kDefinitionBlock:
      return data.size() <= kDefinitionBlockSize;
    case RecordKind::kCollation:
      return data.size() == kCollationDataLength;
    case RecordKind::kTableName:
      return data.size() == kTableNameDataLength;
    case RecordKind::kTransactionMarker:
      // Runs the real decoder, so a marker fits exactly when it can be read back.
      return DecodeTransactionMarker(data).has_value();
    case RecordKind::kDataRecord:
    case RecordKind::kMemoSegment:
      return true;
  }
  return false;
}

std::array<uint8_t, kTableNumberLength> TablePrefix(uint32_t table) { return IdBytes(table); }

std::array<uint8_t, kDataRecordKeyLength> DataRecordKey(uint32_t table, uint32_t record) {
  auto key = Tagged<kDataRecordKeyLength>(table, kDataRecordTag);
  StoreBE32(key.data() + 5, record);
  return key;
}

std::array<uint8_t, kStatisticsKeyLength> StatisticsKey(uint32_t table, uint8_t index) {
  auto key = Tagged<kStatisticsKeyLength>(table, kStatisticsTag);
  key[5] = index;
  return key;
}

// The block number is little-endian, so byte order is not numeric order: block 256 is stored as 00
// 01 and sorts before block 1, stored as 01 00. Code that walks the blocks in tree order must not
// expect rising numbers.
std::array<uint8_t, kDefinitionBlockKeyLength> DefinitionBlockKey(uint32_t table, uint16_t block) {
  auto key = Tagged<kDefinitionBlockKeyLength>(table, kDefinitionBlockTag);
  StoreLE16(key.data() + 5, block);
  return key;
}

std::array<uint8_t, kCollationKeyLength> CollationKey(uint32_t table) {
  auto key = Tagged<kCollationKeyLength>(table, kCollationTag);
  key[5] = kCollationSubtag;
  return key;
}

// Record, memo and segment follow one another from the widest to the narrowest, so the segments of
// one memo lie together and in order.
std::array<uint8_t, kMemoSegmentKeyLength> MemoSegmentKey(uint32_t table, uint32_t record,
                                                          uint8_t memo, uint16_t segment) {
  auto key = Tagged<kMemoSegmentKeyLength>(table, kMemoSegmentTag);
  StoreBE32(key.data() + 5, record);
  key[9] = memo;
  StoreBE16(key.data() + 10, segment);
  return key;
}

// The key number takes the place of the tag, so the caller must keep it below 240; a higher value
// could be parsed as another kind of record.
std::array<uint8_t, kKeyEntryPrefixLength> KeyEntryPrefix(uint32_t table, uint8_t key_number) {
  return Tagged<kKeyEntryPrefixLength>(table, key_number);
}

std::vector<uint8_t> TableNameKey(std::string_view upper_name) {
  std::vector<uint8_t> key;
  key.reserve(1 + upper_name.size());
  key.push_back(kTableNameTag);
  key.insert(key.end(), upper_name.begin(), upper_name.end());
  return key;
}

std::array<uint8_t, 1> TransactionMarkerKey() { return {kTransactionMarkerTag}; }

std::array<uint8_t, kStatisticsDataLength> EncodeStatistics(const Statistics& stats) {
  std::array<uint8_t, kStatisticsDataLength> data{};
  StoreLE32(data.data(), stats.count);
  StoreLE32(data.data() + 4, stats.second);
  return data;
}

std::optional<Statistics> DecodeStatistics(std::span<const uint8_t> data) {
  if (data.size() != kStatisticsDataLength) return std::nullopt;
  return Statistics{LoadLE32(data.data()), LoadLE32(data.data() + 4)};
}

std::array<uint8_t, kTableNameDataLength> EncodeTableNameData(uint32_t table) {
  return IdBytes(table);
}

std::optional<uint32_t> DecodeTableNameData(std::span<const uint8_t> data) {
  if (data.size() != kTableNameDataLength) return std::nullopt;
  return LoadBE32(data.data());
}

std::vector<uint8_t> EncodeTransactionMarker(const TransactionMarker& marker) {
  // The view looks into the marker's own string, which outlives it here.
  const std::string_view name(marker.control_file.c_str());  // up to a zero byte
  // The vector starts zeroed and has one byte more than number and name need, so the terminator is
  // in place without being written. The name "AB" gives 4 + 2 + 1 = 7 bytes.
  std::vector<uint8_t> data(kMarkerNumberLength + name.size() + 1, 0);
  StoreLE32(data.data(), marker.number);
  std::memcpy(data.data() + kMarkerNumberLength, name.data(), name.size());
  return data;
}

std::optional<TransactionMarker> DecodeTransactionMarker(std::span<const uint8_t> data) {
  // Five bytes are the least possible: the number and the terminator of an empty name.
  if (data.size() < kMarkerNumberLength + 1) return std::nullopt;
  const auto name = data.subspan(kMarkerNumberLength);
  // The search is bounded by the span, so an unterminated name is refused without reading past its
  // end.
  const void* zero = std::memchr(name.data(), 0, name.size());
  if (zero == nullptr) return std::nullopt;
  const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - name.data());
  TransactionMarker marker;
  marker.number = LoadLE32(data.data());
  marker.control_file.assign(reinterpret_cast<const char*>(name.data()), length);
  return marker;
}

// Never looks at the tag, so it must be given a key entry; a memo segment with empty data would
// also yield a number. Data of 4 bytes decides first. With empty data the key needs 5 + 4 = 9
// bytes, which keeps the table number and key number from being taken for part of the record
// number; in a 12-byte key the number is bytes 8 to 11.
std::optional<uint32_t> KeyEntryRecordNumber(std::span<const uint8_t> key,
                                             std::span<const uint8_t> data) {
  if (data.size() == kRecordNumberLength) return LoadBE32(data.data());
  if (data.empty() && key.size() >= kKeyEntryPrefixLength + kRecordNumberLength) {
    return LoadBE32(key.data() + key.size() - kRecordNumberLength);
  }
  return std::nullopt;
}

}  // namespace kv::engine
