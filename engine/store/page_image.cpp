// PageImage codec.
//
// Image layout: the page header (page_image.h), then at 13(+4rc) the record
// area, plain or run-length coded when storedLength < fullLength; the image
// is padded with 0xB0 to a multiple of 256 bytes.
//
// Plain record area: per record a flags byte F (bit 7: uint16 total length L
// follows; bit 6: uint16 key length K follows; bits 0-5: P, bytes shared with
// the previous record, at most 63), the lengths that changed, then the L - P
// bytes after the shared prefix. The first record carries both lengths, P = 0.
//
// Run-length area: chunks of [count N][N literal bytes][count R], the last
// literal byte repeated R more times; the final chunk has no R. Counts are
// base-128, least significant group first, bit 7 on all groups but the last.
//
// The decoder treats every image as untrusted: each read is bounded by the
// stored content, every count by the output it may produce, and any
// inconsistency ends in an EngineFault.
#include "engine/store/page_image.h"
#include "engine/store/faults.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/store/common_prefix.h"
#include "engine/store/engine_fault.h"
#include "engine/store/file_header.h"
#include "engine/store/byte_order.h"

namespace kv::engine {

namespace {


constexpr uint8_t kHasLength = 0x80;
constexpr uint8_t kHasKeyLength = 0x40;
constexpr uint8_t kPrefixMask = 0x3F;
constexpr size_t kMaxPrefix = 63;

// A run of this many equal bytes is worth a chunk of its own.
constexpr size_t kMinRun = 4;

static_assert(kMaxStoredLength == kMaxPageBytes);

size_t RoundUpToUnit(size_t n) { return (n + kPageUnit - 1) / kPageUnit * kPageUnit; }

size_t SharedPrefix(const RecordView& a, const RecordView& b) {
  return CommonPrefix(a.data, b.data, std::min({size_t{a.length}, size_t{b.length}, kMaxPrefix}));
}

size_t CountSize(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

uint8_t* PutCount(uint8_t* p, uint64_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<uint8_t>(v);
  return p;
}

// Reads a base-128 count from [*p, end). Returns false when the input ends
// inside it. A count too large for 64 bits saturates; no output is that big.
bool GetCount(const uint8_t** p, const uint8_t* end, uint64_t* value) {
  uint64_t v = 0;
  unsigned shift = 0;
  for (;;) {
    if (*p == end) return false;
    const uint8_t b = *(*p)++;
    const uint64_t group = b & 0x7F;
    if (group != 0) {
      if (shift > 56) {
        v = UINT64_MAX;
      } else {
        v |= group << shift;
      }
    }
    if ((b & 0x80) == 0) break;
    shift = shift > 56 ? 63 : shift + 7;
  }
  *value = v;
  return true;
}

// Short copies and fills go in 16-byte steps instead of calls to memcpy
// and memset: a coded area is mostly short literals and short runs, and a
// record mostly a short prefix and a short tail. A step may write up to
// kStepSlack - 1 bytes beyond the end, and read as far beyond the source's
// end; callers keep that much room after their output and check the source.
constexpr size_t kStep = 16;
constexpr size_t kStepSlack = kStep;
constexpr size_t kShortCopy = 4 * kStep;

// Each step reads its 16 bytes before it writes them, so the source may
// overlap the destination's later bytes (a prefix taken from the record just
// before).
inline void CopyInSteps(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; i += kStep) {
    uint8_t step[kStep];
    std::memcpy(step, src + i, kStep);
    std::memcpy(dst + i, step, kStep);
  }
}

inline void FillInSteps(uint8_t* dst, uint8_t value, size_t n) {
  uint8_t step[kStep];
  std::memset(step, value, kStep);
  for (size_t i = 0; i < n; i += kStep) std::memcpy(dst + i, step, kStep);
}

// Copies n bytes from [src, readable_end) to dst, which has kStepSlack bytes
// of room after dst + n.
inline void CopyBytes(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t* readable_end) {
  if (n <= kShortCopy && static_cast<size_t>(readable_end - src) >= n + kStepSlack) {
    CopyInSteps(dst, src, n);
  } else if (n > 0) {
    std::memcpy(dst, src, n);
  }
}

// Room the plain record area of `records` can need at most: every record
// whole, with both lengths.
size_t PlainAreaBound(std::span<const RecordView> records) {
  size_t n = 0;
  for (const RecordView& r : records) n += 5 + r.length;
  return n;
}

// Writes the plain record area of `records` at out (at most PlainAreaBound
// bytes) and returns its length.
size_t WritePlainArea(std::span<const RecordView> records, uint8_t* out) {
  uint8_t* const start = out;
  for (size_t i = 0; i < records.size(); ++i) {
    const RecordView& r = records[i];
    size_t shared = 0;
    uint8_t flags = kHasLength | kHasKeyLength;
    if (i > 0) {
      const RecordView& prev = records[i - 1];
      shared = SharedPrefix(prev, r);
      flags = static_cast<uint8_t>(shared);
      if (r.length != prev.length) flags |= kHasLength;
      if (r.key_length != prev.key_length) flags |= kHasKeyLength;
    }
    *out++ = flags;
    if (flags & kHasLength) {
      StoreLE16(out, r.length);
      out += 2;
    }
    if (flags & kHasKeyLength) {
      StoreLE16(out, r.key_length);
      out += 2;
    }
    const size_t rest = size_t{r.length} - shared;
    if (rest > 0) std::memcpy(out, r.data + shared, rest);
    out += rest;
  }
  return static_cast<size_t>(out - start);
}

// The first position p >= i at which kMinRun equal bytes start, or n. When
// in[i - 1] != in[i] (or i = 0) that is the start of the first maximal run
// of equal bytes from i on that is long enough.
size_t NextRunStart(const uint8_t* in, size_t i, size_t n) {
  static_assert(kMinRun == 4);
#if defined(__SSE2__)
  // Sixteen pairs of neighbours at a time: bit k of `equal` is set when
  // in[i + k] == in[i + k + 1]; three equal pairs in a row make a run. Bits
  // 14 and 15 of `run` are always clear (they would need pairs 16 and 17),
  // so each step settles the fourteen starts i .. i + 13.
  for (; i + 17 <= n; i += 14) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1));
    const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
    const unsigned run = equal & (equal >> 1) & (equal >> 2);
    if (run != 0) return i + static_cast<size_t>(std::countr_zero(run));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // Eight pairs of neighbours at a time: byte k of `equal` is 0x80 when
    // in[i + k] == in[i + k + 1]; three equal pairs in a row make a run.
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    for (; i + 9 <= n; i += 6) {
      uint64_t a;
      uint64_t b;
      std::memcpy(&a, in + i, 8);
      std::memcpy(&b, in + i + 1, 8);
      const uint64_t x = a ^ b;
      const uint64_t equal = ~(((x & kLow7) + kLow7) | x) & kHigh;
      const uint64_t run = equal & (equal >> 8) & (equal >> 16);
      if (run != 0) return i + static_cast<size_t>(std::countr_zero(run) / 8);
    }
  }
  for (; i + kMinRun <= n; ++i) {
    if (in[i] == in[i + 1] && in[i] == in[i + 2] && in[i] == in[i + 3]) return i;
  }
  return n;
}

// The end of the run of in[i] that continues at j: the first position from j
// on whose byte differs from in[i], or n. Eight bytes at a time: runs of
// padding are long.
size_t RunEnd(const uint8_t* in, size_t i, size_t j, size_t n) {
  const uint8_t value = in[i];
  const uint64_t pattern = 0x0101010101010101ULL * value;
  for (; j + 8 <= n; j += 8) {
    uint64_t w;
    std::memcpy(&w, in + j, 8);
    const uint64_t x = w ^ pattern;
    if (x != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return j + static_cast<size_t>(std::countr_zero(x) / 8);
      } else {
        return j + static_cast<size_t>(std::countl_zero(x) / 8);
      }
    }
  }
  while (j < n && in[j] == value) ++j;
  return j;
}

// Copies a literal of the area being coded; short ones in steps (the
// coder's output has the room, its input may be read that far; see
// CompressArea).
inline void CopyLiteral(uint8_t* dst, const uint8_t* src, size_t n) {
  if (n <= kShortCopy) {
    CopyInSteps(dst, src, n);
  } else {
    std::memcpy(dst, src, n);
  }
}

// Run-length codes in[0, n) into out. Returns the coded length, or 0 when the
// area holds no run of kMinRun equal bytes or the coded form would pass
// `limit` bytes (then it cannot make the page smaller). out has kStepSlack
// bytes of room after `limit` bytes, and in may be read kStepSlack - 1 bytes
// past n.
size_t CompressArea(const uint8_t* in, size_t n, uint8_t* out, size_t limit) {
  size_t used = 0;
  size_t chunk_start = 0;
  bool any_run = false;
  size_t i = 0;
  while (i < n) {
    i = NextRunStart(in, i, n);
    if (i == n) break;
    const size_t j = RunEnd(in, i, i + kMinRun, n);
    any_run = true;
    const size_t literal = i + 1 - chunk_start;
    const size_t repeat = j - i - 1;
    const size_t need = CountSize(literal) + literal + CountSize(repeat);
    if (need > limit - used) return 0;
    uint8_t* p = PutCount(out + used, literal);
    CopyLiteral(p, in + chunk_start, literal);
    p = PutCount(p + literal, repeat);
    used = static_cast<size_t>(p - out);
    chunk_start = j;
    i = j;
  }
  if (!any_run) return 0;
  const size_t literal = n - chunk_start;
  const size_t need = CountSize(literal) + literal;
  if (need > limit - used) return 0;
  uint8_t* p = PutCount(out + used, literal);
  CopyLiteral(p, in + chunk_start, literal);
  return used + need;
}

// Expands a run-length area [in, in + n_in) into exactly n_out bytes at out,
// which has kStepSlack bytes of room after them. Stops as soon as n_out bytes
// are produced.
void ExpandArea(const uint8_t* in, size_t n_in, uint8_t* out, size_t n_out) {
  const uint8_t* p = in;
  const uint8_t* const end = in + n_in;
  size_t produced = 0;
  while (produced < n_out) {
    uint64_t literal = 0;
    if (!GetCount(&p, end, &literal)) Fault(kFaultLiteralOverrun);
    if (literal > n_out - produced) Fault(kFaultLiteralOverrun);
    if (literal > static_cast<uint64_t>(end - p)) Fault(kFaultLiteralOverrun);
    CopyBytes(out + produced, p, literal, end);
    p += literal;
    produced += literal;
    if (produced == n_out) break;
    uint64_t repeat = 0;
    if (!GetCount(&p, end, &repeat)) Fault(kFaultRepeatOverrun);
    if (repeat > n_out - produced) Fault(kFaultRepeatOverrun);
    if (repeat > 0) {
      if (produced == 0) Fault(kFaultRepeatOverrun);  // nothing to repeat
      if (repeat <= kShortCopy) {
        FillInSteps(out + produced, out[produced - 1], repeat);
      } else {
        std::memset(out + produced, out[produced - 1], repeat);
      }
      produced += repeat;
    }
  }
}

// One record's entry in a plain record area, as parsed.
struct AreaEntry {
  size_t shared;
  uint16_t length;
  uint16_t key_length;
  const uint8_t* rest;  // the length - shared bytes after the shared prefix
};

// Walks the plain record area [p, end) entry by entry, checking every bound.
class AreaReader {
 public:
  AreaReader(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}

  AreaEntry Next(bool first) {
    if (p_ == end_) Fault(kFaultRecordsMismatch);
    const uint8_t flags = *p_++;
    const size_t shared = flags & kPrefixMask;
    if (first && (flags & (kHasLength | kHasKeyLength)) != (kHasLength | kHasKeyLength)) {
      Fault(kFaultRecordsMismatch);
    }
    const uint16_t previous_length = length_;
    if (flags & kHasLength) length_ = Load16();
    if (flags & kHasKeyLength) key_length_ = Load16();
    // The shared prefix comes from the previous record and lies inside this
    // one; the key is part of the record.
    if (shared > previous_length || shared > length_ || key_length_ > length_) {
      Fault(kFaultRecordsMismatch);
    }
    const size_t rest = size_t{length_} - shared;
    if (rest > static_cast<size_t>(end_ - p_)) Fault(kFaultRecordsMismatch);
    AreaEntry entry{shared, length_, key_length_, p_};
    p_ += rest;
    return entry;
  }

  bool at_end() const { return p_ == end_; }

 private:
  uint16_t Load16() {
    if (end_ - p_ < 2) Fault(kFaultRecordsMismatch);
    const uint16_t v = LoadLE16(p_);
    p_ += 2;
    return v;
  }

  const uint8_t* p_;
  const uint8_t* const end_;
  uint16_t length_ = 0;
  uint16_t key_length_ = 0;
};

// Where the parts of an image built by BuildImage lie in its working buffer:
// the page header and child numbers at 0, the stored record area (plain or
// coded) at area_at, up to `stored` bytes of content in all.
struct BuiltImage {
  size_t header;
  size_t area_at;
  size_t stored;
  size_t length;  // the image's whole length, a multiple of kPageUnit
};

size_t HeaderBytes(size_t count, uint8_t level) {
  return kPageHeaderBytes + (level > 0 ? 4 * count : 0);
}

// Room BuildImage needs in its working buffer: the header, the plain area and
// the coded form after it, and the slack of a copy in steps after that.
size_t WorkBytes(std::span<const RecordView> records, uint8_t level) {
  return HeaderBytes(records.size(), level) + 2 * PlainAreaBound(records) + kStepSlack;
}

// Builds the parts of the image of `records` into `work` (WorkBytes long).
// The plain area goes in place; the coded form is built after it and used
// when it wins. Each shared prefix is found once, while writing.
BuiltImage BuildImage(std::span<const RecordView> records, uint8_t level,
                      uint32_t size_estimate, uint8_t* work) {
  const size_t header = HeaderBytes(records.size(), level);
  const size_t area = WritePlainArea(records, work + header);
  const size_t full = header + area;
  if (full > size_estimate) Fault(kFaultOverEstimate);
  // fullLength and recordCount are 16-bit fields; a larger page cannot be
  // described, whatever its compressed size.
  if (full > UINT16_MAX) Fault(kFaultImageTooLarge);

  BuiltImage built{header, header, full, 0};
  const size_t plain_rounded = RoundUpToUnit(full);
  // Compression must save at least one whole unit to be used.
  if (plain_rounded >= header + kPageUnit) {
    const size_t limit = plain_rounded - kPageUnit - header;
    const size_t coded = CompressArea(work + header, area, work + full, limit);
    if (coded > 0) {
      built.area_at = full;
      built.stored = header + coded;
    }
  }
  const size_t rounded = RoundUpToUnit(built.stored);
  if (rounded > kMaxStoredLength) Fault(kFaultImageTooLarge);
  built.length = std::max(rounded, kPageUnit);

  StoreLE32(work + kPageHomeOffsetAt, 0);
  StoreLE16(work + kPageStoredLengthAt, static_cast<uint16_t>(built.stored));
  StoreLE16(work + kPageFullLengthAt, static_cast<uint16_t>(full));
  StoreLE16(work + kPageSizeEstimateAt, static_cast<uint16_t>(size_estimate));
  StoreLE16(work + kPageRecordCountAt, static_cast<uint16_t>(records.size()));
  work[kPageLevelAt] = level;
  if (level > 0) {
    uint8_t* child = work + kPageChildPagesAt;
    for (const RecordView& r : records) {
      StoreLE32(child, r.child);
      child += 4;
    }
  }
  return built;
}

}  // namespace

void EncodePage(std::span<const RecordView> records, uint8_t level,
                uint32_t size_estimate, std::vector<uint8_t>* out) {
  out->resize(WorkBytes(records, level));
  uint8_t* image = out->data();
  const BuiltImage built = BuildImage(records, level, size_estimate, image);
  if (built.area_at != built.header) {
    std::memmove(image + built.header, image + built.area_at, built.stored - built.header);
  }
  out->resize(built.length);
  image = out->data();
  std::memset(image + built.stored, kPageFillByte, built.length - built.stored);
}

void EncodePage(std::span<const RecordView> records, uint8_t level, uint32_t size_estimate,
                std::vector<uint8_t>* work, std::vector<uint8_t>* out) {
  // The working buffer only grows, so it is cleared once, not at every page.
  const size_t need = WorkBytes(records, level);
  if (work->size() < need) work->resize(need);
  const uint8_t* const w = work->data();
  const BuiltImage built = BuildImage(records, level, size_estimate, work->data());
  out->clear();
  out->reserve(built.length);  // exactly, when it must grow
  out->insert(out->end(), w, w + built.header);
  out->insert(out->end(), w + built.area_at, w + built.area_at + (built.stored - built.header));
  out->insert(out->end(), built.length - built.stored, kPageFillByte);
}

void DecodePage(const uint8_t* image, size_t image_length, int size_class,
                DecodedPage* out) {
  if (image == nullptr || size_class < 1 || size_class > kSizeClasses ||
      image_length < static_cast<size_t>(size_class) * kPageUnit) {
    Fault(kFaultWrongSizeClass);
  }
  const size_t stored = LoadLE16(image + kPageStoredLengthAt);
  if (RoundUpToUnit(stored) != static_cast<size_t>(size_class) * kPageUnit) {
    Fault(kFaultWrongSizeClass);
  }
  const size_t full = LoadLE16(image + kPageFullLengthAt);
  const size_t count = LoadLE16(image + kPageRecordCountAt);
  const uint8_t level = image[kPageLevelAt];
  const size_t header = kPageHeaderBytes + (level > 0 ? 4 * count : 0);

  // The page header and child numbers are never coded, so they lie inside
  // both the stored content and the full length.
  if (header > stored || header > full) Fault(kFaultRecordsMismatch);

  const uint8_t* area;
  const uint8_t* readable_end;  // where reading the area's buffer must stop
  const size_t area_length = full - header;
  if (stored < full) {
    out->scratch.resize(area_length + kStepSlack);
    ExpandArea(image + header, stored - header, out->scratch.data(), area_length);
    area = out->scratch.data();
    readable_end = area + out->scratch.size();
  } else {
    area = image + header;  // full <= stored <= size_class * 256
    readable_end = image + image_length;
  }

  // One pass: check each entry and rebuild its record from its
  // predecessor's prefix. Every record is its shared prefix (at most
  // kMaxPrefix bytes) plus bytes of the area, which bounds the output before
  // the entries are read; the buffer only grows, so a decoder that is reused
  // neither allocates nor clears it again.
  const size_t bound = area_length + kMaxPrefix * count + kStepSlack;
  if (out->bytes.size() < bound) out->bytes.resize(bound);
  out->records.clear();
  out->records.reserve(count);
  AreaReader reader(area, area + area_length);
  uint8_t* dst = out->bytes.data();
  const uint8_t* previous = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const AreaEntry e = reader.Next(i == 0);
    // The prefix comes from the record just before, which ends at dst.
    if (e.shared > 0) CopyInSteps(dst, previous, e.shared);
    const size_t rest = size_t{e.length} - e.shared;
    CopyBytes(dst + e.shared, e.rest, rest, readable_end);
    const uint32_t child = level > 0 ? LoadLE32(image + kPageChildPagesAt + 4 * i) : 0;
    out->records.push_back(RecordView{dst, e.length, e.key_length, child});
    previous = dst;
    dst += e.length;
  }
  if (!reader.at_end()) Fault(kFaultRecordsMismatch);
  out->level = level;
  out->size_estimate = LoadLE16(image + kPageSizeEstimateAt);
}

uint32_t ImageHomeOffset(const uint8_t* image) { return LoadLE32(image + kPageHomeOffsetAt); }

void SetImageHomeOffset(uint8_t* image, uint32_t home_offset) {
  StoreLE32(image + kPageHomeOffsetAt, home_offset);
}

uint16_t ImageStoredLength(const uint8_t* image) { return LoadLE16(image + kPageStoredLengthAt); }

int ImageSizeClass(const uint8_t* image) {
  return static_cast<int>(RoundUpToUnit(ImageStoredLength(image)) / kPageUnit);
}

}  // namespace kv::engine
