/*
 * Exercises a blob's ranges, growth, size limit, block handle and touched mark. Tests mostly fill
 * a blob through Load, which leaves the mark alone, so a mark seen afterwards comes from the call
 * under test.
 */
#include "filesvc/values/blob_contents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace kv::filesvc {
namespace {

// The span only refers to the string's bytes. A temporary argument lives until the end of the full
// expression, which is long enough for the calls below.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string Contents(const BlobContents& blob) {
  return std::string(blob.bytes().begin(), blob.bytes().end());
}

TEST(BlobTest, YieldGivesTheRangeCutAtTheSize) {
  BlobContents blob;
  ASSERT_EQ(blob.Load(Bytes("0123456789")), BlobResult::kDone);
  // The rows cover a range inside the blob, ranges cut at the end, a start at or past the size, a
  // reversed range and the largest possible stop.
  const struct { uint32_t start, stop; const char* bytes; } cases[] = {
      {0, 9, "0123456789"}, {2, 4, "234"}, {7, 100, "789"}, {9, 9, "9"},
      {10, 12, ""}, {11, 20, ""}, {5, 4, ""}, {0, 0xFFFFFFFF, "0123456789"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(blob.Yield(c.start, c.stop), c.bytes) << c.start << ".." << c.stop;
  }
  // With size 0 even start 0 is not below the size.
  BlobContents empty;
  EXPECT_EQ(empty.Yield(0, 0), "");
}

TEST(BlobTest, TakeStoresAtStartAndGrowsWithZeroBytesBefore) {
  BlobContents blob;
  ASSERT_EQ(blob.Take(100, 102, Bytes("abc")), BlobResult::kDone);
  EXPECT_EQ(blob.size(), 103u);
  EXPECT_EQ(Contents(blob), std::string(100, '\0') + "abc");
  ASSERT_EQ(blob.Take(1, 2, Bytes("XYZ")), BlobResult::kDone);  // only stop - start + 1 bytes
  EXPECT_EQ(blob.size(), 103u);
  // The length is given because the text begins with a zero byte, which would end a plain C
  // string.
  EXPECT_EQ(blob.Yield(0, 3), std::string("\0XY\0", 4));
  ASSERT_EQ(blob.Take(101, 105, Bytes("qq")), BlobResult::kDone);  // a short value: zeros
  // Five bytes are asked for and two given: "qq" replaces "bc" at 101 and 102, and 103 to 105
  // become zero, which makes the size 106.
  EXPECT_EQ(blob.Yield(100, 200), std::string("aqq\0\0\0", 6));
  ASSERT_EQ(blob.Take(5, 4, Bytes("none")), BlobResult::kDone);
  EXPECT_EQ(blob.size(), 106u);
}

TEST(BlobTest, NothingChangesWhenTheBlobWouldExceedTheLimit) {
  BlobContents blob;
  ASSERT_EQ(blob.Load(Bytes("keep")), BlobResult::kDone);
  // Starting at the limit, a single byte would end one past it.
  EXPECT_EQ(blob.Take(kMaxBlobBytes, kMaxBlobBytes, Bytes("x")), BlobResult::kTooLarge);
  EXPECT_EQ(blob.Take(0, 0xFFFFFFFF, Bytes("x")), BlobResult::kTooLarge);
  EXPECT_EQ(blob.SetSize(uint64_t{kMaxBlobBytes} + 1), BlobResult::kTooLarge);
  EXPECT_EQ(Contents(blob), "keep");
  // A refused SetSize returns before it reaches the mark.
  EXPECT_FALSE(blob.touched());
}

TEST(BlobTest, SetSizeKeepsWhatFitsAndZeroReleasesTheBlock) {
  BlobContents blob;
  ASSERT_EQ(blob.Load(Bytes("abcdef")), BlobResult::kDone);
  const platform::MemoryHandle handle = blob.handle();
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(blob.SetSize(3), BlobResult::kDone);
  EXPECT_EQ(Contents(blob), "abc");
  ASSERT_EQ(blob.SetSize(5), BlobResult::kDone);
  // Growing again must not bring back the old "de" that shrinking cut off.
  EXPECT_EQ(Contents(blob), std::string("abc\0\0", 5));
  EXPECT_EQ(blob.handle(), handle);
  ASSERT_EQ(blob.SetSize(0), BlobResult::kDone);
  EXPECT_EQ(blob.handle(), 0u);
  // The released handle no longer names a block that can be copied.
  EXPECT_FALSE(platform::MemoryBlock::CopyOf(handle).has_value());
}

TEST(BlobTest, ProgramAccessTouchesAndLoadingDoesNot) {
  struct Case {
    const char* what;
    void (*act)(BlobContents&);
    bool touches;
  };
  // "yield nothing" and "refused take" are the edge cases: the first touches although it returns
  // no bytes, the second does not touch, just like a take that succeeds.
  const Case cases[] = {
      {"load", [](BlobContents& b) { b.Load(Bytes("file")); }, false},
      {"release", [](BlobContents& b) { b.Release(); }, false},
      {"yield", [](BlobContents& b) { b.Yield(0, 1); }, true},
      {"yield nothing", [](BlobContents& b) { b.Yield(5, 1); }, true},
      {"take", [](BlobContents& b) { b.Take(0, 0, Bytes("x")); }, false},
      {"size", [](BlobContents& b) { b.SetSize(1); }, true},
      {"replace", [](BlobContents& b) { b.Replace(Bytes("new")); }, true},
      {"refused take", [](BlobContents& b) { b.Take(kMaxBlobBytes, kMaxBlobBytes, Bytes("x")); }, false},
  };
  for (const Case& c : cases) {
    // A fresh blob for each row keeps one action's mark from showing up in the next.
    BlobContents blob;
    c.act(blob);
    EXPECT_EQ(blob.touched(), c.touches) << c.what;
    blob.ClearTouched();
    EXPECT_FALSE(blob.touched()) << c.what;
  }
}

TEST(BlobTest, ReplaceAndLoadSetTheWholeContents) {
  BlobContents blob;
  ASSERT_EQ(blob.Replace(Bytes("a longer value")), BlobResult::kDone);
  // The second value is shorter, so a leftover tail of the first would show.
  ASSERT_EQ(blob.Replace(Bytes("short")), BlobResult::kDone);
  EXPECT_EQ(Contents(blob), "short");
  ASSERT_EQ(blob.Load({}), BlobResult::kDone);
  EXPECT_EQ(blob.size(), 0u);
  EXPECT_EQ(blob.handle(), 0u);
}

}  // namespace
}  // namespace kv::filesvc
