// KeyEncoding: key entries whose unsigned bytewise order is the key's
// declared order.
//
// A key entry is a TreeRecord: T (4 bytes), the key number (1 byte), each
// component of the record encoded in declaration order, and for a DUP key the
// record number R (4 bytes, big-endian) that makes equal values distinct and
// orders them by record number. An entry of a unique key carries R as its
// data; an entry of a DUP key is all key. Each component takes exactly the
// size of its field, so a key's entries all have one length.
//
// Component encodings, by the field's data type:
//
//   SHORT, LONG           bytes reversed (big-endian), top bit inverted
//   USHORT, ULONG,        bytes reversed (big-endian)
//   DATE, TIME
//   SREAL, REAL           bytes reversed; a negative value (sign bit set) has
//                         every byte inverted, a positive one its sign bit set
//   DECIMAL               bytes copied; a non-zero high nibble of the first
//                         byte (negative) is cleared; 0x80 is subtracted from
//                         the first byte; a negative value then has every
//                         byte inverted
//   STRING, GROUP         bytes copied, then ToKeyForm
//   CSTRING               the text up to its terminating zero, zeros after
//                         it, then ToKeyForm
//   PSTRING               the text after its length byte, zeros after it,
//                         then ToKeyForm
//   any other type        bytes copied (BYTE, PDECIMAL, BFLOAT4, BFLOAT8 ...)
//
// A descending component has every byte inverted after encoding. Why each
// rule: a two's complement number sorts as unsigned once its sign bit is
// flipped; an IEEE number sorts as sign and magnitude, so positives move
// above negatives and negatives reverse; a DECIMAL's sign nibble is 0 or F,
// which would put negatives above positives. Strings take the collation
// weights of the table's own tables, so the order does not change when the
// runtime's collation does. PDECIMAL and the binary floats are copied as
// they are, so their negative values do not sort below the positive ones.
//
// The encoder reads only the bytes of its components inside the record it
// is given; components are checked against the record length when the
// encoder is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "filesvc/environment/collation_tables.h"

namespace kv::engine {

// Key attribute bits, as the driver's key table and the stored definition
// hold them.
inline constexpr uint8_t kKeyAttrDup = 0x01;
inline constexpr uint8_t kKeyAttrOpt = 0x02;
inline constexpr uint8_t kKeyAttrNocase = 0x04;
inline constexpr uint8_t kKeyAttrPrimary = 0x10;
inline constexpr uint8_t kKeyAttrIndex = 0x20;
inline constexpr uint8_t kKeyAttrDynamic = 0x40;  // an index without components

// The longest the components of one key may be together.
inline constexpr size_t kMaxKeyComponentsWidth = 7526;

// One component: where its field lies in the record and how it is ordered.
struct KeyComponentField {
  uint8_t type = 0;       // data type number
  uint32_t offset = 0;    // of the field in the record
  uint32_t size = 0;      // of the field in bytes (one element)
  uint8_t places = 0;     // DECIMAL: count of decimal places (not used to encode)
  bool descending = false;
  bool operator==(const KeyComponentField&) const = default;
};

// Encodes one component of `record` (which holds the field) into out[0, size).
// `nocase` and `oem` are the key's NOCASE attribute and the table's OEM flag;
// `tables` are the table's own collation tables.
void EncodeComponent(const KeyComponentField& component, const uint8_t* record, uint8_t* out,
                     const filesvc::CollationTables& tables, bool nocase, bool oem);

// Whether the component's field is empty as OPT counts it: a STRING or GROUP
// all blanks, a CSTRING or PSTRING with first byte 0, anything else all zero.
bool ComponentIsEmpty(const KeyComponentField& component, const uint8_t* record);

// The field bytes an encoded component came from (size bytes into field),
// for the types whose encoding keeps every bit: integers, DATE, TIME, SREAL,
// REAL, DECIMAL, and the types copied unchanged. False for the string types
// and GROUP, whose collation weights need not be reversible.
bool DecodeComponent(const KeyComponentField& component, const uint8_t* encoded, uint8_t* field);

// The entries of one key of one table.
class KeyEncoder {
 public:
  // nullopt when key_number is 240 or more, a component lies outside a
  // record of record_length bytes, or the components together exceed
  // kMaxKeyComponentsWidth. `tables` must outlive the encoder.
  static std::optional<KeyEncoder> Make(uint32_t table, uint8_t key_number, uint8_t attributes,
                                        std::vector<KeyComponentField> components,
                                        uint32_t record_length,
                                        const filesvc::CollationTables& tables, bool oem);

  uint32_t table() const { return table_; }
  uint8_t key_number() const { return key_number_; }
  uint8_t attributes() const { return attributes_; }
  // Whether entries end with R. An index always allows duplicates, so its
  // entries do so whether or not the DUP bit is set.
  bool dup() const { return (attributes_ & (kKeyAttrDup | kKeyAttrIndex)) != 0; }
  bool opt() const { return (attributes_ & kKeyAttrOpt) != 0; }
  bool nocase() const { return (attributes_ & kKeyAttrNocase) != 0; }
  const std::vector<KeyComponentField>& components() const { return components_; }
  uint32_t record_length() const { return record_length_; }

  // Bytes of the encoded components together.
  size_t components_width() const { return width_; }
  // Key length of every entry: 5 + components (+ 4 for DUP).
  size_t entry_key_length() const;
  // Total length of every entry: the key plus R for a unique key.
  size_t entry_length() const;

  // Whether the record gets no entry: the key is OPT and every component is
  // empty. False for a record shorter than record_length().
  bool OmitsRecord(std::span<const uint8_t> record) const;

  // The encoded components of `record` into out[0, components_width()).
  // False, with nothing written, when the record is shorter than
  // record_length().
  [[nodiscard]] bool EncodeComponents(std::span<const uint8_t> record, uint8_t* out) const;

  // The entry of `record` with record number R, key and data together, into
  // *out (resized to entry_length()); the first entry_key_length() bytes are
  // its key. False when the record is shorter than record_length().
  [[nodiscard]] bool MakeEntry(std::span<const uint8_t> record, uint32_t record_number,
                               std::vector<uint8_t>* out) const;

  // The entry made from components already encoded (a position string's
  // components), as MakeEntry. False unless exactly components_width()
  // bytes are given.
  [[nodiscard]] bool MakeEntryFromComponents(std::span<const uint8_t> components,
                                             uint32_t record_number,
                                             std::vector<uint8_t>* out) const;

  // The encoded components of an entry's key: the bytes after the key
  // number, without R. Empty when the key does not have this key's prefix
  // and length.
  std::span<const uint8_t> EntryComponents(std::span<const uint8_t> entry_key) const;

 private:
  KeyEncoder() = default;

  uint32_t table_ = 0;
  uint8_t key_number_ = 0;
  uint8_t attributes_ = 0;
  std::vector<KeyComponentField> components_;
  uint32_t record_length_ = 0;
  size_t width_ = 0;
  const filesvc::CollationTables* tables_ = nullptr;
  bool oem_ = false;
};

}  // namespace kv::engine
