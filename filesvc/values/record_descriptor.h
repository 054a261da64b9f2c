// RecordDescriptor: the byte string that describes the fields of a record.
//
// Format (all multi-byte numbers little-endian):
//
//   header, 14 bytes: type 22 (GROUP), flags 0, u32 record size,
//     u32 field count (every entry that follows, group members included),
//     u32 total length of the descriptor, header included.
//   then one entry per field in declaration order, a group's members directly
//   after the group's own entry:
//     type byte (see data_types.h)
//     flags byte: 0x01 external name follows, 0x02 label follows,
//       0x04 picture follows (STRING, CSTRING, PSTRING, MEMO only),
//       0x08 offset adjustment follows, 0x10 dimensions follow
//     type part:
//       DECIMAL, PDECIMAL:             byte size, byte count of decimal places
//       STRING, CSTRING, PSTRING, MEMO: compact length, then the picture
//                                       (null-terminated) if flag 0x04
//       GROUP:                         u32 size, u32 member count (every entry
//                                       inside it, nested members included),
//                                       u32 length from the start of this entry
//                                       to the end of its last member's entry
//       type 31:                       byte size
//       any other type:                nothing (the size follows from the type)
//     label, null-terminated, if flag 0x02
//     external name, null-terminated, if flag 0x01
//     offset adjustment, a compact integer, if flag 0x08
//     dimensions, if flag 0x10: byte count, then that many compact extents
//
// Offsets: a running position starts at 0 for the record and at a group's
// offset for its members. A field lies at the running position plus its
// adjustment (negative for a field over an earlier one); the running position
// then moves to that offset plus element size times the product of the
// dimensions. MEMO and BLOB entries take no bytes: memos are not part of the
// record buffer. A STRING-like entry with a negative declared length is kept
// as declared (drivers report it) and takes no bytes.
//
// Decoding is defensive: every read is bounded by the bytes given and by the
// descriptor's own lengths, counts are checked against the length before
// anything is allocated, and every field must lie inside its group and the
// record. A malformed descriptor yields a DescriptorError naming the entry
// and the reason; callers report it as error 75, "Invalid Field Type
// Descriptor". Encoding accepts only what decoding accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kv::filesvc {

inline constexpr size_t kDescriptorHeaderSize = 14;
// The one type number without a name that has its own descriptor form.
inline constexpr uint8_t kOneByteSizeType = 31;

// Descriptor flag bits.
inline constexpr uint8_t kFieldHasExternalName = 0x01;
inline constexpr uint8_t kFieldHasLabel = 0x02;
inline constexpr uint8_t kFieldHasPicture = 0x04;
inline constexpr uint8_t kFieldHasOffsetAdjustment = 0x08;
inline constexpr uint8_t kFieldHasDimensions = 0x10;

// One entry as declared: what an encoder writes and a decoder reads back.
// The flags byte follows from which optional parts are present.
struct FieldDeclaration {
  uint8_t type = 0;
  // STRING, CSTRING, PSTRING, MEMO: the declared length (compact, signed).
  // DECIMAL, PDECIMAL: the size in bytes. Type 31: its size. Else unused (0).
  int32_t length = 0;
  // DECIMAL, PDECIMAL: count of decimal places. Else unused (0).
  uint8_t places = 0;
  // GROUP: size of one element and the count of entries inside the group,
  // nested members included. Else unused (0).
  uint32_t group_size = 0;
  uint32_t member_count = 0;
  std::optional<std::string> picture;
  std::optional<std::string> label;
  std::optional<std::string> external_name;
  std::optional<int32_t> offset_adjustment;
  // Extents, each at least 1; empty when the field has no dimensions.
  std::vector<uint32_t> dimensions;

  uint8_t Flags() const;
  bool operator==(const FieldDeclaration&) const = default;
};

// One decoded entry: the declaration and where the field lies.
struct FieldEntry {
  FieldDeclaration declared;
  uint8_t flags = 0;
  uint32_t offset = 0;         // from the start of the record
  uint32_t element_size = 0;   // bytes of one element in the record
  uint32_t element_count = 1;  // product of the dimensions, 1 without
  uint32_t size = 0;           // element_size * element_count
  uint32_t group_extent = 0;   // GROUP: bytes of its entry and its members'
  int32_t group = -1;          // index of the enclosing group entry, -1 at top

  bool IsGroup() const;
  // The external name when there is one, else the label (possibly empty).
  const std::string& Name() const;
};

// The decoded record: its size and its entries in declaration order. Field
// number n (from 1) is fields[n - 1].
struct RecordLayout {
  uint32_t record_size = 0;
  uint32_t descriptor_length = 0;
  std::vector<FieldEntry> fields;
};

enum class DescriptorFault {
  kMissing,               // no descriptor bytes at all
  kTruncatedHeader,       // fewer than 14 bytes
  kNotAGroup,             // header type is not GROUP
  kHeaderFlags,           // header flags byte is not 0
  kBadLength,             // total length below the header size
  kTruncated,             // total length beyond the bytes given
  kTooManyFields,         // field count cannot fit in the length
  kTruncatedEntry,        // an entry runs past its group or the descriptor
  kUnknownFlags,          // flags bits other than 0x01..0x10
  kPictureNotAllowed,     // picture flag on a type without a picture
  kUnterminatedText,      // label, name or picture without its terminator
  kNoDimensions,          // dimension flag with a count of 0
  kBadDimension,          // an extent below 1
  kTooManyElements,       // product of the extents beyond 32 bits
  kBadDecimal,            // decimal size 0 or more places than digits
  kFieldOutsideGroup,     // a field starts or ends outside its group/record
  kGroupCountTooLarge,    // a group claims entries its parent does not have
  kGroupExtentMismatch,   // a group's length disagrees with its members
  kTrailingBytes,         // entries end before the descriptor's length
  kValueTooLarge,         // encoder only: a value the format cannot hold
  kTextHasNul,            // encoder only: a text with an embedded zero byte
};

// Why a descriptor was refused. entry is 0 for the header, else the number of
// the entry (from 1); position is the byte offset where the fault was seen.
struct DescriptorError {
  DescriptorFault fault = DescriptorFault::kMissing;
  uint32_t entry = 0;
  size_t position = 0;

  // "entry 3 at byte 41: picture flag on a type without a picture"
  std::string Describe() const;
  bool operator==(const DescriptorError&) const = default;
};

const char* DescriptorFaultText(DescriptorFault fault);

// Either a value or the reason it could not be made.
template <typename T>
class DescriptorResult {
 public:
  DescriptorResult(T value) : v_(std::move(value)) {}
  DescriptorResult(DescriptorError error) : v_(std::move(error)) {}
  bool ok() const { return std::holds_alternative<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  T& value() { return std::get<T>(v_); }
  const DescriptorError& error() const { return std::get<DescriptorError>(v_); }

 private:
  std::variant<T, DescriptorError> v_;
};

// Decodes the descriptor at the start of `bytes`. Bytes after the header's
// total length are not part of the descriptor and are ignored.
DescriptorResult<RecordLayout> DecodeRecordDescriptor(const uint8_t* bytes,
                                                      size_t length);

// Decodes the descriptor a declaration refers to. Declarations are static
// program data without a separate length, so the header's total length is
// trusted to lie within the referenced bytes; only the header is read first.
DescriptorResult<RecordLayout> DecodeDeclaredRecordDescriptor(const uint8_t* descriptor);

// The descriptor for `fields` (in declaration order) of a record of
// `record_size` bytes. Fails with the fault decoding would report, or with a
// value the format cannot hold.
DescriptorResult<std::vector<uint8_t>> EncodeRecordDescriptor(
    uint32_t record_size, std::span<const FieldDeclaration> fields);

// The decls of a decoded layout, ready to be encoded again.
std::vector<FieldDeclaration> DeclarationsOf(const RecordLayout& layout);

}  // namespace kv::filesvc
