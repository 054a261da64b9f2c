// TableDefinition: the definition stream a table stores of its fields, memos
// and keys, and its three uses: write it, compare it with a declaration,
// read a table's tables from it.
//
// The stream is cut into blocks of 512 bytes; block n (from 0) is the data of
// the record T, FA, n. A block the file lacks reads as 512 zero bytes, and so
// does the part of a block beyond its stored length. All numbers are u16
// little-endian unless marked "byte". Texts ("string"):
//
//   non-empty   its bytes, then 00
//   empty       00 00
//   absent      00 01 (reading: 00 followed by any non-zero byte)
//
// Layout, in order, with what an open compares and the name it reports:
//
//   version        u16   1, or 2 when a memo is a BLOB     above 2: "VERSION"
//   record length  u16   the record buffer's length        -
//   field count    u16                                     "FIELDS"
//   memo count     u16   memos and blobs                   "MEMOS"
//   key count      u16   keys and indexes                  "KEYS"
//   per field, in field-table order:
//     type             byte                                "TYPE"
//     offset           u16                                 -
//     name             string  external name, else label   -
//     element count    u16                                 "DIM"
//     total size       u16                                 "SIZE"
//     overlaid flag    u16                                 "OVER"
//     field number     u16     from 0                      -
//     DECIMAL, PDECIMAL only: places byte, size byte       "PLACES", "SIZE"
//                                                          (only when decimals are checked)
//     STRING, CSTRING, PSTRING only: element length u16,   -
//                                    picture string        -
//   per memo or blob:
//     external name    string                              -
//     label            string                              -
//     size             u16                                 "SIZE" unless the declared memo is a BLOB
//     attributes       u16     0x02 BINARY, 0x04 BLOB       the BINARY bit only ("BINARY")
//   per key or index:
//     external name    string                              -
//     label            string                              -
//     attributes       byte    key_encoding.h kKeyAttr*     all bits but PRIMARY ("ATTRIBUTE")
//     component count  u16                                 "FIELDS"
//     per component: field number u16 (from 0)             "FIELD"
//                    descending flag u16 (1 / 0)           "ASCENDING"
//
// Why it is stored: a file outlives the program that made it, and a table
// read through a declaration that places its fields, keys or memos
// differently would misread every record. The items that decide how bytes
// are read are compared; names and pictures, which only label them, are not.
//
// Reading trusts nothing: every byte comes through a bounded block reader,
// the stream cannot run past the last block a u16 can number, and a
// definition read to build a table's tables is checked to be usable (fields
// inside the record, components on existing fields, at most 240 keys and
// 255 memos) and to be what a writer writes (no field of type 0, flags 0 or
// 1). So the fields a stream counts must be there: absent blocks, which read
// as zeros, end the reading at their first field. Any bytes give a
// definition, a mismatch or a DefinitionError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kv::engine {

// A text of the stream: nullopt is the absent text.
using DefinitionText = std::optional<std::string>;

// Memo attribute bits of the stream.
inline constexpr uint16_t kDefinitionMemoBinary = 0x02;
inline constexpr uint16_t kDefinitionMemoBlob = 0x04;

// The highest stream version this engine reads.
inline constexpr uint16_t kDefinitionVersionLimit = 2;

struct DefinitionField {
  uint8_t type = 0;
  uint16_t offset = 0;
  DefinitionText name;          // the external name, or the label without one
  uint16_t element_count = 1;
  uint16_t size = 0;            // total, all elements
  uint16_t overlaid = 0;        // 1 for a field over another one, else 0
  uint16_t number = 0;          // position in the field table, from 0
  uint8_t places = 0;           // DECIMAL, PDECIMAL only
  uint8_t decimal_size = 0;     // DECIMAL, PDECIMAL only
  uint16_t element_length = 0;  // STRING, CSTRING, PSTRING only
  DefinitionText picture;       // STRING, CSTRING, PSTRING only
  bool operator==(const DefinitionField&) const = default;
};

struct DefinitionMemo {
  DefinitionText external_name;
  DefinitionText label;
  uint16_t size = 0;
  uint16_t attributes = 0;  // kDefinitionMemo*
  bool operator==(const DefinitionMemo&) const = default;
};

struct DefinitionComponent {
  uint16_t field = 0;       // position in the field table, from 0
  uint16_t descending = 0;  // 1 descending, 0 ascending
  bool operator==(const DefinitionComponent&) const = default;
};

struct DefinitionKey {
  DefinitionText external_name;
  DefinitionText label;
  uint8_t attributes = 0;  // kKeyAttr* (key_encoding.h)
  std::vector<DefinitionComponent> components;
  bool operator==(const DefinitionKey&) const = default;
};

struct TableDefinition {
  uint16_t record_length = 0;
  std::vector<DefinitionField> fields;
  std::vector<DefinitionMemo> memos;
  std::vector<DefinitionKey> keys;
  bool operator==(const TableDefinition&) const = default;
};

// The version a definition is written with: 2 when a memo is a BLOB, else 1.
uint16_t DefinitionVersion(const TableDefinition& definition);

enum class DefinitionFault {
  kTooManyItems,       // writing: more fields, memos, keys or components than a u16 counts
  kBlockTooLong,       // a stored block of more than 512 bytes
  kPastEnd,            // the stream runs past block 65535
  kNewerVersion,       // reading: version above kDefinitionVersionLimit
  kTooManyKeys,        // reading: more than 240 keys
  kTooManyMemos,       // reading: more than 255 memos
  kFieldOutsideRecord, // reading: a field beyond the record length
  kNoSuchField,        // reading: a component on a field the table lacks
  kBadFlag,            // reading: an overlaid or descending flag neither 0 nor 1
  kNoFieldType,        // reading: a field of type 0, which ends a record descriptor
};

const char* DefinitionFaultText(DefinitionFault fault);

// Why a stream could not be written or read, and where: the item (field,
// memo or key, from 0) and the byte position in the stream.
struct DefinitionError {
  DefinitionFault fault = DefinitionFault::kPastEnd;
  uint32_t item = 0;
  size_t position = 0;
  std::string Describe() const;
  bool operator==(const DefinitionError&) const = default;
};

template <typename T>
class DefinitionResult {
 public:
  DefinitionResult(T value) : v_(std::move(value)) {}
  DefinitionResult(DefinitionError error) : v_(std::move(error)) {}
  bool ok() const { return std::holds_alternative<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  T& value() { return std::get<T>(v_); }
  const DefinitionError& error() const { return std::get<DefinitionError>(v_); }

 private:
  std::variant<T, DefinitionError> v_;
};

// The stored blocks of a stream: block n, or nullopt when the file has no
// such block. The bytes returned need stay valid only until the next call.
using DefinitionBlocks =
    std::function<std::optional<std::span<const uint8_t>>(uint16_t block)>;

// Blocks cut from contiguous stream bytes (which must outlive the result):
// block n is bytes [512 n, 512 n + 512), missing beyond the end.
DefinitionBlocks BlocksOf(std::span<const uint8_t> stream);

// The stream of a definition, version by DefinitionVersion. Texts are
// written up to a zero byte they may hold. Fails only with kTooManyItems.
DefinitionResult<std::vector<uint8_t>> EncodeDefinitionStream(const TableDefinition& definition);

// The stream cut into its blocks: block n is the data of record T, FA, n.
std::vector<std::span<const uint8_t>> DefinitionStreamBlocks(std::span<const uint8_t> stream);

// A stored definition and the version it was written with.
struct StoredDefinition {
  uint16_t version = 0;
  TableDefinition definition;
  bool operator==(const StoredDefinition&) const = default;
};

// Reads the whole stream to build a table's tables from it (a program that
// declares no record). Fails on a newer version and on a definition that
// cannot describe a table (see the top of this file).
DefinitionResult<StoredDefinition> ReadDefinitionStream(const DefinitionBlocks& blocks);

// What differs first between a stored stream and a declaration.
enum class MismatchKind {
  kVersion,    // "VERSION": the stream is newer than this engine
  kFile,       // "FIELDS", "MEMOS", "KEYS": the counts
  kField,      // "TYPE", "DIM", "SIZE", "OVER", "PLACES": field `item`
  kMemo,       // "SIZE", "BINARY": memo `item`
  kKey,        // "ATTRIBUTE", "FIELDS": key `item`
  kComponent,  // "FIELD", "ASCENDING": component `component` of key `item`
};

struct DefinitionMismatch {
  MismatchKind kind = MismatchKind::kFile;
  const char* name = "";   // the attribute that differs, as posted
  uint32_t item = 0;       // field, memo or key position, from 0
  uint32_t component = 0;  // component position, from 0
  bool operator==(const DefinitionMismatch& other) const;
};

struct CompareOptions {
  // The DecimalCheck option: compare the places and size of DECIMAL and
  // PDECIMAL fields.
  bool decimal_check = true;
};

// Reads the stored stream item by item against `declared` and stops at the
// first difference: nullopt when they agree. Fails only when the stream
// cannot be read (kBlockTooLong, kPastEnd).
DefinitionResult<std::optional<DefinitionMismatch>> CompareDefinitionStream(
    const DefinitionBlocks& blocks, const TableDefinition& declared,
    const CompareOptions& options = {});

}  // namespace kv::engine
