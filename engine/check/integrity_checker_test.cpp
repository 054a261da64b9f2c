/*
 * Tests the integrity check from two sides. Stored sample files must open, pass the check and give
 * the same content and digest when read through the tree, also after a pending area was recovered.
 * The damage tests build a small file for each test, keep its bytes in memory, change them, and
 * look for the matching text among the problems. RewritePage recomputes what depends on the
 * records it changes, so that the problem looked for comes from the damage made.
 */
#include "engine/check/integrity_checker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "engine/store/byte_order.h"
#include "engine/store/page_image.h"
#include "engine/testing/store_test_util.h"
#include "platform/test_names.h"

namespace kv::engine {
namespace {

using testing::Contents;
using testing::KeyAt;
using testing::OpenOn;
using testing::Problems;
using testing::ReadSample;
using testing::Rec;

// Every sample written by the independent implementation opens (recovering
// a pending area in place), and is consistent afterwards.
class SampleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SampleTest, OpensAndIsConsistent) {
  const std::vector<uint8_t> bytes = ReadSample(GetParam());
  ASSERT_GT(bytes.size(), kHeaderBytes) << GetParam();
  auto disk = SimulatedDisk::Create(bytes);
  int rc = -1;
  auto file = OpenOn(disk, testing::kReadWrite, &rc);
  ASSERT_EQ(rc, 0);
  const IntegrityReport report = CheckIntegrity(*file);
  EXPECT_TRUE(report.ok()) << GetParam() << "\n" << Problems(report);
  EXPECT_GT(report.leaf_records, 1u);
  // The same content read through the tree, and a second open agrees.
  const auto content = Contents(*file);
  EXPECT_EQ(content.size() + 1, report.leaf_records);
  EXPECT_EQ(report.content_digest, testing::DigestOf(content));
  auto again = OpenOn(disk, testing::kReadOnly);
  EXPECT_EQ(Contents(*again), content);
}

// GoogleTest allows only letters, digits and underscores in these names, while the sample names
// hold dots and a slash, so TestName makes the suffix.
INSTANTIATE_TEST_SUITE_P(Samples, SampleTest,
                         ::testing::Values("states.vmx", "people.vmx", "deep.vmx", "plain.vmx",
                                           "two_tables.vmx", "collation.vmx", "oem.vmx", "memo.vmx",
                                           "pending.vmx", "tx_done/states.vmx"),
    [](const auto& info) { return kv::platform::test_support::TestName(info.param); });

// Searches the raw bytes of key and data joined, so a text that runs over the border between them
// is found too.
bool AnyRecordHolds(const std::map<std::string, std::string>& content, const std::string& text) {
  for (const auto& [key, data] : content) {
    if ((key + data).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(PendingSampleTest, RecoveryAppliesTheCompletePendingArea) {
  const std::vector<uint8_t> bytes = ReadSample("pending.vmx");
  FileHeader before;
  ASSERT_TRUE(DecodeHeader(bytes.data(), &before));
  ASSERT_NE(before.pendingStart, before.pendingEnd);

  // The read-only view and the recovery each get a disk of their own, since recovery writes to the
  // image and the two results are compared below.
  auto reader = OpenOn(SimulatedDisk::Create(bytes), testing::kReadOnly);
  const auto virtual_view = Contents(*reader);

  auto disk = SimulatedDisk::Create(bytes);
  auto file = OpenOn(disk, testing::kReadWrite);
  FileHeader after;
  ASSERT_TRUE(DecodeHeader(disk->Image().data(), &after));
  EXPECT_EQ(after.pendingStart, after.pendingEnd);
  EXPECT_EQ(after.pendingStart, EndOfData(after));
  EXPECT_EQ(after.changeCount, before.changeCount + 2);
  const auto recovered = Contents(*file);
  EXPECT_EQ(recovered, virtual_view);

  // The old state lacks what the pending area added.
  std::vector<uint8_t> old_only = bytes;
  // Cutting at pendingStart drops the images waiting there but keeps the committed pages below it.
  // The header still names the old pending range.
  old_only.resize(before.pendingStart);
  auto old_file = OpenOn(SimulatedDisk::Create(old_only), testing::kReadWrite);
  EXPECT_NE(Contents(*old_file), recovered);

  std::istringstream tsv(std::string(
      [] {
        auto t = ReadSample("pending.UNNAMED.tsv");
        return std::string(t.begin(), t.end());
      }()));
  int lines = 0;
  for (std::string line; std::getline(tsv, line);) {
    if (line.empty()) continue;
    ++lines;
    EXPECT_TRUE(AnyRecordHolds(recovered, line)) << line;
  }
  // Guards against an empty sample, with which the loop would check nothing.
  EXPECT_GT(lines, 0);
  EXPECT_FALSE(AnyRecordHolds(Contents(*old_file), "WA"));
}

// A small committed file with two levels, and ways to damage it.
class DamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = SimulatedDisk::Create();
    auto file = OpenOn(disk_);
    RecordTree tree(file.get());
    // 120 records of 80 data bytes, at least 9600 bytes in all, give the several leaves that the
    // tests index, up to record 2 of the root.
    for (int i = 0; i < 120; ++i) tree.Insert(Rec(KeyAt(i), std::string(80, 'd')));
    ASSERT_EQ(file->Commit(), 0);
    file->Truncate();
    ASSERT_TRUE(CheckIntegrity(*file).ok());
    bytes_ = disk_->Image();
    ASSERT_TRUE(DecodeHeader(bytes_.data(), &header_));
  }

  // Rewrites page n with its records changed by `change`.
  void RewritePage(uint32_t n, const std::function<void(std::vector<std::vector<uint8_t>>*, std::vector<RecordView>*)>& change,
                   int size_estimate_delta = 0) {
    RegionAllocator regions(&header_, nullptr);
    const int size_class = regions.SizeClassOf(static_cast<PageNumber>(n));
    ASSERT_GT(size_class, 0);
    const size_t at = PageOffset(n);
    DecodedPage page;
    DecodePage(bytes_.data() + at, static_cast<size_t>(size_class) * kPageUnit, size_class, &page);
    std::vector<std::vector<uint8_t>> storage;
    for (const RecordView& r : page.records) storage.emplace_back(r.data, r.data + r.length);
    std::vector<RecordView> views = page.records;
    // The callback edits bytes in storage and the child or key length in views. The two lists are
    // matched by index, so a record must be erased from both; data and length are set again
    // afterwards, because storage may have moved.
    change(&storage, &views);
    // Recomputed from the changed records so that the estimate is right unless a delta asks
    // otherwise. A leaf with the empty sentinel and one record of 90 bytes gives 13 + 5 + 95 =
    // 113.
    uint32_t estimate = 13;
    for (size_t i = 0; i < views.size(); ++i) {
      views[i].data = storage[i].data();
      views[i].length = static_cast<uint16_t>(storage[i].size());
      estimate += views[i].length + (page.level > 0 ? 9 : 5);
    }
    std::vector<uint8_t> image;
    EncodePage(views, page.level, estimate + static_cast<uint32_t>(size_estimate_delta), &image);
    ASSERT_LE(image.size(), static_cast<size_t>(size_class) * kPageUnit);
    SetImageHomeOffset(image.data(), static_cast<uint32_t>(at));
    std::memcpy(bytes_.data() + at, image.data(), image.size());
  }

  void WriteHeader() { EncodeHeader(header_, bytes_.data()); }

  std::string ProblemsOfDamagedFile() {
    auto file = OpenOn(SimulatedDisk::Create(bytes_), testing::kReadOnly);
    // Not a text any damage test looks for, so a file that fails to open also fails the test.
    if (file == nullptr) return "does not open";
    return Problems(CheckIntegrity(*file));
  }

  uint32_t Root() const { return header_.rootPage; }
  // Reads the child number from the current root page; this is a leaf only because the file has
  // two levels. An index past the root's records throws from at().
  uint32_t Leaf(size_t index) {
    DecodedPage root;
    RegionAllocator regions(&header_, nullptr);
    const int c = regions.SizeClassOf(static_cast<PageNumber>(Root()));
    DecodePage(bytes_.data() + PageOffset(Root()), static_cast<size_t>(c) * kPageUnit, c, &root);
    return root.records.at(index).child;
  }

  std::shared_ptr<SimulatedDisk> disk_;
  std::vector<uint8_t> bytes_;
  FileHeader header_;
};

TEST_F(DamageTest, KeysOutOfOrderAreFound) {
  // Record 0 stays in place, so the leaf's first key still equals its separator and the order is
  // what fails.
  RewritePage(Leaf(1), [](auto* s, auto*) { std::swap((*s)[1], (*s)[2]); });
  EXPECT_NE(ProblemsOfDamagedFile().find("is not above"), std::string::npos);
}

TEST_F(DamageTest, SeparatorThatDiffersFromItsChildIsFound) {
  RewritePage(Root(), [](auto* s, auto*) { (*s)[1].back() = '0' - 1; });  // smaller, still ordered
  EXPECT_NE(ProblemsOfDamagedFile().find("differs from its separator"), std::string::npos);
}

TEST_F(DamageTest, PageReachedTwiceIsFound) {
  RewritePage(Root(), [](auto*, auto* v) { (*v)[2].child = (*v)[1].child; });
  EXPECT_NE(ProblemsOfDamagedFile().find("reached twice"), std::string::npos);
}

TEST_F(DamageTest, WrongSizeEstimateIsFound) {
  RewritePage(Leaf(0), [](auto*, auto*) {}, 7);
  EXPECT_NE(ProblemsOfDamagedFile().find("size estimate"), std::string::npos);
}

TEST_F(DamageTest, MissingSentinelIsFound) {
  RewritePage(Leaf(0), [](auto* s, auto* v) {
    s->erase(s->begin());
    v->erase(v->begin());
  });
  EXPECT_NE(ProblemsOfDamagedFile().find("sentinel"), std::string::npos);
}

TEST_F(DamageTest, UnusedRegionSlotIsFound) {
  // One more slot in the last region, filled with a copy of a leaf.
  int last = kSizeClasses;
  while (header_.regionEnd[last] == header_.regionStart[last]) --last;
  const uint32_t slot = header_.regionEnd[last];
  // A slot of size class c takes c units, so the region grows by last and the empty ones behind it
  // move up by as much: with last 3, a region 10..16 becomes 10..19 and the new slot starts at 16.
  for (int c = last; c <= kSizeClasses; ++c) header_.regionEnd[c] += static_cast<uint32_t>(last);
  for (int c = last + 1; c <= kSizeClasses; ++c) header_.regionStart[c] += static_cast<uint32_t>(last);
  // The slot mismatch is reported only when nothing else is wrong, so the pending range has to
  // follow the new end of data and the file must be long enough.
  header_.pendingStart = header_.pendingEnd = static_cast<uint32_t>(EndOfData(header_));
  WriteHeader();
  bytes_.resize(EndOfData(header_), 0);
  std::memcpy(bytes_.data() + PageOffset(slot), bytes_.data() + PageOffset(header_.regionStart[last]),
              static_cast<size_t>(last) * kPageUnit);
  EXPECT_NE(ProblemsOfDamagedFile().find("slots but"), std::string::npos);
}

TEST_F(DamageTest, FileShorterThanItsRegionsIsFound) {
  bytes_.resize(bytes_.size() - kPageUnit);
  const std::string problems = ProblemsOfDamagedFile();
  EXPECT_NE(problems.find("shorter than its end of data"), std::string::npos) << problems;
}

TEST_F(DamageTest, UndamagedFileHasNoProblems) { EXPECT_EQ(ProblemsOfDamagedFile(), ""); }

// Decoding stops at a page's stored length, so other fill bytes after it do
// not matter to reading; they are a sign of damage all the same.
TEST_F(DamageTest, FillBytesThatAreNotB0AreAWarning) {
  const size_t at = PageOffset(Leaf(0));
  const size_t stored = ImageStoredLength(bytes_.data() + at);
  ASSERT_NE(stored % kPageUnit, 0u) << "the leaf needs fill bytes";
  // The second fill byte is changed, not the first, so the index in the warning must come from the
  // search and not just equal the stored length.
  bytes_[at + stored + 1] = 0;
  auto file = OpenOn(SimulatedDisk::Create(bytes_), testing::kReadOnly);
  ASSERT_NE(file, nullptr);
  const IntegrityReport report = CheckIntegrity(*file);
  EXPECT_TRUE(report.ok()) << Problems(report);
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_NE(report.warnings[0].find("fill byte " + std::to_string(stored + 1)), std::string::npos)
      << report.warnings[0];
  EXPECT_NE(report.warnings[0].find("is not 0xB0"), std::string::npos);
}

TEST_F(DamageTest, UndamagedFileHasNoWarningsOrNotes) {
  auto file = OpenOn(SimulatedDisk::Create(bytes_), testing::kReadOnly);
  ASSERT_NE(file, nullptr);
  const IntegrityReport report = CheckIntegrity(*file);
  EXPECT_TRUE(report.warnings.empty());
  EXPECT_TRUE(report.notes.empty());
}

}  // namespace
}  // namespace kv::engine
