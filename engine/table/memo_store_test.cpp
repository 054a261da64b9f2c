/*
 * Exercises MemoStore against a RecordTree in a memory-only file, checking both the buffers and
 * the segment records underneath. The fixture's store writes through its own text and binary
 * buffers, while helpers look up or plant segments directly by key, past the store. Tests can thus
 * set up states that Write would not produce, such as gaps, strays and undeclared memo numbers.
 * The last test builds its own store with the OEM flag set.
 */
#include "engine/table/memo_store.h"
#include "engine/store/faults.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/store/engine_fault.h"
#include "engine/store/physical_file.h"
#include "engine/store/record_catalogue.h"
#include "engine/store/record_tree.h"

namespace kv::engine {
namespace {

constexpr uint32_t kTable = 7;

// The span borrows the string's bytes. A temporary argument lives until the end of the full
// expression, which is long enough for the Replace calls below.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A memory-only file with a text memo (slot 0, 700 bytes), a blob (slot 1)
// and a binary memo (slot 2, 16 bytes).
class MemoStoreTest : public ::testing::Test {
 protected:
  MemoStoreTest()
      : file_(PhysicalFile::MakeMemoryOnly()),
        tree_(file_.get()),
        text_(700, ' '),
        raw_(16, 0),
        store_(kTable, false, Slots(&text_, &raw_)) {}

  static std::vector<MemoSlotSpec> Slots(std::vector<uint8_t>* text, std::vector<uint8_t>* raw) {
    return {{MemoKind::kText, 700, text}, {MemoKind::kBlob, 0, nullptr}, {MemoKind::kBinary, 16, raw}};
  }

  // Blanks the whole buffer first, so nothing of a longer earlier text remains. The text may have
  // at most 700 bytes, as the copy does not check.
  void SetText(const std::string& s) {
    std::fill(text_.begin(), text_.end(), ' ');
    std::copy(s.begin(), s.end(), text_.begin());
  }
  std::string Text() const { return std::string(text_.begin(), text_.end()); }

  // Data lengths of the segments of slot m of record r, in order.
  std::vector<size_t> Segments(uint32_t r, uint8_t m) {
    std::vector<size_t> out;
    // Missing numbers are skipped, so the result shows lengths but not where a gap lies. The
    // largest contents used here need three segments, far below 100.
    for (uint16_t n = 0; n < 100; ++n) {
      const TreeRecord* found = tree_.FindExact(MemoSegmentKey(kTable, r, m, n));
      if (found != nullptr) out.push_back(found->data().size());
    }
    return out;
  }
  const TreeRecord* Segment(uint32_t r, uint8_t m, uint16_t n) {
    return tree_.FindExact(MemoSegmentKey(kTable, r, m, n));
  }
  // Replaces a segment already stored under the key. The data goes in as given, without the
  // encoder.
  void Put(uint32_t r, uint8_t m, uint16_t n, const std::string& data) {
    const auto key = MemoSegmentKey(kTable, r, m, n);
    std::vector<uint8_t> bytes(key.begin(), key.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    if (TreeRecord* old = tree_.FindExact(key)) tree_.Delete(old);
    tree_.Insert(TreeRecord::Make(bytes, kMemoSegmentKeyLength));
  }

  // Members are built in this order and destroyed in reverse: the tree uses the file, and the
  // store uses the two buffers.
  std::unique_ptr<PhysicalFile> file_;
  RecordTree tree_;
  std::vector<uint8_t> text_;
  std::vector<uint8_t> raw_;
  MemoStore store_;
};

TEST_F(MemoStoreTest, WriteCutsMemosAndBlobsIntoTheirSegments) {
  SetText(std::string(300, 'm'));
  ASSERT_EQ(store_.blob(1)->Replace(Bytes(std::string(20000, 'b'))), BlobResult::kDone);
  raw_[3] = 9;
  store_.Write(tree_, 5);
  // 300 bytes of text split into 256 + 44; the 400 padding blanks are not stored.
  EXPECT_EQ(Segments(5, 0), (std::vector<size_t>{256, 44}));
  // The blob's 20000 bytes split into 10240 + 9760, and the first segment holds 4 bytes more.
  EXPECT_EQ(Segments(5, 1), (std::vector<size_t>{4 + 10240, 9760}));
  // The last nonzero byte is at index 3, so 4 bytes are stored and the 12 trailing zeros dropped.
  EXPECT_EQ(Segments(5, 2), (std::vector<size_t>{4}));
  // Slot 0 is a memo and slot 3 lies past the end; both give null.
  EXPECT_EQ(store_.blob(0), nullptr);
  EXPECT_EQ(store_.blob(3), nullptr);
}

TEST_F(MemoStoreTest, ReadFillsEveryBufferAndLoadsTheBlob) {
  SetText("hello");
  ASSERT_EQ(store_.blob(1)->Replace(Bytes("blob")), BlobResult::kDone);
  raw_[0] = 1;
  store_.Write(tree_, 5);
  SetText("");  // record 6: nothing stored
  store_.blob(1)->Release();
  std::fill(raw_.begin(), raw_.end(), 0);
  store_.Write(tree_, 6);
  // Padding alone, blanks for text and zeros for binary, makes no segment, and neither does a
  // released blob.
  EXPECT_TRUE(Segments(6, 0).empty() && Segments(6, 1).empty() && Segments(6, 2).empty());

  // Clears the marks of the edits above, so that the touched() check shows whether loading itself
  // sets one.
  store_.ClearTouched();
  store_.Read(tree_, 5);
  EXPECT_EQ(Text(), "hello" + std::string(695, ' '));
  EXPECT_EQ(std::string(store_.blob(1)->bytes().begin(), store_.blob(1)->bytes().end()), "blob");
  EXPECT_FALSE(store_.blob(1)->touched());
  EXPECT_EQ(raw_[0], 1);
  // Record 6 has no segments, so this read has to wipe what record 5 left in the buffers and the
  // blob.
  store_.Read(tree_, 6);
  EXPECT_EQ(Text(), std::string(700, ' '));
  EXPECT_EQ(store_.blob(1)->size(), 0u);
  EXPECT_EQ(store_.blob(1)->handle(), 0u);
  EXPECT_EQ(raw_, std::vector<uint8_t>(16, 0));
}

TEST_F(MemoStoreTest, RewriteLeavesEqualSegmentsWhereTheyAre) {
  std::string text(600, 'a');
  SetText(text);
  store_.Write(tree_, 5);
  const TreeRecord* first = Segment(5, 0, 0);
  const TreeRecord* second = Segment(5, 0, 1);
  // 600 bytes make segments of 256, 256 and 88, so the last byte lies in segment 2 and the first
  // two stay equal.
  text.back() = 'z';
  SetText(text);
  store_.Rewrite(tree_, 5);
  // Comparing addresses, not contents, shows that the record was left in place and not deleted and
  // inserted again.
  EXPECT_EQ(Segment(5, 0, 0), first);
  EXPECT_EQ(Segment(5, 0, 1), second);
  ASSERT_NE(Segment(5, 0, 2), nullptr);
  EXPECT_EQ(Segment(5, 0, 2)->data().back(), 'z');
}

TEST_F(MemoStoreTest, RewriteDropsWhatTheContentsNoLongerReach) {
  SetText(std::string(700, 'a'));
  ASSERT_EQ(store_.blob(1)->Replace(Bytes(std::string(30000, 'b'))), BlobResult::kDone);
  store_.Write(tree_, 5);
  store_.Write(tree_, 6);
  SetText(std::string(10, 'c'));
  store_.blob(1)->Release();
  // The text shrinks from three segments to one, so deletion starts at segment 1; the empty blob
  // has none, so its deletion starts at 0.
  store_.Rewrite(tree_, 5);
  EXPECT_EQ(Segments(5, 0), (std::vector<size_t>{10}));
  EXPECT_TRUE(Segments(5, 1).empty());
  // The neighbour is untouched.
  EXPECT_EQ(Segments(6, 0), (std::vector<size_t>{256, 256, 188}));
  EXPECT_EQ(Segments(6, 1).size(), 3u);
  store_.Read(tree_, 5);
  EXPECT_EQ(Text(), std::string(10, 'c') + std::string(690, ' '));
}

TEST_F(MemoStoreTest, RewriteRepairsStraySegments) {
  SetText("short");
  // A stray segment 3 of slot 0 that no contents reach.
  Put(5, 0, 3, "stray");
  // Segment 0 is new, and segment 3 is found although 1 and 2 do not exist, because the deletion
  // follows keys and does not count numbers.
  store_.Rewrite(tree_, 5);
  EXPECT_EQ(Segments(5, 0), (std::vector<size_t>{5}));
}

TEST_F(MemoStoreTest, DeleteAllRemovesTheRecordsSegmentsOfAnyMemoNumber) {
  SetText("x");
  store_.Write(tree_, 4);
  store_.Write(tree_, 5);
  store_.Write(tree_, 6);
  // Memo number 9 has no slot in this store; DeleteAll finds it because its prefix ends before the
  // memo number.
  Put(5, 9, 0, "undeclared");
  const auto data_key = DataRecordKey(kTable, 5);
  // The data record shares table and record number with the segments but differs in the key byte
  // after the table number, so it has to survive.
  tree_.Insert(TreeRecord::Make(std::vector<uint8_t>(data_key.begin(), data_key.end()), data_key.size()));
  MemoStore::DeleteAll(tree_, kTable, 5);
  EXPECT_TRUE(Segments(5, 0).empty());
  EXPECT_EQ(Segment(5, 9, 0), nullptr);
  EXPECT_EQ(Segments(4, 0).size(), 1u);
  EXPECT_EQ(Segments(6, 0).size(), 1u);
  EXPECT_NE(tree_.FindExact(data_key), nullptr);
}

TEST_F(MemoStoreTest, SegmentsThatMakeNoMemoAreAFault) {
  SetText(std::string(600, 'a'));
  store_.Write(tree_, 5);
  tree_.Delete(const_cast<TreeRecord*>(Segment(5, 0, 1)));  // a gap
  // The fault's number is checked as well as its type, hence the explicit catch. Segments 0 and 2
  // are still there, so the gap is in the middle.
  try {
    store_.Read(tree_, 5);
    FAIL() << "no fault";
  } catch (const EngineFault& fault) {
    EXPECT_EQ(fault.number(), kFaultMemoSegments);
  }
}

TEST_F(MemoStoreTest, ChangedComparesTextMemosWithTheCopyLastReadOrWritten) {
  SetText("original");
  store_.Write(tree_, 5);
  // The copy holds the 8 stored bytes, not the 700 of the buffer.
  EXPECT_EQ(std::string(store_.comparison_copy(0).begin(), store_.comparison_copy(0).end()), "original");
  EXPECT_FALSE(store_.Changed(tree_, 5));
  // Another writer of the same record.
  std::vector<uint8_t> text2(700, ' '), raw2(16, 0);
  MemoStore other(kTable, false, Slots(&text2, &raw2));
  // Loads "original" into the second store's buffer. Without this, its Rewrite would store blank
  // text and delete the text segment, and the next Changed would return true.
  other.Read(tree_, 5);
  ASSERT_EQ(other.blob(1)->Replace(Bytes("new picture")), BlobResult::kDone);
  other.Rewrite(tree_, 5);
  EXPECT_FALSE(store_.Changed(tree_, 5));  // blobs are not compared
  // The binary memo had no segment and an empty copy; now the file holds one byte for it.
  raw2[0] = 1;
  other.Rewrite(tree_, 5);
  EXPECT_TRUE(store_.Changed(tree_, 5));
  // Reading takes the other store's binary value into the copy, so file and copy agree again.
  store_.Read(tree_, 5);
  EXPECT_FALSE(store_.Changed(tree_, 5));
}

TEST(MemoStoreOemTest, TextMemosOfAnOemTableAreStoredInCodePage437) {
  auto file = PhysicalFile::MakeMemoryOnly();
  RecordTree tree(file.get());
  std::vector<uint8_t> text(8, ' '), raw(8, 0);
  MemoStore store(kTable, true, {{MemoKind::kText, 8, &text}, {MemoKind::kBinary, 8, &raw}});
  const std::string accented = "\xE9t\xE9";  // "ete" with acute accents, Windows-1252
  std::copy(accented.begin(), accented.end(), text.begin());
  std::copy(accented.begin(), accented.end(), raw.begin());
  store.Write(tree, 1);
  const TreeRecord* stored = tree.FindExact(MemoSegmentKey(kTable, 1, 0, 0));
  const TreeRecord* binary = tree.FindExact(MemoSegmentKey(kTable, 1, 1, 0));
  ASSERT_NE(stored, nullptr);
  ASSERT_NE(binary, nullptr);
  // The text memo is converted, E9 becoming 82, while the binary memo with the same bytes is
  // stored unchanged.
  EXPECT_EQ(std::string(stored->data().begin(), stored->data().end()), "\x82t\x82");
  EXPECT_EQ(std::string(binary->data().begin(), binary->data().end()), accented);
  // Overwrites the buffer so that the check depends on Read: 3 bytes converted back plus 5 blanks
  // fill all 8.
  std::fill(text.begin(), text.end(), 'x');
  store.Read(tree, 1);
  EXPECT_EQ(std::string(text.begin(), text.end()), accented + "     ");
}

}  // namespace
}  // namespace kv::engine
