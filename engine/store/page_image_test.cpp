/*
 * Checks the page codec from three sides: sets of records are encoded, inspected byte by byte and
 * decoded again; images built by hand must be rejected with the right fault; and pages in sample
 * files must decode and encode back to the same bytes. RecordSet owns the source bytes and
 * supplies both the views and the size estimate that EncodePage takes, while Decode derives the
 * size class from the image itself. ExpectSameRecords then compares the decoded page with the set.
 * Most byte offsets rest on a 13-byte page header, followed on index pages by the child numbers
 * and then by the record area.
 */
#include "engine/store/page_image.h"
#include "engine/store/faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/store/engine_fault.h"
#include "engine/store/file_header.h"

namespace kv::engine {
namespace {

// Owns the bytes of a record set and hands out views in key order.
class RecordSet {
 public:
  void Add(std::vector<uint8_t> bytes, uint16_t key_length, uint32_t child = 0) {
    bytes_.push_back(std::move(bytes));
    keys_.push_back(key_length);
    children_.push_back(child);
  }
  void Add(const std::string& s, uint16_t key_length, uint32_t child = 0) {
    Add(std::vector<uint8_t>(s.begin(), s.end()), key_length, child);
  }
  // The views borrow the bytes held by this set, so the set must outlive them and anything that
  // reads through them. Lengths are narrowed to 16 bits, so a record must stay below 65536 bytes.
  std::vector<RecordView> Views() const {
    std::vector<RecordView> v;
    for (size_t i = 0; i < bytes_.size(); ++i) {
      v.push_back({bytes_[i].data(), static_cast<uint16_t>(bytes_[i].size()), keys_[i],
                   children_[i]});
    }
    return v;
  }
  // The size estimate the record tree keeps for such a page.
  uint32_t Estimate(uint8_t level) const {
    // Each record is charged its full length plus 5 bytes: one for flags, two for its length and
    // two for its key length. Index pages add 4 more for the child number. Shared prefixes and
    // omitted lengths can only shrink the plain form, so this is an upper bound, and it is exact
    // for a leaf page with one record: "abcdef" gives 13 + 5 + 6 = 24.
    uint32_t e = 13;
    for (const auto& b : bytes_) e += static_cast<uint32_t>(b.size()) + (level > 0 ? 9 : 5);
    return e;
  }
  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes(size_t i) const { return bytes_[i]; }
  uint16_t key_length(size_t i) const { return keys_[i]; }
  uint32_t child(size_t i) const { return children_[i]; }

 private:
  std::vector<std::vector<uint8_t>> bytes_;
  std::vector<uint16_t> keys_;
  std::vector<uint32_t> children_;
};

// Reads a little-endian 16-bit header field. The tests use offset 4 for the stored length and
// offset 6 for the full length; both include the 13 header bytes, and equal values mean the area
// is stored plain.
uint16_t Le16(const std::vector<uint8_t>& img, size_t at) {
  return static_cast<uint16_t>(img[at] | (img[at + 1] << 8));
}

// Number of 256-byte units needed for n bytes, which is also the size class: 256 gives 1, 257
// gives 2 and 0 gives 0.
size_t Ceil256(size_t n) { return (n + 255) / 256; }

std::vector<uint8_t> Encode(const RecordSet& set, uint8_t level) {
  std::vector<uint8_t> out;
  const std::vector<RecordView> views = set.Views();
  EncodePage(views, level, set.Estimate(level), &out);
  return out;
}

// Decodes `image` with the size class its storedLength implies.
DecodedPage Decode(const std::vector<uint8_t>& image) {
  DecodedPage page;
  DecodePage(image.data(), image.size(), static_cast<int>(Ceil256(Le16(image, 4))), &page);
  return page;
}

void ExpectSameRecords(const RecordSet& set, const DecodedPage& page, uint8_t level) {
  // The record count must match before the loop indexes page.records. A failed ASSERT leaves only
  // this helper, so the calling test carries on after it.
  ASSERT_EQ(page.records.size(), set.size());
  EXPECT_EQ(page.level, level);
  // The image keeps the estimate in a 16-bit field, so the expected value is cut to 16 bits as
  // well.
  EXPECT_EQ(page.size_estimate, static_cast<uint16_t>(set.Estimate(level)));
  for (size_t i = 0; i < set.size(); ++i) {
    const RecordView& r = page.records[i];
    ASSERT_EQ(r.length, set.bytes(i).size()) << "record " << i;
    EXPECT_EQ(r.key_length, set.key_length(i)) << "record " << i;
    // An empty vector may return a null data pointer, which memcmp must not be given even for zero
    // bytes, so empty records skip the comparison.
    EXPECT_TRUE(r.length == 0 || std::memcmp(r.data, set.bytes(i).data(), r.length) == 0)
        << "record " << i;
    // Leaf images hold no child numbers, so a decoded leaf record must report 0 whatever child the
    // set was given.
    EXPECT_EQ(r.child, level > 0 ? set.child(i) : 0u) << "record " << i;
  }
}

// The chunks of a run-length area, read independently of the codec: pairs of
// (literal count, repeat count); the final chunk has repeat -1.
std::vector<std::pair<uint64_t, int64_t>> Chunks(const uint8_t* p, const uint8_t* end,
                                                 size_t expanded) {
  // Reads a count in groups of seven bits, lowest group first; a set top bit means another group
  // follows. E7 07 gives 0x67 + (7 << 7) = 103 + 896 = 999. Each call moves p past the count, and
  // nothing here checks against the end, so the area must be well formed.
  auto count = [&]() {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t b = *p++;
      v |= uint64_t{b & 0x7Fu} << shift;
      if (!(b & 0x80)) return v;
    }
  };
  std::vector<std::pair<uint64_t, int64_t>> chunks;
  size_t produced = 0;
  while (p < end) {
    const uint64_t n = count();
    p += n;
    produced += n;
    // Stored content that ends right after the literals marks the final chunk, which has no repeat
    // count. It may hold no literals: a lone 00 byte gives the pair (0, -1).
    if (p == end) {
      chunks.push_back({n, -1});
      break;
    }
    const uint64_t r = count();
    produced += r;
    chunks.push_back({n, static_cast<int64_t>(r)});
  }
  // Literals and repeats together must rebuild the whole area. For the pairs (8, 999) and (1, -1)
  // that is 8 + 999 + 1 = 1008 bytes.
  EXPECT_EQ(produced, expanded);
  return chunks;
}

std::vector<uint8_t> Filled(size_t n, uint8_t b) { return std::vector<uint8_t>(n, b); }

// Bytes with no run of 4 equal bytes: a counter pattern.
std::vector<uint8_t> NoRuns(size_t n, uint8_t salt) {
  std::vector<uint8_t> v(n);
  // Neighbouring values differ by 7 modulo 256, so no two adjacent bytes are equal, whatever the
  // length or salt.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + salt);
  return v;
}

// The first bytes of the six records all differ, so no prefix is shared and the plain form takes
// 13 + 205 + 5 * 201 = 1223 bytes, or five units. The blank tails collapse into short repeat
// counts, which is what lets the image drop whole units.
TEST(PageImageTest, CompressiblePageIsStoredCompressed) {
  RecordSet set;
  for (int i = 0; i < 6; ++i) {
    std::vector<uint8_t> rec = NoRuns(8, static_cast<uint8_t>(i * 50));
    rec.resize(200, 0);  // blank tail, as fixed-size records have
    set.Add(std::move(rec), 8);
  }
  const std::vector<uint8_t> image = Encode(set, 0);
  const uint16_t stored = Le16(image, 4);
  const uint16_t full = Le16(image, 6);
  EXPECT_LT(stored, full);
  EXPECT_LT(Ceil256(stored), Ceil256(full));
  EXPECT_EQ(image.size(), Ceil256(stored) * 256);
  ExpectSameRecords(set, Decode(image), 0);
}

TEST(PageImageTest, PageWithoutRunOfFourIsPlain) {
  RecordSet set;
  // Runs of three equal bytes are not worth a chunk.
  for (int i = 0; i < 30; ++i) {
    std::vector<uint8_t> rec = NoRuns(20, static_cast<uint8_t>(i * 9));
    // The value differs from both neighbours, so the run is exactly three bytes long: with salt 0,
    // byte 4 is 28, bytes 5 to 7 are 29 and byte 8 is 56.
    rec[5] = rec[6] = rec[7] = static_cast<uint8_t>(rec[4] + 1);
    set.Add(std::move(rec), 4);
  }
  const std::vector<uint8_t> image = Encode(set, 0);
  EXPECT_EQ(Le16(image, 4), Le16(image, 6));
  ExpectSameRecords(set, Decode(image), 0);
}

// The record is 60 bytes, so the plain image takes 13 + 5 + 60 = 78 bytes. Coding the run of 20
// would shorten that, but the image would still fill one unit, and then the plain form must be
// kept.
TEST(PageImageTest, CompressionThatSavesNoUnitKeepsThePlainForm) {
  RecordSet set;
  std::vector<uint8_t> rec = NoRuns(40, 3);
  rec.insert(rec.begin() + 10, 20, 0x20);  // saves bytes, not a 256-byte unit
  set.Add(std::move(rec), 10);
  const std::vector<uint8_t> image = Encode(set, 0);
  EXPECT_EQ(Le16(image, 4), Le16(image, 6));
  EXPECT_EQ(image.size(), 256u);
}

// The prefix length P sits in the low six bits of the flags byte, so it stops at 63 even when more
// bytes match. The other 7 shared bytes are stored again, which gives 108 + 1 + 27 = 136 bytes in
// full.
TEST(PageImageTest, RecordsSharingSeventyBytesStoreSixtyThree) {
  std::vector<uint8_t> a = NoRuns(90, 1);
  std::vector<uint8_t> b = a;
  b[70] ^= 0xFF;  // the first 70 bytes are shared
  RecordSet set;
  set.Add(a, 80);
  set.Add(b, 80);
  const std::vector<uint8_t> image = Encode(set, 0);
  ASSERT_EQ(Le16(image, 4), Le16(image, 6));
  // First record: flags, L, K, 90 bytes; then the second record's flags.
  EXPECT_EQ(image[13], 0xC0);
  const size_t second = 13 + 5 + 90;
  EXPECT_EQ(image[second], 63);  // same lengths, P = 63
  EXPECT_EQ(Le16(image, 6), second + 1 + (90 - 63));
  ExpectSameRecords(set, Decode(image), 0);
}

TEST(PageImageTest, EverySharedPrefixLengthIsFoundExactly) {
  for (size_t shared = 0; shared <= 66; ++shared) {
    SCOPED_TRACE(shared);
    std::vector<uint8_t> a = NoRuns(90, 1);
    // Clearing the lowest bit here and setting it in the copy guarantees a difference at exactly
    // this index, whatever the pattern held there. The loop runs to 66 so that it also passes the
    // cap of 63. With 10 shared bytes the full length is 13 + 5 + 90 + 1 + 80 = 189.
    a[shared] &= 0xFE;
    std::vector<uint8_t> b = a;
    b[shared] |= 0x01;  // the first `shared` bytes are common, and a < b
    RecordSet set;
    set.Add(a, 80);
    set.Add(b, 80);
    const std::vector<uint8_t> image = Encode(set, 0);
    ASSERT_EQ(Le16(image, 4), Le16(image, 6)) << "stored plain";
    const size_t stored_prefix = std::min<size_t>(shared, 63);
    EXPECT_EQ(image[13 + 5 + 90], stored_prefix);
    EXPECT_EQ(Le16(image, 6), 13 + 5 + 90 + 1 + (90 - stored_prefix));
    ExpectSameRecords(set, Decode(image), 0);
  }
}

TEST(PageImageTest, LengthsAreWrittenOnlyWhenTheyChange) {
  RecordSet set;
  set.Add("aaxq", 2);    // first: both lengths
  set.Add("abyz", 2);    // P = 1, same L and K
  set.Add("abyzw", 2);   // P = 4 (all of the shorter), new L
  set.Add("acq", 3);     // P = 1, new L and K
  set.Add("acr", 2);     // P = 2, new K only
  const std::vector<uint8_t> image = Encode(set, 0);
  // In the flags byte 0x80 announces a new record length, 0x40 a new key length, and the low six
  // bits give P; 0xC1 is therefore both lengths with P = 1. The page fits one unit either way, so
  // it stays plain and the area can be compared directly.
  std::vector<uint8_t> expected = {0xC0, 4, 0, 2, 0, 'a', 'a', 'x', 'q',
                                   0x01, 'b', 'y', 'z',
                                   0x84, 5, 0, 'w',
                                   0xC1, 3, 0, 3, 0, 'c', 'q',
                                   0x42, 2, 0, 'r'};
  ASSERT_EQ(Le16(image, 6), 13 + expected.size());
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 13, image.begin() + 13 + expected.size()),
            expected);
  ExpectSameRecords(set, Decode(image), 0);
}

// The plain form needs 13 + 5 + 400 = 418 bytes, or two units, while the coded one fits in one, so
// compression is chosen. With the run reaching the end of the area, a single zero count must still
// follow it as the final chunk.
TEST(PageImageTest, AreaEndingInARunEndsWithAnEmptyFinalChunk) {
  RecordSet set;
  std::vector<uint8_t> rec = NoRuns(30, 5);
  rec.resize(400, 0x20);
  set.Add(std::move(rec), 6);
  const std::vector<uint8_t> image = Encode(set, 0);
  const uint16_t stored = Le16(image, 4);
  const uint16_t full = Le16(image, 6);
  ASSERT_LT(stored, full);
  const auto chunks = Chunks(image.data() + 13, image.data() + stored, full - 13);
  ASSERT_EQ(chunks.size(), 2u);
  // The literal part runs up to and including the run's first byte.
  EXPECT_EQ(chunks[0].first, 5u + 30u + 1u);
  EXPECT_EQ(chunks[0].second, 400 - 30 - 1);
  EXPECT_EQ(chunks[1].first, 0u);
  EXPECT_EQ(chunks[1].second, -1);
  EXPECT_EQ(image[stored - 1], 0x00);
  ExpectSameRecords(set, Decode(image), 0);
}

// Moves a run through 25 starting positions to catch a search that misses some alignments. At
// offset 10, a run of 5 gives 5 + 10 + 1 = 16 literals and 4 repeats. A run of 3 stays among the
// literals, so the first chunk reaches into the trailing blanks: 5 + 10 + 3 + 30 + 1 = 49 literals
// and 299 repeats.
TEST(PageImageTest, ARunIsFoundAtEveryOffsetAndOnlyFromFourBytes) {
  for (size_t offset = 0; offset <= 24; ++offset) {
    for (const size_t length : {3u, 4u, 5u, 11u}) {
      SCOPED_TRACE("offset " + std::to_string(offset) + ", run " + std::to_string(length));
      std::vector<uint8_t> rec = NoRuns(offset, 5);
      rec.insert(rec.end(), length, 0xAA);
      const std::vector<uint8_t> tail = NoRuns(30, 1);
      rec.insert(rec.end(), tail.begin(), tail.end());
      rec.insert(rec.end(), 300, 0x20);  // makes compression pay
      RecordSet set;
      set.Add(rec, 6);
      const std::vector<uint8_t> image = Encode(set, 0);
      const uint16_t stored = Le16(image, 4);
      const uint16_t full = Le16(image, 6);
      ASSERT_LT(stored, full);
      const auto chunks = Chunks(image.data() + 13, image.data() + stored, full - 13);
      ASSERT_FALSE(chunks.empty());
      if (length >= 4) {
        EXPECT_EQ(chunks[0].first, 5 + offset + 1);
        EXPECT_EQ(chunks[0].second, static_cast<int64_t>(length) - 1);
      } else {
        EXPECT_EQ(chunks[0].first, 5 + offset + length + 30 + 1);
        EXPECT_EQ(chunks[0].second, 299);
      }
      ExpectSameRecords(set, Decode(image), 0);
    }
  }
}

TEST(PageImageTest, RunCountsUseSeveralGroupsLeastSignificantFirst) {
  RecordSet set;
  std::vector<uint8_t> rec = {1, 2};
  // The record is 1003 bytes long, 0x3EB, which is stored as EB 03 in its length field. The repeat
  // count 999 is 7 * 128 + 103, so its first byte is 103 with the top bit set, E7, and its second
  // is 07.
  rec.resize(2 + 1000, 7);  // run of 1000: R = 999 = 0x3E7 -> E7 07
  rec.push_back(9);
  set.Add(std::move(rec), 1);
  const std::vector<uint8_t> image = Encode(set, 0);
  const uint16_t stored = Le16(image, 4);
  // Chunk 1: N = 1 + 4 + 3 (flags, L, K, 1, 2, 7), R = 999; final chunk: 9.
  const std::vector<uint8_t> expected = {8, 0xC0, 0xEB, 0x03, 0x01, 0x00, 1, 2, 7,
                                         0xE7, 0x07, 1, 9};
  ASSERT_EQ(stored, 13 + expected.size());
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 13, image.begin() + stored), expected);
  ExpectSameRecords(set, Decode(image), 0);
}

// Only 13 + 5 + 12 = 30 bytes are stored, so 226 bytes of the unit are filler. The encoder leaves
// the home offset at zero; a caller that knows where the page belongs fills it in with
// SetImageHomeOffset.
TEST(PageImageTest, TailIsFilledWithB0AndHomeOffsetIsZero) {
  RecordSet set;
  set.Add("key-and-data", 3);
  const std::vector<uint8_t> image = Encode(set, 0);
  const uint16_t stored = Le16(image, 4);
  EXPECT_EQ(image[0] | image[1] | image[2] | image[3], 0);
  ASSERT_EQ(image.size(), 256u);
  for (size_t i = stored; i < image.size(); ++i) ASSERT_EQ(image[i], 0xB0) << i;
}

// All child numbers come first, four little-endian bytes each, so two records put the start of the
// record area at 13 + 2 * 4 = 21. The empty first record still carries both of its lengths, hence
// flags 0xC0.
TEST(PageImageTest, IndexPagesCarryChildNumbersBeforeTheRecords) {
  RecordSet set;
  set.Add("", 0, 0x11223344);
  set.Add("m", 1, 7);
  const std::vector<uint8_t> image = Encode(set, 2);
  EXPECT_EQ(image[12], 2);
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 13, image.begin() + 21),
            (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 7, 0, 0, 0}));
  EXPECT_EQ(image[21], 0xC0);
  ExpectSameRecords(set, Decode(image), 2);
}

TEST(PageImageTest, RecordsBeyondTheEstimateAreTheOverEstimateFault) {
  RecordSet set;
  set.Add("abcdef", 2);
  std::vector<uint8_t> out;
  const auto views = set.Views();
  // The exact plain size of this single record, 24 bytes. An estimate equal to it is accepted and
  // one byte less must fault, which pins down the limit.
  const uint32_t full = 13 + 5 + 6;
  EXPECT_NO_THROW(EncodePage(views, 0, full, &out));
  try {
    EncodePage(views, 0, full - 1, &out);
    FAIL() << "no fault";
  } catch (const EngineFault& f) {
    EXPECT_EQ(f.number(), kFaultOverEstimate);
  }
}

TEST(PageImageTest, ImageLargerThanTheLargestPageFaults1678) {
  RecordSet big;
  big.Add(NoRuns(15100, 0), 4);  // plain, 15118 bytes
  RecordSet fits;
  // Header and first-record overhead add 18 bytes, so 15086 record bytes make exactly 15104, or 59
  // units, the largest size accepted. The pattern has no runs, so compression cannot bring the
  // bigger record back under the limit.
  fits.Add(NoRuns(15091 - 5, 0), 4);  // plain, exactly 15104 bytes
  std::vector<uint8_t> out;
  try {
    const auto views = big.Views();
    EncodePage(views, 0, big.Estimate(0), &out);
    FAIL() << "no fault";
  } catch (const EngineFault& f) {
    EXPECT_EQ(f.number(), kFaultImageTooLarge);
  }
  const auto views = fits.Views();
  // Encodes into the same vector that the faulting call was given, so a failed encode must not
  // spoil the next one.
  EncodePage(views, 0, fits.Estimate(0), &out);
  EXPECT_EQ(out.size(), 15104u);
  EXPECT_EQ(Le16(out, 4), 15104u);
}

// Random record sets in key order, with shared prefixes, repeated lengths and
// runs, survive encode and decode at every level, and encoding is stable.
TEST(PageImageTest, RandomRecordSetsRoundTripAtEveryLevel) {
  // The fixed seed lets a failing trial be repeated with the same build.
  std::mt19937 rng(20240611);
  std::vector<uint8_t> again;
  for (int trial = 0; trial < 400; ++trial) {
    // Three of every four trials use levels 0, 1 and 2 in turn; the fourth draws any value of the
    // level byte, 0 to 255.
    const uint8_t level = static_cast<uint8_t>(trial % 4 == 3 ? rng() % 256 : trial % 4);
    const size_t count = rng() % 40;
    std::vector<std::vector<uint8_t>> recs;
    std::vector<uint8_t> prev;
    for (size_t i = 0; i < count; ++i) {
      std::vector<uint8_t> r;
      if (!prev.empty() && rng() % 2) {
        // Takes between none and all of the previous record, so shared prefixes of many lengths
        // occur, including whole records.
        r.assign(prev.begin(), prev.begin() + rng() % (prev.size() + 1));
      }
      // This counts steps, not bytes: a step may insert up to 39 equal bytes. A quarter of the
      // draws allow up to 299 steps, which mixes long records with short ones.
      const size_t extra = rng() % 4 == 0 ? rng() % 300 : rng() % 24;
      for (size_t k = 0; k < extra; ++k) {
        if (rng() % 8 == 0) {
          r.insert(r.end(), rng() % 40, static_cast<uint8_t>(rng() % 3));
        } else {
          // Odd trials draw from only four values, which makes accidental runs and matching
          // prefixes far more frequent than in even trials.
          r.push_back(static_cast<uint8_t>(rng() % (trial % 2 ? 4 : 256)));
        }
      }
      if (r.size() > 2000) r.resize(2000);
      recs.push_back(r);
      prev = r;
    }
    std::sort(recs.begin(), recs.end());
    RecordSet set;
    for (const auto& r : recs) {
      // Key lengths are drawn after sorting, so the order holds for whole records rather than for
      // their keys. Any length from 0 to the full record is possible.
      const uint16_t key = static_cast<uint16_t>(r.empty() ? 0 : rng() % (r.size() + 1));
      set.Add(r, key, static_cast<uint32_t>(rng()));
    }
    std::vector<uint8_t> image;
    const auto views = set.Views();
    try {
      EncodePage(views, level, set.Estimate(level), &image);
    } catch (const EngineFault& f) {
      // A random set may be too big for a page, and that is the only fault accepted here; the
      // trial then ends without a round trip.
      ASSERT_EQ(f.number(), kFaultImageTooLarge) << "trial " << trial;
      continue;
    }
    ASSERT_EQ(image.size() % 256, 0u);
    const DecodedPage page = Decode(image);
    ExpectSameRecords(set, page, level);
    // Encodes from the decoded records rather than the original set, so the result can match only
    // if decoding kept all that the encoder's choices depend on.
    EncodePage(page.records, page.level, set.Estimate(level), &again);
    ASSERT_EQ(again, image) << "trial " << trial;
  }
}

TEST(PageImageTest, DecodingIntoAReusedPageReplacesItsContent) {
  RecordSet big, small;
  // Ten index records with child 1 go in first, so leftover records or child numbers would show
  // once the one-record leaf is decoded into the same page.
  for (int i = 0; i < 10; ++i) big.Add(NoRuns(50, static_cast<uint8_t>(i)), 3, 1);
  small.Add("z", 1);
  DecodedPage page;
  const std::vector<uint8_t> a = Encode(big, 1), b = Encode(small, 0);
  DecodePage(a.data(), a.size(), static_cast<int>(a.size() / 256), &page);
  ASSERT_EQ(page.records.size(), 10u);
  DecodePage(b.data(), b.size(), 1, &page);
  ExpectSameRecords(small, page, 0);
}

// ---------------------------------------------------------------------------
// Malformed images. Each is built by hand, byte for byte.

struct HandImage {
  // Both lengths count the 13 header bytes. Equal values make the body plain, while a smaller
  // stored length makes it run-length coded. Build writes them unchecked, so a case can contradict
  // its own body.
  uint16_t stored;
  uint16_t full;
  uint16_t count;
  uint8_t level;
  std::vector<uint8_t> body;  // child numbers and record area as stored
};

std::vector<uint8_t> Build(const HandImage& h) {
  std::vector<uint8_t> img(13);
  img[4] = static_cast<uint8_t>(h.stored);
  img[5] = static_cast<uint8_t>(h.stored >> 8);
  img[6] = static_cast<uint8_t>(h.full);
  img[7] = static_cast<uint8_t>(h.full >> 8);
  // The low byte of the size estimate, which HandBuiltImagesDecode reads back as 200. The home
  // offset and the estimate's high byte stay zero.
  img[8] = 200;
  img[10] = static_cast<uint8_t>(h.count);
  img[11] = static_cast<uint8_t>(h.count >> 8);
  img[12] = h.level;
  img.insert(img.end(), h.body.begin(), h.body.end());
  // Two units at least, so that a read with the wrong class stays in bounds.
  img.resize(std::max<size_t>({Ceil256(img.size()), Ceil256(h.stored), 2}) * 256, 0xB0);
  return img;
}

struct MalformedCase {
  const char* name;
  HandImage image;
  // The class handed to DecodePage, chosen separately from the stored length so that the two can
  // disagree.
  int size_class;
  int fault;
};

// A valid two-record plain area: "ab" (key 1) then "ac".
const std::vector<uint8_t> kArea = {0xC0, 2, 0, 1, 0, 'a', 'b', 0x01, 'c'};
constexpr uint16_t kAreaFull = 13 + 9;

class MalformedImageTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedImageTest, Faults) {
  const MalformedCase& c = GetParam();
  const std::vector<uint8_t> img = Build(c.image);
  DecodedPage page;
  try {
    DecodePage(img.data(), img.size(), c.size_class, &page);
    FAIL() << "no fault";
  } catch (const EngineFault& f) {
    EXPECT_EQ(f.number(), c.fault);
  }
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each row breaks one rule and names the fault it must raise. A stored length of 22 implies class
// 1, so reading it as class 2 is a size class fault. In RepeatPastOutput one literal leaves 8 of 9
// output bytes to fill, but the repeat count is 20. Content that stops after its literals with
// output still due counts as a repeat fault, not a literal one. Three child numbers need 12 bytes
// where ChildNumbersPastContent has 8, which is a record mismatch.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedImageTest,
    ::testing::Values(
        // Size class.
        MalformedCase{"ReadWithLargerClass", {kAreaFull, kAreaFull, 2, 0, kArea}, 2, kFaultWrongSizeClass},
        MalformedCase{"StoredLengthZero", {0, kAreaFull, 2, 0, kArea}, 1, kFaultWrongSizeClass},
        MalformedCase{"StoredLengthOneUnitTooBig", {257, kAreaFull, 2, 0, kArea}, 1, kFaultWrongSizeClass},
        MalformedCase{"ClassZero", {kAreaFull, kAreaFull, 2, 0, kArea}, 0, kFaultWrongSizeClass},
        MalformedCase{"ClassSixty", {kAreaFull, kAreaFull, 2, 0, kArea}, 60, kFaultWrongSizeClass},
        // Compressed area: literal counts.
        MalformedCase{"LiteralCountPastOutput", {13 + 2, 13 + 3, 1, 0, {5, 0xC0}}, 1, kFaultLiteralOverrun},
        MalformedCase{"LiteralsPastStoredContent",
                      {13 + 3, 13 + 9, 2, 0, {9, 0xC0, 2}}, 1, kFaultLiteralOverrun},
        MalformedCase{"ContentEndsBeforeOutputIsFull",
                      {13 + 3, 13 + 9, 2, 0, {2, 0xC0, 2}}, 1, kFaultRepeatOverrun},
        MalformedCase{"EmptyCompressedArea", {13, 13 + 9, 2, 0, {}}, 1, kFaultLiteralOverrun},
        MalformedCase{"CountNeverEnds", {13 + 3, 13 + 9, 2, 0, {0x80, 0x80, 0x80}}, 1, kFaultLiteralOverrun},
        MalformedCase{"HugeLiteralCount",
                      {13 + 11, 13 + 20, 2, 0,
                       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
                      1, kFaultLiteralOverrun},
        // Compressed area: repeat counts.
        MalformedCase{"RepeatPastOutput", {13 + 3, 13 + 9, 2, 0, {1, 0xC0, 20}}, 1, kFaultRepeatOverrun},
        MalformedCase{"RepeatWithNothingToRepeat", {13 + 3, 13 + 9, 2, 0, {0, 3, 0}}, 1, kFaultRepeatOverrun},
        MalformedCase{"RepeatCountNeverEnds", {13 + 3, 13 + 9, 2, 0, {1, 0xC0, 0x81}}, 1, kFaultRepeatOverrun},
        // Records against fullLength.
        MalformedCase{"FullLengthOneShort", {kAreaFull - 1, kAreaFull - 1, 2, 0, kArea}, 1, kFaultRecordsMismatch},
        MalformedCase{"FullLengthOneLong",
                      {kAreaFull + 1, kAreaFull + 1, 2, 0, Cat(kArea, {0})}, 1, kFaultRecordsMismatch},
        MalformedCase{"OneRecordTooMany", {kAreaFull, kAreaFull, 3, 0, kArea}, 1, kFaultRecordsMismatch},
        MalformedCase{"OneRecordTooFew", {kAreaFull, kAreaFull, 1, 0, kArea}, 1, kFaultRecordsMismatch},
        MalformedCase{"FirstRecordWithoutLengths",
                      {13 + 3, 13 + 3, 1, 0, {0x00, 'a', 'b'}}, 1, kFaultRecordsMismatch},
        MalformedCase{"FirstRecordWithoutKeyLength",
                      {13 + 5, 13 + 5, 1, 0, {0x80, 2, 0, 'a', 'b'}}, 1, kFaultRecordsMismatch},
        MalformedCase{"FirstRecordSharesAPrefix",
                      {13 + 6, 13 + 6, 1, 0, {0xC1, 2, 0, 1, 0, 'b'}}, 1, kFaultRecordsMismatch},
        MalformedCase{"PrefixLongerThanPreviousRecord",
                      {13 + 11, 13 + 11, 2, 0,
                       {0xC0, 2, 0, 1, 0, 'a', 'b', 0x83, 4, 0, 'c'}}, 1, kFaultRecordsMismatch},
        MalformedCase{"PrefixLongerThanRecord",
                      {13 + 10, 13 + 10, 2, 0, {0xC0, 2, 0, 1, 0, 'a', 'b', 0x82, 1, 0}},
                      1, kFaultRecordsMismatch},
        MalformedCase{"KeyLongerThanRecord",
                      {13 + 7, 13 + 7, 1, 0, {0xC0, 2, 0, 3, 0, 'a', 'b'}}, 1, kFaultRecordsMismatch},
        MalformedCase{"LengthCutOff", {13 + 2, 13 + 2, 1, 0, {0xC0, 2}}, 1, kFaultRecordsMismatch},
        MalformedCase{"RecordBytesCutOff",
                      {13 + 6, 13 + 6, 1, 0, {0xC0, 9, 0, 1, 0, 'a'}}, 1, kFaultRecordsMismatch},
        MalformedCase{"FullLengthBelowHeader", {13, 12, 0, 0, {}}, 1, kFaultRecordsMismatch},
        MalformedCase{"ChildNumbersPastContent", {13 + 8, 13 + 8, 3, 1, Filled(8, 0)}, 1, kFaultRecordsMismatch},
        MalformedCase{"ChildNumbersPastCodedContent",
                      {13 + 4, 13 + 40, 2, 1, {1, 0, 0, 0}}, 1, kFaultRecordsMismatch}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

TEST(PageImageTest, HandBuiltImagesDecode) {
  // The fixtures above are malformed only where they say so.
  DecodedPage page;
  const std::vector<uint8_t> plain = Build({kAreaFull, kAreaFull, 2, 0, kArea});
  DecodePage(plain.data(), plain.size(), 1, &page);
  ASSERT_EQ(page.records.size(), 2u);
  EXPECT_EQ(std::string(page.records[1].data, page.records[1].data + 2), "ac");
  EXPECT_EQ(page.records[1].key_length, 1);
  EXPECT_EQ(page.size_estimate, 200);
  // A coded area whose run fills the output; the final empty chunk that
  // follows is never read.
  const std::vector<uint8_t> coded = Build(
      {13 + 10, 13 + 13, 1, 0, {7, 0xC0, 8, 0, 1, 0, 'x', 'a', 6, 0}});
  // Seven literals and six repeats of 'a' give the 13 bytes of output. Coded and plain forms would
  // both fit one unit here, so the decoder must accept a coded area that the encoder itself would
  // not have chosen.
  DecodePage(coded.data(), coded.size(), 1, &page);
  ASSERT_EQ(page.records.size(), 1u);
  EXPECT_EQ(std::string(page.records[0].data, page.records[0].data + 8), "xaaaaaaa");
}

// ---------------------------------------------------------------------------
// Pages written by an independent implementation.

std::vector<uint8_t> ReadSample(const std::string& name) {
  const std::string path = std::string(KV_SOURCE_DIR) + "/engine/testing/testdata/velmarix/" + name;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened yields no bytes, which the page test reports through its minimum
  // size check.
  if (f == nullptr) return {};
  std::vector<uint8_t> bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

bool KeyLess(const RecordView& a, const RecordView& b) {
  // Compares unsigned bytes over the shorter key; if those match, the shorter key comes first, so
  // "a" sorts before "ab". Equal keys are not less, so a duplicate key on a page fails the strict
  // order check.
  const int c = std::memcmp(a.data, b.data, std::min(a.key_length, b.key_length));
  return c < 0 || (c == 0 && a.key_length < b.key_length);
}

class SampleFileTest : public ::testing::TestWithParam<const char*> {};

// Every page of every region decodes, lies at its home offset, holds its
// records in strictly ascending key order, names only existing child pages,
// and encodes back to exactly the bytes the other writer produced.
TEST_P(SampleFileTest, EveryPageDecodesAndReencodesIdentically) {
  const std::vector<uint8_t> file = ReadSample(GetParam());
  ASSERT_GE(file.size(), kHeaderBytes) << GetParam();
  FileHeader header;
  ASSERT_TRUE(DecodeHeader(file.data(), file.size(), &header));
  EXPECT_EQ(header.headerSize, 512);
  ASSERT_LE(EndOfData(header), file.size());

  std::vector<bool> exists(EndOfData(header) / 256);
  for (int c = 1; c <= kSizeClasses; ++c) {
    // A page of class c spans c consecutive numbers and only the first is marked, so a child
    // number pointing into the middle of a page is caught later.
    for (uint32_t n = header.regionStart[c]; n < header.regionEnd[c]; n += c) exists[n] = true;
  }
  DecodedPage page;
  std::vector<uint8_t> again;
  int pages = 0;
  for (int c = 1; c <= kSizeClasses; ++c) {
    for (uint32_t n = header.regionStart[c]; n < header.regionEnd[c]; n += c) {
      SCOPED_TRACE("page " + std::to_string(n));
      const uint8_t* image = file.data() + PageOffset(n);
      const size_t length = static_cast<size_t>(c) * 256;
      // Each image records its own file offset, so a page lying in the wrong place fails here even
      // if its contents decode.
      ASSERT_EQ(ImageHomeOffset(image), PageOffset(n));
      ASSERT_NO_THROW(DecodePage(image, length, c, &page));
      ++pages;
      for (size_t i = 1; i < page.records.size(); ++i) {
        EXPECT_TRUE(KeyLess(page.records[i - 1], page.records[i])) << "record " << i;
      }
      for (const RecordView& r : page.records) {
        if (page.level > 0) {
          EXPECT_TRUE(r.child < exists.size() && exists[r.child]) << r.child;
        }
      }
      // The stored estimate is passed back instead of a recomputed one because it is part of the
      // header bytes being compared.
      EncodePage(page.records, page.level, page.size_estimate, &again);
      // The encoder writes zero as the home offset; without this step the first four bytes would
      // differ from the file. The comparison that follows covers whole units, filler included.
      SetImageHomeOffset(again.data(), PageOffset(n));
      EXPECT_EQ(again, std::vector<uint8_t>(image, image + length));
    }
  }
  // Without this, a file whose regions are all empty would pass with nothing checked.
  EXPECT_GT(pages, 0);
}

// Blocks of a pending area decode too: pages by the class of their stored
// length, the header (home offset 0) as a header.
TEST_P(SampleFileTest, PendingAreaBlocksDecode) {
  const std::vector<uint8_t> file = ReadSample(GetParam());
  FileHeader header;
  ASSERT_TRUE(DecodeHeader(file.data(), file.size(), &header));
  ASSERT_LE(header.pendingEnd, file.size());
  DecodedPage page;
  // An empty pending area needs no header block; any other must contain at least one.
  bool saw_header = header.pendingStart == header.pendingEnd;
  for (uint64_t at = header.pendingStart; at < header.pendingEnd;) {
    const uint8_t* block = file.data() + at;
    // Home offset 0 belongs to the file header, so such a block is decoded as a header and skipped
    // by kHeaderBytes rather than by a size class.
    if (ImageHomeOffset(block) == 0) {
      FileHeader next;
      ASSERT_TRUE(DecodeHeader(block, file.size() - at, &next));
      // The pending header must be newer than the one at the start of the file, shown by a higher
      // change count.
      EXPECT_GT(next.changeCount, header.changeCount);
      saw_header = true;
      at += kHeaderBytes;
      continue;
    }
    const int c = ImageSizeClass(block);
    // Class 0 would leave the position unchanged and the loop would never end; the next check
    // keeps the whole block inside the file before it is decoded.
    ASSERT_GE(c, 1);
    ASSERT_LE(at + static_cast<uint64_t>(c) * 256, file.size());
    ASSERT_NO_THROW(DecodePage(block, static_cast<size_t>(c) * 256, c, &page)) << at;
    at += static_cast<uint64_t>(c) * 256;
  }
  EXPECT_TRUE(saw_header);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleFileTest,
                         ::testing::Values("states.vmx", "people.vmx", "deep.vmx", "plain.vmx",
                                           "two_tables.vmx", "collation.vmx", "oem.vmx",
                                           "memo.vmx", "pending.vmx", "tx_done/states.vmx",
                                           "tx_open/states.vmx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& ch : name) {
                             // Test names may contain only letters, digits and underscores, so
                             // "tx_done/states.vmx" becomes "tx_done_states_vmx". Keeping the
                             // folder part holds it apart from "states_vmx", as names in a suite
                             // must be unique. The cast matters because isalnum is undefined for
                             // negative char values.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace kv::engine
