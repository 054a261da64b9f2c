// RecordCatalogue: the kinds of TreeRecord a Velmarix data file holds, told
// apart by the leading bytes of their keys.
//
// Every record of a table starts its key with the table number T (4 bytes,
// big-endian, exactly as NextId issued it); the byte after T says what the
// record is. Tags 0xF3 and up lie above every key number (0 to 239), so one
// table's records form one stretch of the tree in this order: key entries by
// key number, data records by record number, statistics, definition blocks,
// the collation record, memo segments. Name records (0xFE) follow every
// table and the transaction marker (0xFF) is last; the identifier counter
// never issues a number whose first byte is 0xFE or more, so no table number
// can be mistaken for them.
//
//   kind                key                                          K   data
//   sentinel            empty                                        0   none
//   key entry           T, key number (0..239), components [, R]     5+  R, or none for DUP
//   data record         T, F3, R                                     9   the record buffer
//   statistics          T, F6, index (F3 data records, else key no.) 6   count u32, second u32
//   definition block    T, FA, block number (u16 little-endian)      7   <= 512 stream bytes
//   collation           T, FB, 01                                    6   OEM flag, 1152 bytes
//   memo segment        T, FC, R, memo number, segment (u16 BE)      12  segment bytes
//   table name          FE, the table name in upper case             1+  T
//   transaction marker  FF                                           1   number u32, name, 0
//
// Record numbers R are big-endian inside keys and in key entry data, so that
// byte order is numeric order; the other integers of record data are
// little-endian. A key entry's record number is always the last 4 bytes of
// the record: the data of an entry of a unique key, the end of the key of an
// entry of a DUP key (which has no data).
//
// Parsing is defensive: any bytes give either a well-formed RecordKey or
// nullopt, and nothing is read outside the span given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/store/byte_order.h"

namespace kv::engine {

// Tags: the byte after T, and the first byte of the records outside tables.
inline constexpr uint8_t kDataRecordTag = 0xF3;
inline constexpr uint8_t kStatisticsTag = 0xF6;
inline constexpr uint8_t kDefinitionBlockTag = 0xFA;
inline constexpr uint8_t kCollationTag = 0xFB;
inline constexpr uint8_t kCollationSubtag = 0x01;
inline constexpr uint8_t kMemoSegmentTag = 0xFC;
inline constexpr uint8_t kTableNameTag = 0xFE;
inline constexpr uint8_t kTransactionMarkerTag = 0xFF;

// Key numbers lie below this; it is also the most keys a table may have.
inline constexpr uint32_t kKeyNumberLimit = 240;
// The statistics index of the data records (the others are key numbers).
inline constexpr uint8_t kDataStatisticsIndex = kDataRecordTag;
// The first identifier the counter never issues: from here on a table
// number would read as a name record or the transaction marker.
inline constexpr uint32_t kFirstReservedId = 0xFE000000;

inline constexpr size_t kTableNumberLength = 4;
inline constexpr size_t kRecordNumberLength = 4;
inline constexpr size_t kKeyEntryPrefixLength = 5;
inline constexpr size_t kDataRecordKeyLength = 9;
inline constexpr size_t kStatisticsKeyLength = 6;
inline constexpr size_t kDefinitionBlockKeyLength = 7;
inline constexpr size_t kCollationKeyLength = 6;
inline constexpr size_t kMemoSegmentKeyLength = 12;
inline constexpr size_t kStatisticsDataLength = 8;
inline constexpr size_t kTableNameDataLength = 4;
inline constexpr size_t kDefinitionBlockSize = 512;

// The name a transaction marker carries when no control file was chosen;
// recovery reads it as the data file's default control file. Compared exactly.
inline constexpr std::string_view kPlaceholderControlFile = "C:\\vElmariX.TCF";

// An identifier as NextId returns it (its stored bytes) and as a number.
inline uint32_t IdValue(const std::array<uint8_t, 4>& id) { return LoadBE32(id.data()); }
inline std::array<uint8_t, 4> IdBytes(uint32_t id) {
  std::array<uint8_t, 4> b;
  StoreBE32(b.data(), id);
  return b;
}

enum class RecordKind : uint8_t {
  kSentinel,
  kKeyEntry,
  kDataRecord,
  kStatistics,
  kDefinitionBlock,
  kCollation,
  kMemoSegment,
  kTableName,
  kTransactionMarker,
};

// "sentinel", "key entry", "data record", ...
const char* RecordKindName(RecordKind kind);

// A parsed record key. Only the members of its kind are meaningful.
struct RecordKey {
  RecordKind kind = RecordKind::kSentinel;
  uint32_t table = 0;       // every kind that starts with T
  uint8_t key_number = 0;   // key entry
  uint8_t index = 0;        // statistics: kDataStatisticsIndex or a key number
  uint32_t record = 0;      // data record, memo segment
  uint16_t block = 0;       // definition block
  uint8_t memo = 0;         // memo segment: position among the memos, from 0
  uint16_t segment = 0;     // memo segment, from 0
  // Key entry: the bytes after the key number (encoded components, then R
  // for a DUP key); which of them are R only the key's layout tells.
  // Table name: the name. Points into the parsed key.
  std::span<const uint8_t> rest;
};

// The kind and fields of a record key; nullopt for bytes that match no kind
// (wrong length for their tag, an unknown tag, fewer than 5 bytes that do
// not start with FE or FF).
std::optional<RecordKey> ParseRecordKey(std::span<const uint8_t> key);

// Whether `data` has the length the kind prescribes: statistics 8 bytes,
// table name 4, collation 1153, definition block at most 512, transaction
// marker a number and a zero-terminated name, key entry R (4 bytes) or, for
// a DUP key, nothing after a key that ends with R; data records and memo
// segments have lengths set by the table and are not judged here.
bool RecordDataFits(const RecordKey& key, std::span<const uint8_t> data);

// Keys. The fixed-length ones come as arrays. TablePrefix is T alone, the
// first bytes of every record of the table.
std::array<uint8_t, kTableNumberLength> TablePrefix(uint32_t table);
std::array<uint8_t, kDataRecordKeyLength> DataRecordKey(uint32_t table, uint32_t record);
std::array<uint8_t, kStatisticsKeyLength> StatisticsKey(uint32_t table, uint8_t index);
std::array<uint8_t, kDefinitionBlockKeyLength> DefinitionBlockKey(uint32_t table, uint16_t block);
std::array<uint8_t, kCollationKeyLength> CollationKey(uint32_t table);
std::array<uint8_t, kMemoSegmentKeyLength> MemoSegmentKey(uint32_t table, uint32_t record,
                                                          uint8_t memo, uint16_t segment);
// The first 5 bytes of every entry of key `key_number` (below 240).
std::array<uint8_t, kKeyEntryPrefixLength> KeyEntryPrefix(uint32_t table, uint8_t key_number);
// 0xFE followed by the name as given (the caller has made it upper case).
std::vector<uint8_t> TableNameKey(std::string_view upper_name);
std::array<uint8_t, 1> TransactionMarkerKey();

// Statistics record data: count, then the second value (the FLAGS option for
// the data records, the completeness mark for a key), both little-endian.
struct Statistics {
  uint32_t count = 0;
  uint32_t second = 0;
  bool operator==(const Statistics&) const = default;
};
std::array<uint8_t, kStatisticsDataLength> EncodeStatistics(const Statistics& stats);
std::optional<Statistics> DecodeStatistics(std::span<const uint8_t> data);

// Table name record data: T as issued.
std::array<uint8_t, kTableNameDataLength> EncodeTableNameData(uint32_t table);
std::optional<uint32_t> DecodeTableNameData(std::span<const uint8_t> data);

// Transaction marker data: the transaction number (little-endian) and the
// control file name with its terminating zero.
struct TransactionMarker {
  uint32_t number = 0;
  std::string control_file;
  bool operator==(const TransactionMarker&) const = default;
};
// A name holding a zero byte is written up to that byte.
std::vector<uint8_t> EncodeTransactionMarker(const TransactionMarker& marker);
// nullopt when the data is shorter than 5 bytes or the name has no
// terminating zero; bytes after the terminator are not part of the name.
std::optional<TransactionMarker> DecodeTransactionMarker(std::span<const uint8_t> data);

// The record number of a key entry record (key and data as stored): its
// last 4 bytes. nullopt when the record is too short to be an entry.
std::optional<uint32_t> KeyEntryRecordNumber(std::span<const uint8_t> key,
                                             std::span<const uint8_t> data);

}  // namespace kv::engine
