/*
 * Cuts a memo's contents into numbered segment records and joins such records again. Going out,
 * trailing padding is trimmed, the rest is divided into pieces of a size fixed by the kind, and
 * each piece is stored behind its own key. Coming back, segments must arrive in ascending number
 * from 0; the first error stops the assembly and is reported at the end. A blob is never trimmed,
 * and its first segment carries the total size, against which the joined bytes are checked. Text
 * may be stored in the OEM character set, while callers see ANSI.
 */
#include "engine/table/memo_segments.h"

#include <algorithm>
#include <cstring>

#include "engine/store/byte_order.h"
#include "filesvc/declarations/declarations.h"
#include "platform/charset.h"

namespace kv::engine {
namespace {

// Segment numbers are 16 bits wide.
constexpr uint32_t kSegmentNumberLimit = 65536;

size_t SegmentBytes(MemoKind kind) {
  return kind == MemoKind::kBlob ? kBlobSegmentBytes : kMemoSegmentBytes;
}

// The byte whose trailing run is insignificant, if the kind has one.
std::optional<uint8_t> PaddingByte(MemoKind kind) {
  switch (kind) {
    case MemoKind::kText: return uint8_t{' '};
    case MemoKind::kBinary: return uint8_t{0};
    case MemoKind::kBlob: break;
  }
  return std::nullopt;
}

// Binary memos and blobs keep their bytes unchanged even where the place is marked OEM.
bool ConvertsOem(const MemoSegmentPlace& place) {
  return place.oem && place.kind == MemoKind::kText;
}

}  // namespace

// The blob bit is tested first, so it wins when both bits are set.
MemoKind MemoKindOf(uint16_t attributes) {
  if (attributes & filesvc::kMemoBlob) return MemoKind::kBlob;
  if (attributes & filesvc::kMemoBinary) return MemoKind::kBinary;
  return MemoKind::kText;
}

// Trims from the end only: a text memo of "a b" and two spaces gives 3, and one of nothing but
// spaces gives 0. A blob keeps its full length, since it has no padding byte.
size_t StoredLength(MemoKind kind, std::span<const uint8_t> contents) {
  const std::optional<uint8_t> padding = PaddingByte(kind);
  if (!padding) return contents.size();
  size_t length = contents.size();
  while (length > 0 && contents[length - 1] == *padding) --length;
  return length;
}

// Rounds up, so one byte more than a full segment takes two segments, and a length of 0 takes
// none.
uint32_t SegmentCount(MemoKind kind, size_t stored_length) {
  const size_t per = SegmentBytes(kind);
  const size_t count = (stored_length + per - 1) / per;
  // Capped rather than cut to 32 bits, so that a huge count cannot wrap to a small one and pass
  // the limit in Make.
  return count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
}

// ---- encoding ----

std::optional<SegmentEncoder> SegmentEncoder::Make(const MemoSegmentPlace& place,
                                                   std::span<const uint8_t> contents) {
  if (place.kind == MemoKind::kBlob && contents.size() > kMaxBlobSize) return std::nullopt;
  // A view into the caller's contents, not a copy: they must stay alive and unchanged as long as
  // the encoder is used.
  const std::span<const uint8_t> stored = contents.first(StoredLength(place.kind, contents));
  const uint32_t count = SegmentCount(place.kind, stored.size());
  // A count of exactly 65536 still fits, its segments being numbered 0 to 65535; this makes the
  // 16-bit cast in Encode lossless.
  if (count > kSegmentNumberLimit) return std::nullopt;
  return SegmentEncoder(place, stored, count);
}

bool SegmentEncoder::Encode(uint32_t n, SegmentRecord* out) const {
  out->bytes.clear();
  // Past the last segment the output is left empty; this test also keeps the subtraction below
  // from wrapping.
  if (n >= count_) return false;
  const size_t per = SegmentBytes(place_.kind);
  const std::span<const uint8_t> part = stored_.subspan(n * per, std::min(per, stored_.size() - n * per));
  // The size comes on top of a full piece of data, so the offsets n * per are the same with or
  // without it.
  const bool size_prefix = place_.kind == MemoKind::kBlob && n == 0;
  const auto key = MemoSegmentKey(place_.table, place_.record, place_.memo, static_cast<uint16_t>(n));
  out->bytes.assign(key.begin(), key.end());
  if (size_prefix) {
    uint8_t size[kBlobSizePrefixBytes];
    StoreLE32(size, static_cast<uint32_t>(stored_.size()));
    out->bytes.insert(out->bytes.end(), size, size + kBlobSizePrefixBytes);
  }
  const size_t at = out->bytes.size();
  out->bytes.insert(out->bytes.end(), part.begin(), part.end());
  // Converts the copy in the record, from `at` on: the key before it must stay as it is, and so do
  // the caller's contents.
  if (ConvertsOem(place_)) platform::AnsiToOem(out->bytes.data() + at, part.size());
  return true;
}

RecordPtr SegmentEncoder::MakeRecord(uint32_t n) const {
  SegmentRecord record;
  if (!Encode(n, &record)) return nullptr;
  return RecordPtr(TreeRecord::Make(record.bytes, kMemoSegmentKeyLength));
}

std::optional<std::vector<SegmentRecord>> EncodeSegments(const MemoSegmentPlace& place,
                                                         std::span<const uint8_t> contents) {
  const auto encoder = SegmentEncoder::Make(place, contents);
  if (!encoder) return std::nullopt;
  std::vector<SegmentRecord> records(encoder->segment_count());
  for (uint32_t n = 0; n < records.size(); ++n) encoder->Encode(n, &records[n]);
  return records;
}

// ---- decoding ----

const char* SegmentErrorName(SegmentError error) {
  switch (error) {
    case SegmentError::kWrongKey: return "wrong key";
    case SegmentError::kOutOfOrder: return "segments out of order";
    case SegmentError::kEmptySegment: return "empty segment";
    case SegmentError::kShortSegment: return "short segment before the last";
    case SegmentError::kOversizedSegment: return "oversized segment";
    case SegmentError::kTooLong: return "memo longer than its declared size";
    case SegmentError::kMissingBlobSize: return "blob segment without its size";
    case SegmentError::kBlobTooLarge: return "blob size above the limit";
    case SegmentError::kBlobSizeMismatch: return "blob segments disagree with its size";
    case SegmentError::kTrailingSegment: return "segment after the end of the blob";
  }
  return "unknown";
}

SegmentAssembler::SegmentAssembler(const MemoSegmentPlace& place, uint32_t capacity)
    : place_(place), capacity_(capacity) {}

bool SegmentAssembler::Fail(SegmentError error) {
  error_ = error;
  return false;
}

// The first error sticks: later segments are ignored, and Finish reports it. The expected number
// advances only when a segment is accepted.
void SegmentAssembler::Add(std::span<const uint8_t> key, std::span<const uint8_t> data) {
  if (error_) return;
  const auto parsed = ParseRecordKey(key);
  if (!parsed || parsed->kind != RecordKind::kMemoSegment || parsed->table != place_.table ||
      parsed->record != place_.record || parsed->memo != place_.memo) {
    Fail(SegmentError::kWrongKey);
    return;
  }
  if (parsed->segment != next_segment_) {
    Fail(SegmentError::kOutOfOrder);
    return;
  }
  const bool added = place_.kind == MemoKind::kBlob ? AddBlobSegment(data) : AddMemoSegment(data);
  if (added) ++next_segment_;
}

bool SegmentAssembler::AddBlobSegment(std::span<const uint8_t> data) {
  if (next_segment_ == 0) {
    if (data.size() < kBlobSizePrefixBytes) return Fail(SegmentError::kMissingBlobSize);
    blob_size_ = LoadLE32(data.data());
    if (blob_size_ > kMaxBlobSize) return Fail(SegmentError::kBlobTooLarge);
    // From here the size limits apply to the data alone, as they do for the later segments.
    data = data.subspan(kBlobSizePrefixBytes);
  } else if (bytes_.size() == blob_size_) {
    return Fail(SegmentError::kTrailingSegment);
  } else if (last_was_short_) {
    return Fail(SegmentError::kShortSegment);
  }
  if (data.empty()) return Fail(SegmentError::kEmptySegment);
  if (data.size() > kBlobSegmentBytes) return Fail(SegmentError::kOversizedSegment);
  // Accepted bytes never exceed the declared size, so the subtraction cannot wrap.
  if (data.size() > blob_size_ - bytes_.size()) return Fail(SegmentError::kBlobSizeMismatch);
  last_was_short_ = data.size() < kBlobSegmentBytes;
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return true;
}

bool SegmentAssembler::AddMemoSegment(std::span<const uint8_t> data) {
  // Only the last segment may be short, which shows only when another one follows it.
  if (last_was_short_) return Fail(SegmentError::kShortSegment);
  if (data.empty()) return Fail(SegmentError::kEmptySegment);
  if (data.size() > kMemoSegmentBytes) return Fail(SegmentError::kOversizedSegment);
  // The capacity is checked against the total so far, before anything is appended, so the joined
  // memo never outgrows it.
  if (data.size() > capacity_ - bytes_.size()) return Fail(SegmentError::kTooLong);
  last_was_short_ = data.size() < kMemoSegmentBytes;
  const size_t at = bytes_.size();
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  if (ConvertsOem(place_)) platform::OemToAnsi(bytes_.data() + at, data.size());
  return true;
}

std::variant<std::vector<uint8_t>, SegmentError> SegmentAssembler::Finish() {
  if (error_) return *error_;
  // Blob segments missing at the end are noticed only here, when no further segment comes.
  if (place_.kind == MemoKind::kBlob && bytes_.size() != blob_size_) {
    return SegmentError::kBlobSizeMismatch;
  }
  // Moves the bytes out, so the assembler is spent after a successful call.
  return std::move(bytes_);
}

std::variant<std::vector<uint8_t>, SegmentError> DecodeSegments(
    const MemoSegmentPlace& place, uint32_t capacity,
    std::span<const std::span<const uint8_t>> records) {
  SegmentAssembler assembler(place, capacity);
  for (const std::span<const uint8_t> record : records) {
    // Checked before the split, since taking the first bytes of a shorter span is undefined.
    if (record.size() < kMemoSegmentKeyLength) return SegmentError::kWrongKey;
    assembler.Add(record.first(kMemoSegmentKeyLength), record.subspan(kMemoSegmentKeyLength));
  }
  return assembler.Finish();
}

// Contents longer than the buffer are cut off, shorter ones are padded: text "ab" in a buffer of 5
// becomes "ab" and three spaces. Binary memos and blobs are filled up with zeros.
void FillMemoBuffer(MemoKind kind, std::span<const uint8_t> contents, std::span<uint8_t> buffer) {
  const size_t copied = std::min(contents.size(), buffer.size());
  if (copied > 0) std::memcpy(buffer.data(), contents.data(), copied);
  const uint8_t padding = PaddingByte(kind).value_or(0);
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(copied), buffer.end(), padding);
}

}  // namespace kv::engine
