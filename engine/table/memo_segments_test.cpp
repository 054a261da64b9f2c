// Memo and blob segments: what the encoder stores for each kind of contents,
// that decoding gives the contents back, that malformed segments give a
// clean error, and the sample file of an independent writer.
#include "engine/table/memo_segments.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/table/collation_record.h"
#include "engine/store/file_header.h"
#include "engine/store/byte_order.h"
#include "engine/store/page_image.h"
#include "engine/store/record_catalogue.h"
#include "engine/table/table_definition.h"
#include "filesvc/declarations/declarations.h"
#include "platform/charset.h"

namespace kv::engine {
namespace {

using Bytes = std::vector<uint8_t>;

// The "other table" case below spoils a key by writing 9 into its first byte, so no byte of this
// number may become 9.
constexpr uint32_t kTable = 0x01020304;
constexpr uint32_t kRecord = 0x00000A0B;

// The round trip and random tests build their keys with the literal memo number 2, and the "other
// memo" case writes 3 over it, so the default has to stay 2 for them to hold.
MemoSegmentPlace Place(MemoKind kind, uint8_t memo = 2, bool oem = false) {
  return {kTable, kRecord, memo, kind, oem};
}

// Bytes that are never blank nor zero, so that nothing of them is padding.
Bytes Pattern(size_t n) {
  Bytes b(n);
  // The last byte is a letter, so StoredLength keeps all n bytes for each kind. 256 and 10240 both
  // leave 22 when divided by 26, so segment 1 starts with 'W' where segment 0 starts with 'A', and
  // contents joined in the wrong order do not compare equal.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>('A' + i % 26);
  return b;
}

// resize would also cut contents longer than `size`, so callers pass a size no smaller than the
// contents.
Bytes Padded(Bytes b, size_t size, uint8_t pad) {
  b.resize(size, pad);
  return b;
}

// The views point into the records' own byte vectors, so the records must outlive them and stay
// unchanged while they are in use.
std::vector<std::span<const uint8_t>> Views(const std::vector<SegmentRecord>& records) {
  std::vector<std::span<const uint8_t>> views;
  for (const SegmentRecord& r : records) views.emplace_back(r.bytes);
  return views;
}

std::vector<SegmentRecord> Encode(const MemoSegmentPlace& place, const Bytes& contents) {
  auto records = EncodeSegments(place, contents);
  // EXPECT rather than ASSERT, because ASSERT can only be used where the function returns void. A
  // refusal is reported here and reaches the caller as an empty list.
  EXPECT_TRUE(records.has_value());
  return records.value_or(std::vector<SegmentRecord>{});
}

std::variant<Bytes, SegmentError> Decode(const MemoSegmentPlace& place, uint32_t capacity,
                                         const std::vector<SegmentRecord>& records) {
  // Kept in a local so that the spans live through the call; the decoded bytes are a vector of
  // their own and do not depend on it.
  const auto views = Views(records);
  return DecodeSegments(place, capacity, views);
}

TEST(MemoSegmentsTest, KindFollowsTheAttributesBlobFirst) {
  EXPECT_EQ(MemoKindOf(0), MemoKind::kText);
  EXPECT_EQ(MemoKindOf(filesvc::kMemoBinary), MemoKind::kBinary);
  EXPECT_EQ(MemoKindOf(filesvc::kMemoBlob), MemoKind::kBlob);
  EXPECT_EQ(MemoKindOf(filesvc::kMemoBlob | filesvc::kMemoBinary), MemoKind::kBlob);
  // The attributes of a definition stream go through the same function; the sample file test
  // relies on this when it passes the attributes of a DefinitionMemo.
  EXPECT_EQ(MemoKindOf(kDefinitionMemoBinary), MemoKind::kBinary);
}

// `stored` counts leading bytes, so padding characters inside the contents stay: {'a', ' ', 'b', '
// ', ' '} keeps 3 bytes, the inner blank among them.
struct StoredCase {
  MemoKind kind;
  Bytes contents;
  size_t stored;
};

TEST(MemoSegmentsTest, StoredLengthDropsOnlyTheKindsPadding) {
  const StoredCase cases[] = {
      {MemoKind::kText, {}, 0},
      {MemoKind::kText, Bytes(10, ' '), 0},
      {MemoKind::kText, {'a', ' ', 'b', ' ', ' '}, 3},
      {MemoKind::kText, {'a', 0, 0}, 3},  // zero bytes are text
      {MemoKind::kText, {' ', 'a'}, 2},
      {MemoKind::kBinary, Bytes(10, 0), 0},
      {MemoKind::kBinary, {0, 1, 0, 0}, 2},
      {MemoKind::kBinary, {1, ' ', ' '}, 3},  // blanks are bytes
      {MemoKind::kBlob, Bytes(10, 0), 10},
      {MemoKind::kBlob, Bytes(10, ' '), 10},
      {MemoKind::kBlob, {}, 0},
  };
  for (const StoredCase& c : cases) {
    // The cases have no names, so the contents are printed to tell which one failed.
    EXPECT_EQ(StoredLength(c.kind, c.contents), c.stored) << testing::PrintToString(c.contents);
  }
}

// Contents of each kind at the sizes that matter: none, one byte, exactly
// one segment, just over, many segments, an exact multiple.
struct RoundTripCase {
  // For a blob the first entry of segment_data includes the four size bytes: 10241 bytes give 4 +
  // 10240 = 10244 and then 1.
  MemoKind kind;
  size_t length;                      // stored bytes
  std::vector<size_t> segment_data;  // data bytes of each segment
};

TEST(MemoSegmentsTest, ContentsRoundTripThroughTheirSegments) {
  const RoundTripCase cases[] = {
      {MemoKind::kText, 0, {}},
      {MemoKind::kText, 1, {1}},
      {MemoKind::kText, 256, {256}},
      {MemoKind::kText, 257, {256, 1}},
      {MemoKind::kText, 1000, {256, 256, 256, 232}},
      {MemoKind::kText, 768, {256, 256, 256}},
      {MemoKind::kBinary, 0, {}},
      {MemoKind::kBinary, 1, {1}},
      {MemoKind::kBinary, 256, {256}},
      {MemoKind::kBinary, 600, {256, 256, 88}},
      {MemoKind::kBlob, 0, {}},
      {MemoKind::kBlob, 1, {5}},
      {MemoKind::kBlob, 10240, {10244}},
      {MemoKind::kBlob, 10241, {10244, 1}},
      {MemoKind::kBlob, 30720, {10244, 10240, 10240}},
      {MemoKind::kBlob, 45000, {10244, 10240, 10240, 10240, 4040}},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " length " << c.length);
    const MemoSegmentPlace place = Place(c.kind);
    const Bytes stored = Pattern(c.length);
    // A memo buffer larger than its contents, padded as the kind pads.
    const uint32_t capacity = 1200;
    // A blob gets no padding here, because its whole size is stored and added bytes would become
    // contents. The memo lengths in the table must stay at or below the capacity, or Padded would
    // cut them.
    const Bytes contents = c.kind == MemoKind::kBlob ? stored
                           : Padded(stored, capacity, c.kind == MemoKind::kText ? ' ' : 0);
    const auto records = Encode(place, contents);
    // Has to stop the test on a mismatch, since the loop below indexes segment_data by record
    // number.
    ASSERT_EQ(records.size(), c.segment_data.size());
    for (size_t n = 0; n < records.size(); ++n) {
      const auto key = MemoSegmentKey(kTable, kRecord, 2, static_cast<uint16_t>(n));
      EXPECT_EQ(Bytes(records[n].key().begin(), records[n].key().end()), Bytes(key.begin(), key.end()));
      EXPECT_EQ(records[n].data().size(), c.segment_data[n]) << "segment " << n;
    }
    // A blob of length 0 has no segment, and so no size to look at.
    if (c.kind == MemoKind::kBlob && !records.empty()) {
      EXPECT_EQ(LoadLE32(records[0].data().data()), c.length);
    }
    const auto decoded = Decode(place, capacity, records);
    // The message is only evaluated when the assertion fails; on success std::get<SegmentError>
    // would throw, because the variant holds bytes.
    ASSERT_TRUE(std::holds_alternative<Bytes>(decoded)) << SegmentErrorName(std::get<SegmentError>(decoded));
    EXPECT_EQ(std::get<Bytes>(decoded), stored);
    if (c.kind != MemoKind::kBlob) {
      // 0x55 is neither a blank nor zero, so a byte that FillMemoBuffer leaves untouched makes the
      // comparison fail for both memo kinds.
      Bytes buffer(capacity, 0x55);
      FillMemoBuffer(c.kind, std::get<Bytes>(decoded), buffer);
      EXPECT_EQ(buffer, contents);
    }
  }
}

TEST(MemoSegmentsTest, ThreeHundredCharactersAndBlanksTakeTwoSegments) {
  // Of the 1000 bytes the last 700 are blanks, which leaves a stored length of 300: one full
  // segment of 256 and one of 44.
  const Bytes memo = Padded(Bytes(300, 'x'), 1000, ' ');
  const auto records = Encode(Place(MemoKind::kText), memo);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].data().size(), 256u);
  EXPECT_EQ(records[1].data().size(), 44u);
  // All blanks: no segment, and reading gives blanks back.
  EXPECT_TRUE(Encode(Place(MemoKind::kText), Bytes(1000, ' ')).empty());
  Bytes buffer(1000, 'q');
  // Empty contents are what decoding gives for a memo without segments, so the whole buffer has to
  // be overwritten with blanks.
  FillMemoBuffer(MemoKind::kText, {}, buffer);
  EXPECT_EQ(buffer, Bytes(1000, ' '));
}

TEST(MemoSegmentsTest, BlobOfTwentyThousandBytesTakesTwoSegments) {
  Bytes blob(20000);
  // 7 is odd, so the low byte runs through all 256 values, zeros and blanks included, which a blob
  // must keep as they are.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7);
  const auto records = Encode(Place(MemoKind::kBlob), blob);
  ASSERT_EQ(records.size(), 2u);
  ASSERT_EQ(records[0].data().size(), 4u + 10240u);
  // 20000 is 0x4E20, stored with the low byte first.
  EXPECT_EQ(Bytes(records[0].data().begin(), records[0].data().begin() + 4), (Bytes{0x20, 0x4E, 0, 0}));
  EXPECT_EQ(Bytes(records[0].data().begin() + 4, records[0].data().end()),
            Bytes(blob.begin(), blob.begin() + 10240));
  // The second segment carries no size, only the remaining 20000 - 10240 = 9760 bytes.
  EXPECT_EQ(Bytes(records[1].data().begin(), records[1].data().end()), Bytes(blob.begin() + 10240, blob.end()));
}

TEST(MemoSegmentsTest, BinaryMemoKeepsBlanksAndReadsBackZeroPadded) {
  // Only the last four zeros are padding; the zero at the front and the two blanks are contents,
  // so 4 of the 8 bytes are stored.
  const Bytes memo = {0, 1, ' ', ' ', 0, 0, 0, 0};
  const auto records = Encode(Place(MemoKind::kBinary), memo);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Bytes(records[0].data().begin(), records[0].data().end()), (Bytes{0, 1, ' ', ' '}));
  const auto decoded = Decode(Place(MemoKind::kBinary), 8, records);
  ASSERT_TRUE(std::holds_alternative<Bytes>(decoded));
  Bytes buffer(8, 0x55);
  FillMemoBuffer(MemoKind::kBinary, std::get<Bytes>(decoded), buffer);
  EXPECT_EQ(buffer, memo);
  EXPECT_TRUE(Encode(Place(MemoKind::kBinary), Bytes(64, 0)).empty());
}

TEST(MemoSegmentsTest, TextMemosOfAnOemFileAreStoredInTheOemCharacterSet) {
  const Bytes text = {'C', 'a', 'f', 0xE9, ' ', ' '};  // "Café" in Windows-1252
  const Bytes oem_text = {'C', 'a', 'f', platform::AnsiToOemChar(0xE9)};
  // If both character sets gave this letter the same code, the comparison below would also hold
  // for text stored unconverted.
  ASSERT_NE(oem_text[3], 0xE9);
  const MemoSegmentPlace oem = Place(MemoKind::kText, 0, true);
  const auto records = Encode(oem, text);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Bytes(records[0].data().begin(), records[0].data().end()), oem_text);
  const auto decoded = Decode(oem, 6, records);
  ASSERT_TRUE(std::holds_alternative<Bytes>(decoded));
  // Decoding converts back to the program's character set but does not restore the two trailing
  // blanks; that is left to FillMemoBuffer.
  EXPECT_EQ(std::get<Bytes>(decoded), Bytes(text.begin(), text.begin() + 4));
  // Binary memos and blobs of the same file are stored unchanged.
  for (MemoKind kind : {MemoKind::kBinary, MemoKind::kBlob}) {
    const auto raw = Encode(Place(kind, 0, true), text);
    ASSERT_EQ(raw.size(), 1u);
    const auto data = raw[0].data();
    // The blanks at the end count here: neither kind treats them as padding, so the binary memo
    // has 6 bytes and the blob 4 + 6 = 10.
    ASSERT_EQ(data.size(), kind == MemoKind::kBlob ? 10u : 6u);
    // Taking the last 6 bytes steps over the blob's size and leaves the binary memo's data whole.
    EXPECT_EQ(Bytes(data.last(6).begin(), data.last(6).end()), text);
  }
}

TEST(MemoSegmentsTest, EncoderMakesTreeRecordsSegmentBySegment) {
  const Bytes blob = Pattern(10300);
  // The encoder keeps only a span over `blob`, so the vector has to stay alive and unchanged until
  // the last MakeRecord.
  const auto encoder = SegmentEncoder::Make(Place(MemoKind::kBlob), blob);
  ASSERT_TRUE(encoder.has_value());
  ASSERT_EQ(encoder->segment_count(), 2u);
  const auto records = Encode(Place(MemoKind::kBlob), blob);
  for (uint32_t n = 0; n < 2; ++n) {
    const RecordPtr record = encoder->MakeRecord(n);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->key_length(), kMemoSegmentKeyLength);
    EXPECT_EQ(Bytes(record->bytes().begin(), record->bytes().end()), records[n].bytes);
  }
  SegmentRecord out;
  // Filled beforehand, so that the check below shows that a refused Encode empties it.
  out.bytes = {1, 2, 3};
  // Numbers run from 0, so with two segments 2 is the first one out of range.
  EXPECT_FALSE(encoder->Encode(2, &out));
  EXPECT_TRUE(out.bytes.empty());
  EXPECT_EQ(encoder->MakeRecord(2), nullptr);
}

// A read-only mapping of zero pages that are never touched unless read, so
// the blob size limit can be tried without the memory it names.
class ZeroMapping {
 public:
  explicit ZeroMapping(size_t size) : size_(size) {
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not a null pointer. Turning it into null lets
    // ok() and the destructor test for null alone.
    data_ = p == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(p);
  }
  ~ZeroMapping() {
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
  }
  // A copy would hold the same address, and the range would be unmapped twice.
  ZeroMapping(const ZeroMapping&) = delete;
  ZeroMapping& operator=(const ZeroMapping&) = delete;
  // After a failed mapping this would be a null pointer with a nonzero size, so ok() has to be
  // checked first.
  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  bool ok() const { return data_ != nullptr; }

 private:
  size_t size_;
  const uint8_t* data_;
};

TEST(MemoSegmentsTest, BlobsUpToTheLimitAreStoredAndLargerOnesRefused) {
  const ZeroMapping largest(kMaxBlobSize + size_t{1});
  ASSERT_TRUE(largest.ok());
  // The limit is 65536 * 10240 = 671088640 bytes. One byte more would need segment number 65536,
  // which the two bytes of a segment number cannot hold.
  EXPECT_FALSE(SegmentEncoder::Make(Place(MemoKind::kBlob), largest.bytes()).has_value());
  const auto at_limit = SegmentEncoder::Make(Place(MemoKind::kBlob), largest.bytes().first(kMaxBlobSize));
  ASSERT_TRUE(at_limit.has_value());
  ASSERT_EQ(at_limit->segment_count(), 65536u);
  SegmentRecord last;
  // Segment 65535 covers the 10240 bytes from 671078400 on, the last ones below the limit.
  ASSERT_TRUE(at_limit->Encode(65535, &last));
  const auto key = ParseRecordKey(last.key());
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->segment, 65535);
  // Just the contents, without the four size bytes that only segment 0 carries.
  EXPECT_EQ(last.data().size(), kBlobSegmentBytes);
}

TEST(MemoSegmentsTest, BlobSizeAboveTheLimitIsRefusedWhenReading) {
  auto records = Encode(Place(MemoKind::kBlob), Pattern(10));
  ASSERT_EQ(records.size(), 1u);
  // The size is the first thing after the key, so this overwrites it with 671088641 while the ten
  // contents bytes stay valid.
  StoreLE32(records[0].bytes.data() + kMemoSegmentKeyLength, kMaxBlobSize + 1);
  // Capacity 0 has no effect on a blob. Had decoding succeeded, std::get would throw and the test
  // would fail that way.
  EXPECT_EQ(std::get<SegmentError>(Decode(Place(MemoKind::kBlob), 0, records)),
            SegmentError::kBlobTooLarge);
}

// Valid segments with one fault each; the decoder names the fault.
struct MalformedCase {
  const char* what;
  MemoKind kind;
  size_t length;  // stored bytes of the valid contents
  // Changes the encoded records in place. The lambdas in the table capture nothing, which is what
  // lets them convert to a plain function pointer.
  void (*spoil)(std::vector<SegmentRecord>&);
  SegmentError error;
};

// A key is 12 bytes: table in 0 to 3, the tag in 4, record in 5 to 8, memo in 9 and segment in 10
// and 11, high byte first. The offsets 8, 9 and 12 in the cases below follow from this layout.
void SetSegmentNumber(SegmentRecord& r, uint16_t n) {
  r.bytes[10] = static_cast<uint8_t>(n >> 8);
  r.bytes[11] = static_cast<uint8_t>(n);
}

// A case has to leave the records valid apart from its one fault, or the decoder may report
// something else first. That is why several blob cases also rewrite the size at offset 12 to agree
// with the bytes they leave.
const MalformedCase kMalformed[] = {
    {"other record", MemoKind::kText, 300, [](auto& r) { r[1].bytes[8] ^= 1; }, SegmentError::kWrongKey},
    {"other memo", MemoKind::kText, 300, [](auto& r) { r[0].bytes[9] = 3; }, SegmentError::kWrongKey},
    {"other table", MemoKind::kBlob, 20, [](auto& r) { r[0].bytes[0] = 9; }, SegmentError::kWrongKey},
    {"data record key", MemoKind::kText, 10,
     [](auto& r) { r[0].bytes.resize(9); r[0].bytes[4] = kDataRecordTag; }, SegmentError::kWrongKey},
    {"short key", MemoKind::kText, 10, [](auto& r) { r[0].bytes.resize(5); }, SegmentError::kWrongKey},
    {"starts at 1", MemoKind::kText, 10, [](auto& r) { SetSegmentNumber(r[0], 1); }, SegmentError::kOutOfOrder},
    {"gap", MemoKind::kText, 600, [](auto& r) { r.erase(r.begin() + 1); }, SegmentError::kOutOfOrder},
    {"repeated", MemoKind::kText, 600, [](auto& r) { r[1] = r[0]; }, SegmentError::kOutOfOrder},
    {"empty memo segment", MemoKind::kText, 300, [](auto& r) { r[1].bytes.resize(12); },
     SegmentError::kEmptySegment},
    {"short before last", MemoKind::kText, 600, [](auto& r) { r[0].bytes.pop_back(); },
     SegmentError::kShortSegment},
    {"oversized memo segment", MemoKind::kBinary, 300, [](auto& r) { r[0].bytes.push_back(1); },
     SegmentError::kOversizedSegment},
    {"longer than declared", MemoKind::kText, 1000, [](auto& r) {
       // 1000 bytes make segments of 256, 256, 256 and 232. The last is copied as segment 4 before
       // it is grown to 256, so numbers and lengths stay valid, and segment 3 already brings the
       // total to 1024, above the declared 1000.
       SegmentRecord extra = r[3];
       SetSegmentNumber(extra, 4);
       r[3].bytes.resize(12 + 256, 'z');
       r.push_back(extra);
     }, SegmentError::kTooLong},
    {"blob without size", MemoKind::kBlob, 20, [](auto& r) { r[0].bytes.resize(12 + 3); },
     SegmentError::kMissingBlobSize},
    {"blob size only", MemoKind::kBlob, 20, [](auto& r) {
       // Only the four size bytes remain, and the size is set to 0 to match, so the missing
       // contents are the fault and not a wrong size.
       r[0].bytes.resize(12 + 4);
       StoreLE32(r[0].bytes.data() + 12, 0);
     }, SegmentError::kEmptySegment},
    {"blob size too small", MemoKind::kBlob, 20000,
     [](auto& r) { StoreLE32(r[0].bytes.data() + 12, 15000); }, SegmentError::kBlobSizeMismatch},
    {"blob size too large", MemoKind::kBlob, 20000,
     [](auto& r) { StoreLE32(r[0].bytes.data() + 12, 25000); }, SegmentError::kBlobSizeMismatch},
    {"blob segment missing", MemoKind::kBlob, 20000, [](auto& r) { r.pop_back(); },
     SegmentError::kBlobSizeMismatch},
    {"blob segment after end", MemoKind::kBlob, 20480, [](auto& r) {
       // 20480 is exactly two full segments, so the copy has the right next number and a valid
       // length but comes after the blob is complete.
       SegmentRecord extra = r[1];
       SetSegmentNumber(extra, 2);
       r.push_back(extra);
     }, SegmentError::kTrailingSegment},
    {"short blob segment before last", MemoKind::kBlob, 25000, [](auto& r) {
       // Segment 1 of 10240, 10240 and 4520 bytes drops to 10239. With the size lowered to 24999
       // the total still agrees, and only the short middle segment is wrong.
       r[1].bytes.pop_back();
       StoreLE32(r[0].bytes.data() + 12, 24999);
     }, SegmentError::kShortSegment},
    {"oversized blob segment", MemoKind::kBlob, 20000, [](auto& r) {
       // The size is raised to 20001 along with the extra byte, so the total agrees and the length
       // of segment 0 is the only fault.
       r[0].bytes.push_back(1);
       StoreLE32(r[0].bytes.data() + 12, 20001);
     }, SegmentError::kOversizedSegment},
};

TEST(MemoSegmentsTest, MalformedSegmentsGiveTheirError) {
  for (const MalformedCase& c : kMalformed) {
    const Bytes stored = Pattern(c.length);
    auto records = Encode(Place(c.kind), stored);
    // Decoding the untouched records first shows that a later error comes from spoil. The capacity
    // of 1000 must cover the longest memo in the table.
    ASSERT_TRUE(std::holds_alternative<Bytes>(Decode(Place(c.kind), 1000, records))) << c.what;
    c.spoil(records);
    const auto decoded = Decode(Place(c.kind), 1000, records);
    ASSERT_TRUE(std::holds_alternative<SegmentError>(decoded)) << c.what;
    EXPECT_EQ(std::get<SegmentError>(decoded), c.error)
        << c.what << ": " << SegmentErrorName(std::get<SegmentError>(decoded));
  }
}

TEST(MemoSegmentsTest, AssemblerKeepsTheFirstError) {
  const auto records = Encode(Place(MemoKind::kText), Pattern(600));
  SegmentAssembler assembler(Place(MemoKind::kText), 1000);
  // Segment 1 arrives while 0 is expected. Segment 0, which follows, would have been accepted as
  // the first one, but must not clear the error.
  assembler.Add(records[1].key(), records[1].data());  // out of order
  assembler.Add(records[0].key(), records[0].data());
  const auto result = assembler.Finish();
  ASSERT_TRUE(std::holds_alternative<SegmentError>(result));
  EXPECT_EQ(std::get<SegmentError>(result), SegmentError::kOutOfOrder);
}

// Random segment data under valid keys: decoding never reads outside what
// it is given and never yields more than the kind allows.
TEST(MemoSegmentsTest, RandomSegmentsDecodeOrFailCleanly) {
  // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 random(20240229);
  for (int round = 0; round < 2000; ++round) {
    // The three results are exactly the values of MemoKind; a new kind needs a larger divisor to
    // be covered.
    const MemoKind kind = static_cast<MemoKind>(random() % 3);
    const uint32_t capacity = random() % 800;
    std::vector<SegmentRecord> records(random() % 4);
    for (size_t n = 0; n < records.size(); ++n) {
      // About one key in eight gets a number one too high, which mixes runs with gaps or repeats
      // among the well-numbered ones.
      const auto key = MemoSegmentKey(kTable, kRecord, 2, static_cast<uint16_t>(n + (random() % 8 == 0)));
      records[n].bytes.assign(key.begin(), key.end());
      // Half the lengths lie around the 256 bytes of a memo segment, the others between 10240 and
      // 10247, on both sides of the 10244 that a full first blob segment holds.
      const size_t length = random() % 2 ? random() % 300 : kBlobSegmentBytes + random() % 8;
      for (size_t i = 0; i < length; ++i) records[n].bytes.push_back(static_cast<uint8_t>(random()));
      // Four random bytes exceed the blob limit in about five of six cases. A size below 30000,
      // which three segments can hold, lets more rounds get past that check; length >= 4 keeps the
      // write inside the record.
      if (n == 0 && kind == MemoKind::kBlob && length >= 4 && random() % 2) {
        StoreLE32(records[n].bytes.data() + 12, static_cast<uint32_t>(random() % 30000));
      }
    }
    const auto decoded = Decode(Place(kind), capacity, records);
    if (const Bytes* contents = std::get_if<Bytes>(&decoded)) {
      size_t total = 0;
      for (const SegmentRecord& r : records) total += r.data().size();
      // Which error a round gives is not checked. For successful ones, `total` also counts a
      // blob's size bytes, so it is an upper bound and not the exact length.
      EXPECT_LE(contents->size(), total);
      if (kind != MemoKind::kBlob) {
        EXPECT_LE(contents->size(), capacity);
      }
    }
  }
}

// ---- the sample file of an independent writer ----

const std::string kSampleDir = std::string(KV_SOURCE_DIR) + "/engine/testing/testdata/velmarix/";

struct SampleRecord {
  Bytes key;
  Bytes data;
  // Returns a new vector, so whoever takes a span over the result has to keep it first.
  Bytes whole() const {
    Bytes b = key;
    b.insert(b.end(), data.begin(), data.end());
    return b;
  }
};

// Every leaf record of a sample file in key order, walked from the root.
class SampleRecords {
 public:
  explicit SampleRecords(const std::string& name) {
    std::ifstream in(kSampleDir + name, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
    if (!DecodeHeader(bytes_.data(), bytes_.size(), &header_)) {
      // ADD_FAILURE with a plain return, because the ASSERT macros cannot be used in a
      // constructor. The records stay empty in that case.
      ADD_FAILURE() << name << " is not a Velmarix file";
      return;
    }
    // When the data ends with the header there are no pages, and the root page number must not be
    // followed.
    if (EndOfData(header_) > kHeaderBytes) Walk(header_.rootPage, 0);
  }
  const std::vector<SampleRecord>& records() const { return records_; }

 private:
  // Regions are half-open, so a page equal to regionEnd belongs to no region unless another one
  // contains it. The class found is also the page's size in units of kPageUnit; 0 means that no
  // region holds the page.
  int ClassOf(uint32_t page) const {
    for (int c = 1; c <= kSizeClasses; ++c) {
      if (page >= header_.regionStart[c] && page < header_.regionEnd[c]) return c;
    }
    return 0;
  }

  void Walk(uint32_t page, int depth) {
    const int c = ClassOf(page);
    ASSERT_NE(c, 0) << "page " << page;
    // Bounds the recursion, so a damaged file whose pages point back to each other ends in a
    // failure and not in endless descent.
    ASSERT_LT(depth, 16);
    // Checked before DecodePage is given a pointer into the file's bytes. The product is taken in
    // 64 bits so that it cannot wrap.
    ASSERT_LE(PageOffset(page) + uint64_t(c) * kPageUnit, bytes_.size());
    DecodedPage decoded;
    DecodePage(bytes_.data() + PageOffset(page), size_t(c) * kPageUnit, c, &decoded);
    if (decoded.level != 0) {
      std::vector<uint32_t> children;
      for (const RecordView& r : decoded.records) children.push_back(r.child);
      // Children are visited in the order of their records, which brings the leaves out in key
      // order. ReadNotes depends on that when it appends definition blocks and segments.
      for (uint32_t child : children) Walk(child, depth + 1);
      return;
    }
    for (const RecordView& r : decoded.records) {
      // Copied into vectors, so the records do not depend on the decoded page, which goes away
      // when this call returns.
      records_.push_back({Bytes(r.data, r.data + r.key_length), Bytes(r.data + r.key_length, r.data + r.length)});
    }
  }

  Bytes bytes_;
  FileHeader header_;
  std::vector<SampleRecord> records_;
};

struct SampleTable {
  uint32_t number = 0;
  bool oem = false;
  TableDefinition definition;
  std::vector<uint32_t> data_records;
  // (R, memo number) -> the memo's segment records in tree order.
  std::map<std::pair<uint32_t, uint8_t>, std::vector<SampleRecord>> segments;
};

SampleTable ReadNotes() {
  SampleTable t;
  Bytes stream;
  const SampleRecords file("memo.vmx");
  for (const SampleRecord& r : file.records()) {
    const auto k = ParseRecordKey(r.key);
    if (!k) continue;
    switch (k->kind) {
      case RecordKind::kTableName: t.number = *DecodeTableNameData(r.data); break;
      // The blocks are only joined here; the stream can be read once the loop has collected all of
      // them.
      case RecordKind::kDefinitionBlock: stream.insert(stream.end(), r.data.begin(), r.data.end()); break;
      case RecordKind::kCollation: t.oem = DecodeCollationRecord(r.data)->oem; break;
      case RecordKind::kDataRecord: t.data_records.push_back(k->record); break;
      // An entry comes into being with its first segment, so a memo with empty contents has no
      // entry and no entry is empty.
      case RecordKind::kMemoSegment: t.segments[{k->record, k->memo}].push_back(r); break;
      default: break;
    }
  }
  const auto read = ReadDefinitionStream(BlocksOf(stream));
  EXPECT_TRUE(read.ok());
  // After a failed read the definition keeps its default value, and the tests have to check what
  // they use of it.
  if (read.ok()) t.definition = read.value().definition;
  return t;
}

TEST(MemoSegmentSampleTest, EveryMemoAndBlobReassemblesAndEncodesAgainToTheSameRecords) {
  const SampleTable t = ReadNotes();
  ASSERT_EQ(t.definition.memos.size(), 3u);
  std::map<MemoKind, size_t> most_segments;
  for (const auto& [where, records] : t.segments) {
    const auto [record, memo] = where;
    SCOPED_TRACE(testing::Message() << "record " << record << " memo " << int(memo));
    // Must stop the test, since the memo number from the key indexes the definition's memos on the
    // next line.
    ASSERT_LT(memo, t.definition.memos.size());
    const DefinitionMemo& declared = t.definition.memos[memo];
    const MemoSegmentPlace place{t.number, record, memo, MemoKindOf(declared.attributes), t.oem};
    // whole() makes a new vector each time, so the results are kept here; the views point into
    // them, and they are compared with the encoded records at the end.
    std::vector<Bytes> wholes;
    for (const SampleRecord& r : records) wholes.push_back(r.whole());
    std::vector<std::span<const uint8_t>> views(wholes.begin(), wholes.end());
    const auto decoded = DecodeSegments(place, declared.size, views);
    ASSERT_TRUE(std::holds_alternative<Bytes>(decoded)) << SegmentErrorName(std::get<SegmentError>(decoded));
    const Bytes& contents = std::get<Bytes>(decoded);
    // Contents of stored length 0 have no segments, so a run that exists cannot decode to nothing.
    ASSERT_FALSE(contents.empty());
    if (place.kind == MemoKind::kBlob) {
      EXPECT_EQ(contents.size(), LoadLE32(records[0].data.data()));  // the size its header gives
    } else {
      EXPECT_LE(contents.size(), declared.size);
      // Stored without the kind's padding.
      EXPECT_EQ(StoredLength(place.kind, contents), contents.size());
    }
    // One entry per kind seen, so the map's size tells how many kinds the file covers, and its
    // values give the longest run of each.
    most_segments[place.kind] = std::max(most_segments[place.kind], records.size());
    // The program's buffer of the memo, encoded again, gives the same records.
    Bytes buffer = contents;
    if (place.kind != MemoKind::kBlob) {
      // The decoded contents stop at the stored length; growing to the declared size and filling
      // the rest rebuilds the buffer that the encoder trims again.
      buffer.resize(declared.size);
      FillMemoBuffer(place.kind, contents, buffer);
    }
    const auto again = EncodeSegments(place, buffer);
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(again->size(), records.size());
    for (size_t n = 0; n < records.size(); ++n) EXPECT_EQ((*again)[n].bytes, wholes[n]) << "segment " << n;
  }
  // A memo, a binary memo and a blob; the memo and the blob over several segments.
  ASSERT_EQ(most_segments.size(), 3u);
  EXPECT_GT(most_segments[MemoKind::kText], 1u);
  EXPECT_GT(most_segments[MemoKind::kBlob], 1u);
}

TEST(MemoSegmentSampleTest, SegmentsBelongToStoredRecordsAndOneRecordHasNone) {
  const SampleTable t = ReadNotes();
  ASSERT_FALSE(t.data_records.empty());
  size_t without = 0;
  for (const uint32_t r : t.data_records) {
    // lower_bound gives the first entry not before (r, 0), which may belong to a later record.
    // With entries for records 4 and 7 only, looking up 5 finds 7, so the record number has to be
    // compared as well.
    const bool any = t.segments.lower_bound({r, 0}) != t.segments.end() &&
                     t.segments.lower_bound({r, 0})->first.first == r;
    if (!any) ++without;
  }
  EXPECT_EQ(without, 1u);
  for (const auto& [where, records] : t.segments) {
    EXPECT_TRUE(std::find(t.data_records.begin(), t.data_records.end(), where.first) != t.data_records.end())
        << "segments of a missing record " << where.first;
  }
}

}  // namespace
}  // namespace kv::engine
