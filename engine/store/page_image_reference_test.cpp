// The page encoder against a reference encoder written for clarity, one byte
// at a time, straight from the image layout: for random record sets of every
// shape (lengths from 0 to the largest, keys sharing prefixes of every length,
// runs of equal bytes of every length at every offset, leaf and index pages)
// both forms of EncodePage must produce exactly the reference's image, or the
// same fault, and decoding the image must give the records back.
#include "engine/store/page_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/store/engine_fault.h"
#include "engine/store/faults.h"
#include "engine/store/file_header.h"

namespace kv::engine {
namespace {

// ---------------------------------------------------------------------------
// The reference encoder.

void PutLE(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutCount(std::vector<uint8_t>* out, uint64_t v) {
  while (v >= 0x80) {
    out->push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<uint8_t>(v));
}

std::vector<uint8_t> PlainArea(const std::vector<RecordView>& records) {
  std::vector<uint8_t> area;
  for (size_t i = 0; i < records.size(); ++i) {
    const RecordView& r = records[i];
    size_t shared = 0;
    uint8_t flags = 0xC0;
    if (i > 0) {
      const RecordView& p = records[i - 1];
      while (shared < 63 && shared < p.length && shared < r.length &&
             p.data[shared] == r.data[shared]) {
        ++shared;
      }
      flags = static_cast<uint8_t>(shared);
      if (r.length != p.length) flags |= 0x80;
      if (r.key_length != p.key_length) flags |= 0x40;
    }
    area.push_back(flags);
    if (flags & 0x80) PutLE(&area, r.length, 2);
    if (flags & 0x40) PutLE(&area, r.key_length, 2);
    area.insert(area.end(), r.data + shared, r.data + r.length);
  }
  return area;
}

// The run-length form, or empty when the area has no run of four equal bytes.
std::vector<uint8_t> CodedArea(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  const size_t n = in.size();
  size_t chunk_start = 0;
  bool any_run = false;
  size_t i = 0;
  while (i + 4 <= n) {
    if (!(in[i] == in[i + 1] && in[i] == in[i + 2] && in[i] == in[i + 3])) {
      ++i;
      continue;
    }
    size_t j = i + 4;
    while (j < n && in[j] == in[i]) ++j;
    any_run = true;
    PutCount(&out, i + 1 - chunk_start);
    out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(chunk_start),
               in.begin() + static_cast<ptrdiff_t>(i + 1));
    PutCount(&out, j - i - 1);
    chunk_start = j;
    i = j;
  }
  if (!any_run) return {};
  PutCount(&out, n - chunk_start);
  out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(chunk_start), in.end());
  return out;
}

size_t Units(size_t n) { return (n + 255) / 256 * 256; }

// The reference image, or the fault number the encoding must end in.
struct Reference {
  std::vector<uint8_t> image;
  int fault = 0;
};

Reference ReferenceEncode(const std::vector<RecordView>& records, uint8_t level,
                          uint32_t estimate) {
  const size_t header = 13 + (level > 0 ? 4 * records.size() : 0);
  const std::vector<uint8_t> plain = PlainArea(records);
  const size_t full = header + plain.size();
  if (full > estimate) return {{}, kFaultOverEstimate};
  if (full > 0xFFFF) return {{}, kFaultImageTooLarge};
  std::vector<uint8_t> area = plain;
  if (Units(full) >= header + 256) {
    const std::vector<uint8_t> coded = CodedArea(plain);
    // Used only when it saves at least one whole unit.
    if (!coded.empty() && coded.size() <= Units(full) - 256 - header) area = coded;
  }
  const size_t stored = header + area.size();
  if (Units(stored) > kMaxPageBytes) return {{}, kFaultImageTooLarge};
  Reference ref;
  std::vector<uint8_t>& img = ref.image;
  PutLE(&img, 0, 4);
  PutLE(&img, static_cast<uint32_t>(stored), 2);
  PutLE(&img, static_cast<uint32_t>(full), 2);
  PutLE(&img, estimate & 0xFFFF, 2);
  PutLE(&img, static_cast<uint32_t>(records.size()), 2);
  img.push_back(level);
  if (level > 0) {
    for (const RecordView& r : records) PutLE(&img, r.child, 4);
  }
  img.insert(img.end(), area.begin(), area.end());
  img.resize(std::max<size_t>(Units(stored), 256), kPageFillByte);
  return ref;
}

// ---------------------------------------------------------------------------
// Random record sets.

// Longest record made here: the engine's record limit.
constexpr size_t kMaxRecordBytes = 15093;

struct Shape {
  const char* name;
  size_t max_count;
  size_t max_tail;       // bytes after the shared prefix
  uint32_t run_percent;  // chance that a tail byte starts a run
  size_t max_run;
  uint32_t alphabet;     // distinct byte values outside runs
  uint32_t seed;
};

// Records in key order: each shares a random prefix (0 .. 70 bytes, capped
// by its predecessor) with the one before, then a random tail with runs.
std::vector<std::vector<uint8_t>> RandomRecords(const Shape& s, std::mt19937* rng) {
  std::vector<std::vector<uint8_t>> recs;
  const size_t count = (*rng)() % (s.max_count + 1);
  std::vector<uint8_t> prev;
  for (size_t i = 0; i < count; ++i) {
    std::vector<uint8_t> r(prev.begin(),
                           prev.begin() + static_cast<ptrdiff_t>(
                                              std::min<size_t>(prev.size(), (*rng)() % 71)));
    const size_t tail = (*rng)() % (s.max_tail + 1);
    const size_t length = r.size() + tail;
    while (r.size() < length && r.size() < kMaxRecordBytes) {
      if ((*rng)() % 100 < s.run_percent) {
        const uint8_t b = (*rng)() % 2 ? ' ' : static_cast<uint8_t>((*rng)() % s.alphabet);
        r.insert(r.end(), 1 + (*rng)() % s.max_run, b);
      } else {
        r.push_back(static_cast<uint8_t>((*rng)() % s.alphabet));
      }
    }
    if (r.size() > kMaxRecordBytes) r.resize(kMaxRecordBytes);
    recs.push_back(r);
    prev = r;
  }
  std::sort(recs.begin(), recs.end());
  return recs;
}

const Shape kShapes[] = {
    {"ShortKeysManyRecords", 400, 12, 5, 6, 256, 11},
    {"PaddedRecords", 120, 80, 20, 60, 40, 12},
    {"LongRunsEveryLength", 30, 600, 30, 300, 3, 13},
    {"FewByteValues", 200, 30, 0, 1, 2, 14},
    {"HugeRecords", 2, 12000, 10, 2000, 256, 15},
    {"NoRuns", 60, 200, 0, 1, 256, 16},
};

class EncoderReferenceTest : public ::testing::TestWithParam<Shape> {};

TEST_P(EncoderReferenceTest, ImagesAndFaultsEqualTheReference) {
  const Shape& s = GetParam();
  std::mt19937 rng(s.seed);
  // One working buffer and one output for all trials, both left dirty by the
  // trial before: the encoder must not depend on their content.
  std::vector<uint8_t> work;
  std::vector<uint8_t> out;
  std::vector<uint8_t> single;
  DecodedPage decoded;
  int encoded = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const std::vector<std::vector<uint8_t>> recs = RandomRecords(s, &rng);
    const uint8_t level = static_cast<uint8_t>(trial % 3 == 0 ? 0 : rng() % 4);
    std::vector<RecordView> views;
    uint32_t estimate = 13;
    for (const auto& r : recs) {
      const uint16_t key = static_cast<uint16_t>(rng() % (r.size() + 1));
      views.push_back({r.data(), static_cast<uint16_t>(r.size()), key,
                       level > 0 ? static_cast<uint32_t>(rng()) : 0});
      estimate += static_cast<uint32_t>(r.size()) + (level > 0 ? 9 : 5);
    }
    // Now and then an estimate too small for the records.
    if (trial % 17 == 5) estimate /= 3;
    const Reference ref = ReferenceEncode(views, level, estimate);

    int fault_single = 0;
    int fault_work = 0;
    try {
      EncodePage(views, level, estimate, &single);
    } catch (const EngineFault& f) {
      fault_single = f.number();
    }
    const std::vector<uint8_t> before = out;
    try {
      EncodePage(views, level, estimate, &work, &out);
    } catch (const EngineFault& f) {
      fault_work = f.number();
    }
    ASSERT_EQ(fault_single, ref.fault) << "trial " << trial;
    ASSERT_EQ(fault_work, ref.fault) << "trial " << trial;
    if (ref.fault != 0) {
      EXPECT_EQ(out, before) << "a faulted encoding leaves the output alone, trial " << trial;
      continue;
    }
    ++encoded;
    ASSERT_EQ(single, ref.image) << "trial " << trial;
    ASSERT_EQ(out, ref.image) << "trial " << trial;

    DecodePage(out.data(), out.size(), static_cast<int>(out.size() / 256), &decoded);
    ASSERT_EQ(decoded.records.size(), views.size()) << "trial " << trial;
    EXPECT_EQ(decoded.level, level);
    for (size_t i = 0; i < views.size(); ++i) {
      const RecordView& d = decoded.records[i];
      ASSERT_EQ(d.length, views[i].length) << "trial " << trial << " record " << i;
      EXPECT_EQ(d.key_length, views[i].key_length);
      EXPECT_EQ(d.child, views[i].child);
      EXPECT_TRUE(d.length == 0 || std::memcmp(d.data, views[i].data, d.length) == 0)
          << "trial " << trial << " record " << i;
    }
  }
  // Most trials must encode, or the comparison above proves little.
  EXPECT_GT(encoded, 100) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, EncoderReferenceTest, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.name);
                         });

// An image that grows into an output with room keeps that output's buffer;
// one that needs more room gets exactly its length.
TEST(EncoderOutputTest, GetsExactlyTheImageLengthWhenItMustGrow) {
  std::vector<uint8_t> bytes(3000, 'x');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::vector<RecordView> views = {{bytes.data(), 3000, 10, 0}};
  std::vector<uint8_t> work;
  std::vector<uint8_t> out;
  EncodePage(views, 0, 13 + 3005, &work, &out);
  EXPECT_EQ(out.size(), 12u * 256);  // 13 + 5 + 3000 bytes
  EXPECT_EQ(out.capacity(), out.size());
  const std::vector<RecordView> small = {{bytes.data(), 20, 10, 0}};
  EncodePage(small, 0, 13 + 25, &work, &out);
  EXPECT_EQ(out.size(), 256u);
  EXPECT_EQ(out.capacity(), 12u * 256);
}

}  // namespace
}  // namespace kv::engine
