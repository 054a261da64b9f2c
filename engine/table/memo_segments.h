// MemoSegments: how the contents of a memo or a blob are cut into segment
// records of the record tree, and how the segments are put back together.
//
// A memo or blob of record R of table T is a run of records keyed
// T, FC, R, memo number (its position among the table's memos, from 0),
// segment number (big-endian, from 0). The segments are consecutive and
// complete: segment n of a MEMO holds the stored bytes from n * 256 on, at
// most 256 of them; the first segment of a BLOB starts with the blob's total
// size (uint32, little-endian) and every segment holds up to 10240 blob
// bytes, segment n those from n * 10240 on. Contents whose stored length is 0
// have no segments.
//
// Stored length: a text MEMO without its trailing blanks, a BINARY memo
// without its trailing zero bytes, a BLOB its whole size. Reading fills what
// no segment filled with blanks (text) or zero bytes (BINARY), so a memo
// buffer comes back exactly as it was written. A text memo of a file with
// the OEM attribute is stored in the OEM character set.
//
// Guarantees: the encoder only produces segments the decoder accepts, and
// decoding them gives the stored bytes back. The decoder reads nothing
// outside the spans it is given and answers any bytes either with the
// contents or with a SegmentError; it never allocates more than the sizes
// its kind allows (a memo's declared size, a blob's 671088640 bytes).
// Byte layout and reasons: docs/velmarix-format.md, "Memo and blob segments".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "engine/store/record_catalogue.h"
#include "engine/store/tree_record.h"

#include "filesvc/values/blob_contents.h"

namespace kv::engine {

// Bytes of contents per segment.
inline constexpr size_t kMemoSegmentBytes = 256;
inline constexpr size_t kBlobSegmentBytes = 10240;
// The blob size at the start of a blob's first segment.
inline constexpr size_t kBlobSizePrefixBytes = 4;
// The largest blob.
inline constexpr uint32_t kMaxBlobSize = filesvc::kMaxBlobBytes;

enum class MemoKind : uint8_t {
  kText,    // MEMO: blank-padded text
  kBinary,  // MEMO with BINARY: zero-padded bytes
  kBlob,    // BLOB: bytes of any size up to kMaxBlobSize
};

// The kind a memo declaration's attributes (MemoDeclaration::attributes or
// the definition stream's memo attributes) give: BLOB before BINARY.
MemoKind MemoKindOf(uint16_t attributes);

// How many leading bytes of `contents` are stored: all of a blob's, a text
// memo's up to its last non-blank, a binary memo's up to its last non-zero.
size_t StoredLength(MemoKind kind, std::span<const uint8_t> contents);

// The number of segments `stored_length` bytes take.
uint32_t SegmentCount(MemoKind kind, size_t stored_length);

// One memo or blob of one record: where its segments live and how its
// contents are kept.
struct MemoSegmentPlace {
  uint32_t table = 0;
  uint32_t record = 0;
  uint8_t memo = 0;  // position among the table's memos and blobs, from 0
  MemoKind kind = MemoKind::kText;
  bool oem = false;  // the file has the OEM attribute (text memos only)
};

// One segment record as the encoder makes it: its key (T, FC, R, memo,
// segment) followed by its data.
struct SegmentRecord {
  std::vector<uint8_t> bytes;
  std::span<const uint8_t> key() const { return std::span(bytes).first(KeyLength()); }
  std::span<const uint8_t> data() const { return std::span(bytes).subspan(KeyLength()); }
  bool operator==(const SegmentRecord&) const = default;

 private:
  size_t KeyLength() const { return bytes.size() < kMemoSegmentKeyLength ? bytes.size() : kMemoSegmentKeyLength; }
};

// Cuts stored contents into their segment records. The contents are the
// memo buffer or the blob as the program holds it; only the stored length is
// written (see StoredLength). Segments are made one at a time, so a large
// blob is never copied whole.
class SegmentEncoder {
 public:
  // nullopt when the contents cannot be stored: a blob above kMaxBlobSize,
  // or more segments than a segment number counts. `contents` must outlive
  // the encoder.
  static std::optional<SegmentEncoder> Make(const MemoSegmentPlace& place,
                                            std::span<const uint8_t> contents);

  uint32_t segment_count() const { return count_; }
  // The record of segment n into *out; false (and *out empty) when n is not
  // below segment_count().
  bool Encode(uint32_t n, SegmentRecord* out) const;
  // The same as a record of the tree, ready for insertion; null when n is
  // not below segment_count().
  RecordPtr MakeRecord(uint32_t n) const;

 private:
  SegmentEncoder(const MemoSegmentPlace& place, std::span<const uint8_t> stored, uint32_t count)
      : place_(place), stored_(stored), count_(count) {}

  MemoSegmentPlace place_;
  std::span<const uint8_t> stored_;
  uint32_t count_ = 0;
};

// Every segment record of the contents, in order.
std::optional<std::vector<SegmentRecord>> EncodeSegments(const MemoSegmentPlace& place,
                                                         std::span<const uint8_t> contents);

// Why segments do not make a memo or blob.
enum class SegmentError : uint8_t {
  kWrongKey,           // not a segment key of this table, record and memo
  kOutOfOrder,         // segment numbers not 0, 1, 2, ...
  kEmptySegment,       // a segment with no contents (a blob's: only its size)
  kShortSegment,       // a segment before the last one holds less than a full segment
  kOversizedSegment,   // more bytes than one segment holds
  kTooLong,            // a memo's segments exceed its declared size
  kMissingBlobSize,    // a blob's first segment is shorter than the size it starts with
  kBlobTooLarge,       // the size a blob's first segment gives exceeds kMaxBlobSize
  kBlobSizeMismatch,   // the blob's segments hold more or fewer bytes than its size
  kTrailingSegment,    // a segment after the blob's bytes are complete
};

// "wrong key", "segments out of order", ...
const char* SegmentErrorName(SegmentError error);

// Puts one memo's or blob's segments back together, one segment at a time
// as a cursor walks them. The result is the stored bytes in the program's
// character set (not yet padded to the memo buffer).
class SegmentAssembler {
 public:
  // `capacity`: a memo's declared size; ignored for a blob.
  SegmentAssembler(const MemoSegmentPlace& place, uint32_t capacity);

  // Adds the next segment record. After an error the assembler keeps it and
  // takes nothing more.
  void Add(std::span<const uint8_t> key, std::span<const uint8_t> data);
  // The contents, or the first error. No segments at all give empty contents.
  std::variant<std::vector<uint8_t>, SegmentError> Finish();

 private:
  bool Fail(SegmentError error);
  bool AddBlobSegment(std::span<const uint8_t> data);
  bool AddMemoSegment(std::span<const uint8_t> data);

  MemoSegmentPlace place_;
  uint32_t capacity_;
  uint32_t next_segment_ = 0;
  uint32_t blob_size_ = 0;
  bool last_was_short_ = false;
  std::optional<SegmentError> error_;
  std::vector<uint8_t> bytes_;
};

// Decodes a whole run of segment records (key and data together, as
// SegmentRecord::bytes holds them).
std::variant<std::vector<uint8_t>, SegmentError> DecodeSegments(
    const MemoSegmentPlace& place, uint32_t capacity,
    std::span<const std::span<const uint8_t>> records);

// Copies decoded contents into a memo buffer and fills the rest with blanks
// (text) or zero bytes (binary); contents longer than the buffer are cut.
void FillMemoBuffer(MemoKind kind, std::span<const uint8_t> contents, std::span<uint8_t> buffer);

}  // namespace kv::engine
