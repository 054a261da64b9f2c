// Memos and blobs through the Velmarix driver: the NOTES declaration
// (memo_test_declaration.h) on real files, through FileOperation.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/memo_segments.h"
#include "engine/driver/operation_handlers.h"
#include "engine/store/record_catalogue.h"
#include "engine/store/record_tree.h"
#include "engine/driver/velmarix_instance.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "engine/testing/memo_test_declaration.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/driver/framework_properties.h"
#include "filesvc/operations/operation_codes.h"
#include "filesvc/driver/record_clear.h"
#include "platform/memory_block.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::kNotesPicture;
using test_support::kNotesRaw;
using test_support::kNotesText;
using test_support::kReadWriteDenyNone;

const std::string kSampleDir = std::string(KV_SOURCE_DIR) + "/engine/testing/testdata/velmarix/";

// Bytes i * 37 mod 256: the blob pattern of the sample file.
std::string Pattern(size_t size) {
  // Byte 7 is 259 mod 256 = 3. The pattern repeats after 256 bytes, and 10244 is 40 * 256 + 4, so
  // blob segments joined in the wrong order or with bytes missing do not match it.
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 37) & 0xFF);
  return s;
}

// Letters repeat after 26 and 256 is 9 * 26 + 22, so the second memo segment of 256 characters
// begins with W, not A; swapped segments therefore show up in a comparison.
std::string Alphabet(size_t size) {
  std::string s(size, ' ');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('A' + i % 26);
  return s;
}

// Drives NOTES declarations through FileOperation and looks past the driver into the record tree
// to see what was stored. The helpers that reach into VelmarixInstance cast driverInstance without
// a check, so the declaration must have its instance before they are called.
class MemoDriverTest : public test_support::VelmarixTest {
 protected:
  // NOTES in the file `name` (the table NOTES of memo.VMX by default).
  FileDeclaration& Notes(uint32_t text_size = 1000, uint32_t raw_size = 64,
                         const char* name = "memo\\!NOTES") {
    // Each call makes another declaration. Two calls with the same name give two independent users
    // of one table, which the comparison and watch tests rely on. The returned reference stays
    // good when the vector grows, because the vector holds pointers.
    notes_.push_back(test_support::MakeNotesDeclaration(name, text_size, raw_size));
    return notes_.back()->file();
  }
  // The declarations are destroyed first, while the base fixture is still in place; its own
  // teardown comes last.
  void TearDown() override {
    for (auto& d : notes_) Destroy(d->file(), 0);
    VelmarixTest::TearDown();
  }

  // Memo numbers count from 1 and the instance's list from 0, so memo 1 is memos[0]. The result is
  // the driver's own buffer, not a copy: writing to it is how a test plays the program.
  static std::vector<uint8_t>& Buffer(FileDeclaration& file, int32_t memo) {
    auto* v = static_cast<VelmarixInstance*>(file.driverInstance);
    return v->memos[static_cast<size_t>(memo - 1)]->buffer;
  }
  // A memo buffer set as the program sets it: the text, then padding.
  static void SetMemo(FileDeclaration& file, int32_t memo, const std::string& text, char pad = ' ') {
    // The whole buffer is padded before the text goes in, so nothing of a longer earlier value
    // stays behind. Text longer than the buffer is cut to its size.
    std::vector<uint8_t>& b = Buffer(file, memo);
    std::fill(b.begin(), b.end(), static_cast<uint8_t>(pad));
    std::memcpy(b.data(), text.data(), std::min(text.size(), b.size()));
  }
  static std::string Memo(FileDeclaration& file, int32_t memo) {
    const std::vector<uint8_t>& b = Buffer(file, memo);
    return std::string(b.begin(), b.end());
  }
  // Writes the id into the first four bytes of the record and the title at its own offset; memo
  // buffers are left alone.
  static void SetRecord(FileDeclaration& file, int32_t id, const std::string& title) {
    std::span<uint8_t> r(file.recordBuffer, file.recordLength);
    std::memcpy(r.data(), &id, sizeof id);
    test_support::SetText(r, test_support::kNotesTitleOffset, test_support::kNotesTitleLength, title);
  }
  static std::string Title(FileDeclaration& file) {
    return test_support::GetText({file.recordBuffer, file.recordLength}, test_support::kNotesTitleOffset,
                                 test_support::kNotesTitleLength);
  }

  // Uses the operation itself, which needs a current record; SizeOf is the way to ask before a
  // record has been added or read.
  static int32_t BlobSize(FileDeclaration& file, int32_t memo) {
    OperationArguments args;
    args.index = memo;
    const int32_t size = FileOperation(kOpBLOB_SIZE, file, args);
    EXPECT_EQ(ErrorCode(), 0) << ErrorText();
    return size;
  }
  // Both positions count from 0 and stop is included: of "hello" stored at 100, the range 101 to
  // 102 gives "el". A call marks the blob as touched, which matters to tests that look at that
  // mark.
  static std::string Yield(FileDeclaration& file, int32_t memo, uint32_t start, uint32_t stop) {
    OperationArguments args;
    args.index = memo;
    args.start = start;
    args.stop = stop;
    FileOperation(kOpBLOB_YIELD, file, args);
    EXPECT_EQ(ErrorCode(), 0) << ErrorText();
    return args.blobData;
  }
  // Gives the error code back instead of checking it, since several tests expect a refusal. The
  // range includes stop, as in Yield.
  static int32_t Take(FileDeclaration& file, int32_t memo, uint32_t start, uint32_t stop,
                      const std::string& data) {
    OperationArguments args;
    args.index = memo;
    args.start = start;
    args.stop = stop;
    args.blobData = data;
    FileOperation(kOpBLOB_TAKE, file, args);
    return ErrorCode();
  }
  // The property number travels as decimal text, and so do sizes and handles given as its value.
  // The error code is returned for the caller to judge.
  static int32_t SetBlobProperty(FileDeclaration& file, int32_t memo, int32_t property,
                                 const std::string& value) {
    OperationArguments args;
    args.index = memo;
    args.property = std::to_string(property);
    args.text = value;
    FileOperation(kOpBLOB_SET_PROP, file, args);
    return ErrorCode();
  }
  static std::string BlobProperty(FileDeclaration& file, int32_t memo, int32_t property) {
    OperationArguments args;
    args.index = memo;
    args.property = std::to_string(property);
    FileOperation(kOpBLOB_GET_PROP, file, args);
    EXPECT_EQ(ErrorCode(), 0) << ErrorText();
    return args.result;
  }
  // The size by its property, which needs no current record.
  static int32_t SizeOf(FileDeclaration& file, int32_t memo) {
    return std::stoi(BlobProperty(file, memo, kPropBlobSize));
  }
  static std::string WholeBlob(FileDeclaration& file, int32_t memo) {
    const int32_t size = SizeOf(file, memo);
    // An empty blob has no last byte to name: size - 1 would be -1, which becomes 4294967295 as an
    // unsigned stop position.
    return size == 0 ? std::string() : Yield(file, memo, 0, static_cast<uint32_t>(size - 1));
  }
  // Replaces the whole blob.
  static void SetBlob(FileDeclaration& file, int32_t memo, const std::string& data) {
    // The blob is emptied first because taking bytes overwrites or grows it but does not shorten
    // it; "abc" taken over "abcdef" would leave "abcdef". A failed ASSERT here ends only this
    // helper, not the test that called it.
    ASSERT_EQ(SetBlobProperty(file, memo, kPropBlobSize, "0"), 0);
    if (!data.empty()) {
      ASSERT_EQ(Take(file, memo, 0, static_cast<uint32_t>(data.size() - 1), data), 0);
    }
  }

  // The segment lengths (data bytes) of memo m (from 0) of record r, as the
  // file of an open declaration holds them.
  static std::vector<size_t> Segments(FileDeclaration& file, uint32_t r, uint8_t m) {
    // Asks for segment 0, 1, 2 and so on by exact key until one is missing. The list thus ends at
    // the first gap, and a memo without segments gives an empty list.
    auto* v = static_cast<VelmarixInstance*>(file.driverInstance);
    RecordTree tree(v->physicalFile);
    std::vector<size_t> lengths;
    for (uint16_t n = 0;; ++n) {
      const TreeRecord* found = tree.FindExact(MemoSegmentKey(v->table->number(), r, m, n));
      if (found == nullptr) break;
      lengths.push_back(found->data().size());
    }
    return lengths;
  }
  // Every segment record of record r, of any memo.
  static size_t AnySegments(FileDeclaration& file, uint32_t r) {
    auto* v = static_cast<VelmarixInstance*>(file.driverInstance);
    RecordTree tree(v->physicalFile);
    const auto key = MemoSegmentKey(v->table->number(), r, 0, 0);
    // The first 9 bytes of a segment key are taken as the part shared by all memos of one record.
    // Starting the search from this shorter key places it before the record's first segment.
    std::vector<uint8_t> at(key.begin(), key.begin() + 9);
    const std::vector<uint8_t> prefix = at;
    size_t count = 0;
    for (;;) {
      const TreeRecord* found = tree.FindFirstAbove(at);
      // The length is tested before the bytes are compared, as a shorter key of another kind would
      // otherwise be read past its end.
      if (found == nullptr || found->key().size() < 9 ||
          !std::equal(prefix.begin(), prefix.end(), found->key().begin())) {
        return count;
      }
      ++count;
      // The search goes on from the full key just counted, copied into a vector of its own, so the
      // next call returns the following record and the loop advances.
      at.assign(found->key().begin(), found->key().end());
    }
  }

  static uint32_t Pointer(FileDeclaration& file) {
    OperationArguments args;
    return static_cast<uint32_t>(FileOperation(kOpPOINTERfile, file, args));
  }

  std::vector<std::unique_ptr<OwnedDeclaration>> notes_;
};

// ---- round trips ----

struct RoundTrip {
  // Serves as the record's title and as the label of a failed check. The title field may be
  // shorter, so the comparison cuts this text to the field's length.
  const char* what;
  size_t text;  // characters of NOT:TEXT (the memo is declared with 64000)
  size_t raw;   // bytes of NOT:RAW before its zero padding (declared 64)
  size_t blob;  // bytes of NOT:PICTURE
  std::vector<size_t> text_segments;
  std::vector<size_t> blob_segments;
};

// Memo segments hold up to 256 characters: 3000 is 11 * 256 + 184. Blob segments hold 10240 bytes
// of contents, and the first has 4 bytes more in front of them or beside them, so a blob of 1 byte
// makes a segment of 5, and 30000 splits into 10240 + 4, 10240 and 9520.
const RoundTrip kRoundTrips[] = {
    {"empty", 0, 0, 0, {}, {}},
    {"one segment", 10, 3, 1, {10}, {5}},
    {"full segments", 512, 64, 10240, {256, 256}, {10244}},
    {"one byte over", 257, 1, 10241, {256, 1}, {10244, 1}},
    {"many segments", 3000, 20, 30000, {256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 184},
     {10244, 10240, 9520}},
    {"largest memo", kMaxMemoSize, 64, 20000, std::vector<size_t>(250, 256), {10244, 9760}},
};

// Adds one record per case, checks how its memos were split, then reopens the file and compares
// the contents. The text memo is declared at its largest size so that one declaration serves all
// cases.
TEST_F(MemoDriverTest, MemosAndBlobsOfEverySizeComeBackAfterReopening) {
  FileDeclaration& notes = Notes(kMaxMemoSize);
  CreateAndOpen(notes);
  std::vector<uint32_t> records;
  for (size_t i = 0; i < std::size(kRoundTrips); ++i) {
    const RoundTrip& c = kRoundTrips[i];
    SetRecord(notes, static_cast<int32_t>(i), c.what);
    SetMemo(notes, kNotesText, Alphabet(c.text));
    // The filler byte is not zero, so the end of the value can be told from the zero padding of
    // the binary memo.
    SetMemo(notes, kNotesRaw, std::string(c.raw, '\x07'), '\0');
    SetBlob(notes, kNotesPicture, Pattern(c.blob));
    Add(notes);
    ASSERT_EQ(ErrorCode(), 0) << c.what << ": " << ErrorText();
    // Kept so that each record can be read again directly by position after the reopening, in
    // whatever order the second loop wants.
    records.push_back(Pointer(notes));
    EXPECT_EQ(Segments(notes, records.back(), 0), c.text_segments) << c.what;
    EXPECT_EQ(Segments(notes, records.back(), 1), c.blob_segments) << c.what;
    // The binary memo is declared with 64 bytes, less than one segment of 256, so it has one
    // segment or, when all zero, none.
    EXPECT_EQ(Segments(notes, records.back(), 2).size(), c.raw == 0 ? 0u : 1u) << c.what;
  }
  // Closing and opening again makes the later checks depend on what is in the file rather than on
  // buffers left over from the adds.
  Close(notes);
  ASSERT_EQ(ErrorCode(), 0);
  Open(notes, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  // Backwards, so that every read replaces longer contents by shorter ones.
  for (size_t i = std::size(kRoundTrips); i-- > 0;) {
    const RoundTrip& c = kRoundTrips[i];
    // Overwrites the buffer so that the read has to fill it. For the empty case, which has no
    // segments at all, the read must still turn "stale" into blanks.
    SetMemo(notes, kNotesText, "stale");
    GetFilePointer(notes, static_cast<int32_t>(records[i]));
    ASSERT_EQ(ErrorCode(), 0) << c.what;
    EXPECT_EQ(Title(notes), std::string(c.what).substr(0, test_support::kNotesTitleLength));
    std::string text = Alphabet(c.text);
    text.resize(kMaxMemoSize, ' ');
    EXPECT_EQ(Memo(notes, kNotesText), text) << c.what;
    std::string raw(c.raw, '\x07');
    raw.resize(64, '\0');
    EXPECT_EQ(Memo(notes, kNotesRaw), raw) << c.what;
    EXPECT_EQ(BlobSize(notes, kNotesPicture), static_cast<int32_t>(c.blob)) << c.what;
    EXPECT_EQ(WholeBlob(notes, kNotesPicture), Pattern(c.blob)) << c.what;
  }
}

// A text memo of spaces and a binary memo of zeros count as empty. The record then has no segment
// of any memo, and the read has to recreate the padding from that absence.
TEST_F(MemoDriverTest, BlanksStoreNothingAndReadBackAsBlanks) {
  FileDeclaration& notes = Notes();
  CreateAndOpen(notes);
  SetRecord(notes, 1, "blank");
  SetMemo(notes, kNotesText, std::string(20, ' '));
  SetMemo(notes, kNotesRaw, "", '\0');  // as CLEAR leaves a BINARY memo
  Add(notes);
  ASSERT_EQ(ErrorCode(), 0);
  const uint32_t r = Pointer(notes);
  EXPECT_EQ(AnySegments(notes, r), 0u);
  // Other contents go into both buffers before the read, because blanks left from the add would
  // make the checks below pass without any read.
  SetMemo(notes, kNotesText, "something");
  SetMemo(notes, kNotesRaw, "xy", '\0');
  GetFilePointer(notes, static_cast<int32_t>(r));
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Memo(notes, kNotesText), std::string(1000, ' '));
  EXPECT_EQ(Memo(notes, kNotesRaw), std::string(64, '\0'));
}

// Takes one memo through a change in its last segment, a shortening and a lengthening, and
// compares the stored segments after each PUT. 600 characters are stored as 256, 256 and 88.
TEST_F(MemoDriverTest, PutReplacesOnlyTheSegmentsThatChanged) {
  FileDeclaration& notes = Notes();
  CreateAndOpen(notes);
  SetRecord(notes, 1, "six");
  SetMemo(notes, kNotesText, Alphabet(600));
  Add(notes);
  ASSERT_EQ(ErrorCode(), 0);
  const uint32_t r = Pointer(notes);
  auto* v = static_cast<VelmarixInstance*>(notes.driverInstance);
  // Returns a copy of the segment's bytes, so values fetched before a PUT can be compared after
  // it. A missing segment gives "-", which differs from an empty one.
  const auto segment = [&](uint16_t n) {
    RecordTree tree(v->physicalFile);
    const TreeRecord* found = tree.FindExact(MemoSegmentKey(v->table->number(), r, 0, n));
    return found == nullptr ? std::string("-") : std::string(found->data().begin(), found->data().end());
  };
  const std::string first = segment(0), second = segment(1);
  // The record buffer is unchanged: only the memo's last character differs.
  std::string text = Alphabet(600);
  // Character 599 is a B in the alphabet text, so the mark differs from it. It lies in the third
  // segment, which starts at 512.
  text.back() = '!';
  SetMemo(notes, kNotesText, text);
  Put(notes);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(segment(0), first);
  EXPECT_EQ(segment(1), second);
  EXPECT_EQ(segment(2), text.substr(512));
  // Shorter: the third segment goes, the second is cut.
  SetMemo(notes, kNotesText, text.substr(0, 300));
  // 300 characters are 256 + 44, so the first segment keeps its bytes while the second loses its
  // tail.
  Put(notes);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Segments(notes, r, 0), (std::vector<size_t>{256, 44}));
  EXPECT_EQ(segment(0), first);
  // Longer again, with a changed record as well.
  SetRecord(notes, 1, "seven");
  SetMemo(notes, kNotesText, Alphabet(700));
  Put(notes);
  ASSERT_EQ(ErrorCode(), 0);
  GetFilePointer(notes, static_cast<int32_t>(r));
  EXPECT_EQ(Title(notes), "seven");
  EXPECT_EQ(Memo(notes, kNotesText), Alphabet(700) + std::string(300, ' '));
  EXPECT_EQ(Segments(notes, r, 0), (std::vector<size_t>{256, 256, 188}));
}

// Two records with the same contents are stored, so that deleting one shows whether the other
// keeps its segments.
TEST_F(MemoDriverTest, DeleteRemovesEverySegmentOfTheRecordOnly) {
  FileDeclaration& notes = Notes();
  CreateAndOpen(notes);
  std::vector<uint32_t> records;
  for (int32_t id : {1, 2}) {
    SetRecord(notes, id, "note");
    SetMemo(notes, kNotesText, Alphabet(700));
    SetMemo(notes, kNotesRaw, "\x01\x02", '\0');
    SetBlob(notes, kNotesPicture, Pattern(25000));
    Add(notes);
    ASSERT_EQ(ErrorCode(), 0);
    records.push_back(Pointer(notes));
  }
  // The 700 characters take 3 segments (256, 256, 188), the 25000 blob bytes take 3 (10240, 10240
  // and 4520 of contents) and the two binary bytes take 1.
  EXPECT_EQ(AnySegments(notes, records[0]), 3u + 3u + 1u);
  GetFilePointer(notes, static_cast<int32_t>(records[0]));
  Delete(notes);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(AnySegments(notes, records[0]), 0u);
  EXPECT_EQ(AnySegments(notes, records[1]), 7u);
  // EMPTY, which needs exclusive use, takes the other record's segments.
  Close(notes);
  Open(notes, 0x12);
  ASSERT_EQ(ErrorCode(), 0);
  OperationArguments none;
  FileOperation(kOpEMPTY, notes, none);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(AnySegments(notes, records[1]), 0u);
}

// ---- NOMEMO ----

TEST_F(MemoDriverTest, NoMemoLeavesTheBuffersAndThenTheStoredSegmentsAlone) {
  FileDeclaration& notes = Notes();
  CreateAndOpen(notes);
  SetRecord(notes, 1, "kept");
  SetMemo(notes, kNotesText, "stored text");
  SetBlob(notes, kNotesPicture, "stored blob");
  Add(notes);
  ASSERT_EQ(ErrorCode(), 0);
  const uint32_t r = Pointer(notes);

  // After the add the buffers get values that differ from the stored ones, so the checks can tell
  // a skipped memo read from one that took place.
  SetMemo(notes, kNotesText, "program text");
  SetBlob(notes, kNotesPicture, "program blob");
  // Has to come directly before the read it is meant for: the next read uses it up, whether or not
  // that read finds a record.
  NoMemo(notes);
  ASSERT_EQ(ErrorCode(), 0);
  GetFilePointer(notes, static_cast<int32_t>(r));
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Title(notes), "kept");
  EXPECT_EQ(Memo(notes, kNotesText).substr(0, 12), "program text");
  EXPECT_EQ(WholeBlob(notes, kNotesPicture), "program blob");
  // PUT of a record read so writes the record but not its memos.
  SetRecord(notes, 1, "changed");
  // The buffers still hold the program's values here. Had the PUT written them, the last read of
  // the test would return them instead of the stored text and blob.
  Put(notes);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();

  // NOMEMO lasted for one read only.
  GetFilePointer(notes, static_cast<int32_t>(r));
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Title(notes), "changed");
  EXPECT_EQ(Memo(notes, kNotesText).substr(0, 12), "stored text ");
  EXPECT_EQ(WholeBlob(notes, kNotesPicture), "stored blob");
}

// The failed read uses up the NOMEMO, so the read after it brings the memo back.
TEST_F(MemoDriverTest, NoMemoEndsWithAReadThatFindsNothing) {
  FileDeclaration& notes = Notes();
  CreateAndOpen(notes);
  SetRecord(notes, 1, "a");
  SetMemo(notes, kNotesText, "stored");
  Add(notes);
  ASSERT_EQ(ErrorCode(), 0);
  const uint32_t r = Pointer(notes);
  NoMemo(notes);
  // Only one record was added, so a position 1000 past it names no record.
  GetFilePointer(notes, static_cast<int32_t>(r + 1000));
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
  // Set after the failed read, so that "stored " below can only have come from the second read.
  SetMemo(notes, kNotesText, "program");
  GetFilePointer(notes, static_cast<int32_t>(r));
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Memo(notes, kNotesText).substr(0, 7), "stored ");
}

// The record in the middle has neither text nor picture. Reading it after one with 300 characters
// shows that a sequential read empties the buffers instead of leaving the earlier record's
// contents.
TEST_F(MemoDriverTest, NextReadsTheMemosOfEachRecordInTurn) {
  FileDeclaration& notes = Notes();
  CreateAndOpen(notes);
  const std::vector<std::string> texts = {Alphabet(300), "", "short"};
  for (size_t i = 0; i < texts.size(); ++i) {
    SetRecord(notes, static_cast<int32_t>(i), "n");
    SetMemo(notes, kNotesText, texts[i]);
    SetBlob(notes, kNotesPicture, texts[i]);
    Add(notes);
    ASSERT_EQ(ErrorCode(), 0);
  }
  SetFile(notes);
  std::vector<std::string> read = ReadAll(notes, true, [&] {
    std::string m = Memo(notes, kNotesText);
    // Strips the padding. For an all-blank memo the search returns npos, and npos + 1 wraps to 0,
    // so the whole string is erased.
    m.erase(m.find_last_not_of(' ') + 1);
    return m + "|" + WholeBlob(notes, kNotesPicture);
  });
  EXPECT_EQ(read, (std::vector<std::string>{texts[0] + "|" + texts[0], "|", "short|short"}));
}

// ---- blob operations ----

TEST_F(MemoDriverTest, YieldCutsAtTheSizeAndTakeGrowsTheBlob) {
  FileDeclaration& notes = Notes();
  CreateAndOpen(notes);
  EXPECT_EQ(SizeOf(notes, kNotesPicture), 0);
  EXPECT_EQ(Yield(notes, kNotesPicture, 0, 10), "");
  // Taking bytes 100 to 104 into an empty blob makes it 105 bytes long, the stop position plus
  // one.
  ASSERT_EQ(Take(notes, kNotesPicture, 100, 104, "hello"), 0);
  EXPECT_EQ(SizeOf(notes, kNotesPicture), 105);
  EXPECT_EQ(Yield(notes, kNotesPicture, 100, 200), "hello");
  EXPECT_EQ(Yield(notes, kNotesPicture, 101, 102), "el");
  // Position 104 holds the last byte, so a range from 105 on is empty and no error. The same goes
  // for the next range, whose stop lies before its start.
  EXPECT_EQ(Yield(notes, kNotesPicture, 105, 110), "");
  EXPECT_EQ(Yield(notes, kNotesPicture, 103, 102), "");
  // Inside the blob: overwritten, not grown; a short value leaves zeros.
  ASSERT_EQ(Take(notes, kNotesPicture, 0, 3, "ab"), 0);
  EXPECT_EQ(SizeOf(notes, kNotesPicture), 105);
  // Bytes 2 and 3 are zero because the value was shorter than its range, and byte 4 because the
  // earlier growth filled the gap before 100 with zeros. The explicit length keeps the zeros in
  // the expected string.
  EXPECT_EQ(Yield(notes, kNotesPicture, 0, 4), std::string("ab\0\0\0", 5));
  // Nothing to take.
  ASSERT_EQ(Take(notes, kNotesPicture, 50, 10, "zz"), 0);
  EXPECT_EQ(SizeOf(notes, kNotesPicture), 105);
}

TEST_F(MemoDriverTest, SizesAboveTheLimitGive80AndChangeNothing) {
  FileDeclaration& notes = Notes();
  CreateAndOpen(notes);
  SetBlob(notes, kNotesPicture, "abc");
  // Positions count from 0, so a byte at position kMaxBlobSize would need a blob one byte larger
  // than the limit.
  EXPECT_EQ(Take(notes, kNotesPicture, kMaxBlobSize, kMaxBlobSize, "x"), kUnsupportedFunction);
  // The needed size, stop + 1, is 0 when worked out in 32 bits and would then seem to fit; the
  // call must be refused all the same.
  EXPECT_EQ(Take(notes, kNotesPicture, 0xFFFFFFF0u, 0xFFFFFFFFu, "x"), kUnsupportedFunction);
  EXPECT_EQ(SetBlobProperty(notes, kNotesPicture, kPropBlobSize, "671088641"), kUnsupportedFunction);
  // Twenty nines exceed even a 64-bit integer, so a value that overflows while being read has to
  // count as too large rather than wrap to a small size.
  EXPECT_EQ(SetBlobProperty(notes, kNotesPicture, kPropBlobSize, "99999999999999999999"),
            kUnsupportedFunction);
  EXPECT_EQ(WholeBlob(notes, kNotesPicture), "abc");
}

TEST_F(MemoDriverTest, SizePropertyTakesTheDigitsAndKeepsTheBytesThatFit) {
  FileDeclaration& notes = Notes();
  CreateAndOpen(notes);
  SetBlob(notes, kNotesPicture, "abcdef");
  // Characters other than digits are skipped: " 4 bytes" is 4, and "1x0" below is 10, not 1.
  ASSERT_EQ(SetBlobProperty(notes, kNotesPicture, kPropBlobSize, " 4 bytes"), 0);
  EXPECT_EQ(WholeBlob(notes, kNotesPicture), "abcd");
  ASSERT_EQ(SetBlobProperty(notes, kNotesPicture, kPropBlobSize, "1x0"), 0);
  // Growing from 4 to 10 fills with zeros; the "ef" cut off by the earlier shrink does not come
  // back.
  EXPECT_EQ(WholeBlob(notes, kNotesPicture), std::string("abcd\0\0\0\0\0\0", 10));
  EXPECT_EQ(BlobProperty(notes, kNotesPicture, kPropBlobSize), "10");
  // A blob with contents has a handle; once its size is set to 0 the handle reads as "0".
  EXPECT_NE(BlobProperty(notes, kNotesPicture, kPropBlobHandle), "0");
  ASSERT_EQ(SetBlobProperty(notes, kNotesPicture, kPropBlobSize, "0"), 0);
  EXPECT_EQ(SizeOf(notes, kNotesPicture), 0);
  EXPECT_EQ(BlobProperty(notes, kNotesPicture, kPropBlobHandle), "0");
}

// Setting the handle property copies the contents of the named block into the blob, which keeps a
// block of its own. The test changes the source afterwards to show that the two do not share
// memory.
TEST_F(MemoDriverTest, HandlePropertyCopiesAMemoryBlock) {
  FileDeclaration& notes = Notes();
  CreateAndOpen(notes);
  platform::MemoryBlock block;
  ASSERT_TRUE(block.Resize(5));
  std::memcpy(block.data(), "image", 5);
  ASSERT_EQ(SetBlobProperty(notes, kNotesPicture, kPropBlobHandle, std::to_string(block.handle())), 0);
  block.data()[0] = 'I';  // a copy was taken
  EXPECT_EQ(WholeBlob(notes, kNotesPicture), "image");
  // The blob's own block is another one, named by its own handle.
  const std::string handle = BlobProperty(notes, kNotesPicture, kPropBlobHandle);
  EXPECT_NE(handle, std::to_string(block.handle()));
  EXPECT_EQ(platform::MemoryBlock::CopyOf(static_cast<platform::MemoryHandle>(std::stoul(handle))),
            (std::vector<uint8_t>{'i', 'm', 'a', 'g', 'e'}));
  // A handle that names no block is refused and the blob stays.
  platform::MemoryBlock gone;
  ASSERT_TRUE(gone.Resize(1));
  // The number is noted while the block still exists; after Release it names nothing.
  const std::string stale = std::to_string(gone.handle());
  gone.Release();
  EXPECT_EQ(SetBlobProperty(notes, kNotesPicture, kPropBlobHandle, stale), kOsErrorBase + 9);
  EXPECT_EQ(ErrorText(), "Invalid Memory Block");
  // 4294967296 is 2^32 and would become 0 if cut to 32 bits. Handle 0 empties the blob, as the end
  // of this test shows, so a cut value would lose the contents instead of giving an error.
  EXPECT_EQ(SetBlobProperty(notes, kNotesPicture, kPropBlobHandle, "4294967296"), kOsErrorBase + 9);
  EXPECT_EQ(WholeBlob(notes, kNotesPicture), "image");
  ASSERT_EQ(SetBlobProperty(notes, kNotesPicture, kPropBlobHandle, "0"), 0);
  EXPECT_EQ(SizeOf(notes, kNotesPicture), 0);
}

// Follows one blob's mark through a sequence of operations. The steps build on each other, since
// each check depends on the mark left by the step before it.
TEST_F(MemoDriverTest, TouchedMarkIsSetByBlobAccessAndClearedByRecordOperations) {
  FileDeclaration& notes = Notes();
  CreateAndOpen(notes);
  EXPECT_EQ(BlobProperty(notes, kNotesPicture, kPropBlobTouched), "0");
  // Taking bytes is not among what touches a blob; yielding them is.
  ASSERT_EQ(Take(notes, kNotesPicture, 0, 1, "ab"), 0);
  EXPECT_EQ(BlobProperty(notes, kNotesPicture, kPropBlobTouched), "0");
  EXPECT_EQ(Yield(notes, kNotesPicture, 0, 1), "ab");
  EXPECT_EQ(BlobProperty(notes, kNotesPicture, kPropBlobTouched), "1");
  SetRecord(notes, 1, "t");
  Add(notes);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(BlobProperty(notes, kNotesPicture, kPropBlobTouched), "0");
  const uint32_t r = Pointer(notes);
  // Reading a record's blob from the file does not touch it; yielding does.
  GetFilePointer(notes, static_cast<int32_t>(r));
  EXPECT_EQ(BlobProperty(notes, kNotesPicture, kPropBlobTouched), "0");
  EXPECT_EQ(Yield(notes, kNotesPicture, 0, 0), "a");
  EXPECT_EQ(BlobProperty(notes, kNotesPicture, kPropBlobTouched), "1");
  // Not a record operation: the mark stays.
  Records(notes);
  EXPECT_EQ(BlobProperty(notes, kNotesPicture, kPropBlobTouched), "1");
  Put(notes);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(BlobProperty(notes, kNotesPicture, kPropBlobTouched), "0");
  // Setting the size counts as access to the blob, unlike taking bytes.
  ASSERT_EQ(SetBlobProperty(notes, kNotesPicture, kPropBlobSize, "1"), 0);
  EXPECT_EQ(BlobProperty(notes, kNotesPicture, kPropBlobTouched), "1");
}

TEST_F(MemoDriverTest, ValuePropertyOfABlobIsItsContents) {
  FileDeclaration& notes = Notes();
  CreateAndOpen(notes);
  OperationArguments set;
  // The property operations name a memo by its negative number, whereas the blob operations use
  // the positive one.
  set.index = -kNotesPicture;
  set.property = std::to_string(kPropMemoValue);
  // The length is given because the value contains a zero byte; built from the literal alone the
  // string would end after "bin".
  set.text = std::string("bin\0ary", 7);
  FileOperation(kOpSET_PROPERTY, notes, set);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(WholeBlob(notes, kNotesPicture), std::string("bin\0ary", 7));
  EXPECT_EQ(BlobProperty(notes, kNotesPicture, kPropBlobTouched), "1");
  OperationArguments get;
  get.index = -kNotesPicture;
  get.property = std::to_string(kPropMemoValue);
  FileOperation(kOpGET_PROPERTY, notes, get);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(get.result, std::string("bin\0ary", 7));
  // A text memo's value is still the framework's.
  get.index = -kNotesText;
  SetMemo(notes, kNotesText, "memo");
  FileOperation(kOpGET_PROPERTY, notes, get);
  ASSERT_EQ(ErrorCode(), 0);
  // The value of a text memo comes with its padding, hence the space after the word.
  EXPECT_EQ(get.result.substr(0, 5), "memo ");
}

TEST_F(MemoDriverTest, BlobOperationsOnWhatIsNoBlobAreRefused) {
  FileDeclaration& notes = Notes();
  CreateAndOpen(notes);
  // 0, 4 and -1 name no memo of the declaration, while the text and binary memos exist but are not
  // blobs. All five get the same error.
  for (int32_t memo : {0, kNotesText, kNotesRaw, 4, -1}) {
    EXPECT_EQ(Take(notes, memo, 0, 0, "x"), kUnsupportedFunction) << memo;
    EXPECT_EQ(SetBlobProperty(notes, memo, kPropBlobSize, "3"), kUnsupportedFunction) << memo;
  }
  // BLOB_SIZE needs a current record.
  OperationArguments args;
  args.index = kNotesPicture;
  // Nothing has been added or read since the file was opened, so there is no current record, even
  // though the memo number is a valid one.
  FileOperation(kOpBLOB_SIZE, notes, args);
  EXPECT_EQ(ErrorCode(), kRecordNotAvailable);
}

TEST_F(MemoDriverTest, BlobsAreReleasedAtClose) {
  FileDeclaration& notes = Notes();
  CreateAndOpen(notes);
  SetBlob(notes, kNotesPicture, "kept until close");
  // The handle is read before the close, since afterwards the blob no longer has this block;
  // looking the number up then shows that the block was released.
  const std::string handle = BlobProperty(notes, kNotesPicture, kPropBlobHandle);
  Close(notes);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_FALSE(platform::MemoryBlock::CopyOf(static_cast<platform::MemoryHandle>(std::stoul(handle))));
  Open(notes, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(BlobProperty(notes, kNotesPicture, kPropBlobSize), "0");
}

TEST_F(MemoDriverTest, SavedStatesKeepBlobsAndClearEmptiesThem) {
  FileDeclaration& notes = Notes();
  CreateAndOpen(notes);
  SetRecord(notes, 1, "state");
  SetMemo(notes, kNotesText, "saved text");
  SetBlob(notes, kNotesPicture, Pattern(15000));
  Add(notes);
  ASSERT_EQ(ErrorCode(), 0);
  const int32_t state = GetState(notes, true);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  // Both memos are replaced after the state was taken, so the values compared after the restore
  // must come from the state. The 15000 bytes would fill more than one segment.
  SetMemo(notes, kNotesText, "other");
  SetBlob(notes, kNotesPicture, "other");
  RestoreState(notes, state, true);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(Memo(notes, kNotesText).substr(0, 11), "saved text ");
  EXPECT_EQ(WholeBlob(notes, kNotesPicture), Pattern(15000));
  FreeState(notes, state);

  // Clearing gives each kind of memo its own empty value: size 0 for the blob, spaces for the text
  // memo and zeros for the binary one.
  Clear(notes, 0);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(SizeOf(notes, kNotesPicture), 0);
  EXPECT_EQ(Memo(notes, kNotesText), std::string(1000, ' '));
  EXPECT_EQ(Memo(notes, kNotesRaw), std::string(64, '\0'));
}

// ---- comparison copies ----

TEST_F(MemoDriverTest, MemosChangedSeesAnotherInstancesChangeOfATextMemoOnly) {
  FileDeclaration& mine = Notes();
  CreateAndOpen(mine);
  SetRecord(mine, 1, "shared");
  SetMemo(mine, kNotesText, Alphabet(400));
  Add(mine);
  ASSERT_EQ(ErrorCode(), 0);
  const uint32_t r = Pointer(mine);
  FileDeclaration& theirs = Notes();
  Open(theirs, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  auto* v = static_cast<VelmarixInstance*>(mine.driverInstance);

  GetFilePointer(mine, static_cast<int32_t>(r));
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_FALSE(MemosChanged(*v, r));
  GetFilePointer(theirs, static_cast<int32_t>(r));
  SetBlob(theirs, kNotesPicture, "a new picture");
  Put(theirs);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_FALSE(MemosChanged(*v, r));  // blobs are never compared
  // One character more than the stored 400; the first 400 are the same, so the length alone makes
  // the difference.
  SetMemo(theirs, kNotesText, Alphabet(401));
  Put(theirs);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_TRUE(MemosChanged(*v, r));
  // The copy holds the 400 characters without the buffer's padding, and the comparison before did
  // not refresh it; the read below does.
  EXPECT_EQ(std::string(v->memoStore->comparison_copy(0).begin(), v->memoStore->comparison_copy(0).end()),
            Alphabet(400));
  GetFilePointer(mine, static_cast<int32_t>(r));
  EXPECT_FALSE(MemosChanged(*v, r));
}

// Only the memo is changed by the other user and the record buffers stay equal, so the error has
// to come from comparing memos.
TEST_F(MemoDriverTest, PutOfAWatchedRecordWhoseMemoChangedGives89) {
  FileDeclaration& mine = Notes();
  CreateAndOpen(mine);
  SetRecord(mine, 1, "watched");
  SetMemo(mine, kNotesText, "first");
  Add(mine);
  ASSERT_EQ(ErrorCode(), 0);
  const uint32_t r = Pointer(mine);
  FileDeclaration& theirs = Notes();
  Open(theirs, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0);

  // Watch comes before the read it applies to. The other user's PUT then falls between this read
  // and the PUT that has to fail.
  Watch(mine);
  GetFilePointer(mine, static_cast<int32_t>(r));
  ASSERT_EQ(ErrorCode(), 0);
  GetFilePointer(theirs, static_cast<int32_t>(r));
  SetMemo(theirs, kNotesText, "second");
  Put(theirs);
  ASSERT_EQ(ErrorCode(), 0);
  SetMemo(mine, kNotesText, "mine");
  Put(mine);
  EXPECT_EQ(ErrorCode(), kRecordChanged);
  // Read through the other declaration, to show that the refused PUT left the other user's text in
  // the file.
  GetFilePointer(theirs, static_cast<int32_t>(r));
  EXPECT_EQ(Memo(theirs, kNotesText).substr(0, 7), "second ");

  // Watched again after the change: nothing differs, the PUT goes through.
  Watch(mine);
  GetFilePointer(mine, static_cast<int32_t>(r));
  SetMemo(mine, kNotesText, "mine");
  Put(mine);
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
}

// ---- OEM ----

TEST_F(MemoDriverTest, TextMemosOfAnOemFileAreStoredInTheOemCharacterSet) {
  auto decl = test_support::MakeNotesDeclaration("oemnotes\\!NOTES");
  // The attribute is set before the file is created, so the memo is already converted when it is
  // first stored.
  decl->file().attributes |= kFileOem;
  FileDeclaration& notes = decl->file();
  // Moving the pointer does not move the declaration, so the reference taken above stays good. In
  // notes_ it is also destroyed by TearDown like the others.
  notes_.push_back(std::move(decl));
  CreateAndOpen(notes);
  const std::string text = "caf\xE9";  // e acute in the program's character set
  SetRecord(notes, 1, "oem");
  SetMemo(notes, kNotesText, text);
  SetMemo(notes, kNotesRaw, text, '\0');
  Add(notes);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  const uint32_t r = Pointer(notes);
  auto* v = static_cast<VelmarixInstance*>(notes.driverInstance);
  RecordTree tree(v->physicalFile);
  const TreeRecord* memo = tree.FindExact(MemoSegmentKey(v->table->number(), r, 0, 0));
  const TreeRecord* raw = tree.FindExact(MemoSegmentKey(v->table->number(), r, 2, 0));
  ASSERT_NE(memo, nullptr);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(std::string(memo->data().begin(), memo->data().end()), "caf\x82");  // code page 437
  // The binary memo holds the same bytes as the text memo but is stored as it is, without
  // conversion.
  EXPECT_EQ(std::string(raw->data().begin(), raw->data().end()), text);
  // The buffer is blanked so that the read has to turn 0x82 back into 0xE9.
  SetMemo(notes, kNotesText, "");
  GetFilePointer(notes, static_cast<int32_t>(r));
  EXPECT_EQ(Memo(notes, kNotesText).substr(0, 5), text + " ");
}

// ---- the sample of an independent writer ----

TEST_F(MemoDriverTest, SampleMemosReadThroughTheDriver) {
  // The copy gets the name that the default declaration opens, and the later PUT changes this
  // copy, not the sample in the source tree.
  std::filesystem::copy_file(kSampleDir + "memo.vmx", Path("memo.VMX"));
  FileDeclaration& notes = Notes();
  Open(notes, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText() << " " << FileErrorCode();
  struct Expected {
    std::string title, text, raw, blob;
  };
  // Listed in the order in which Next returns the records in file order. The raw value has an
  // explicit length because it starts with a zero byte.
  const std::vector<Expected> expected = {
      {"three", std::string(300, 'x'), std::string("\0\1", 2), Pattern(20000)},
      {"blank", "", "", ""},
      {"six", Alphabet(600), "", "tiny"},
  };
  SetFile(notes);
  for (const Expected& e : expected) {
    Next(notes);
    ASSERT_EQ(ErrorCode(), 0) << e.title;
    EXPECT_EQ(Title(notes), e.title);
    std::string text = e.text, raw = e.raw;
    text.resize(1000, ' ');
    raw.resize(64, '\0');
    EXPECT_EQ(Memo(notes, kNotesText), text) << e.title;
    EXPECT_EQ(Memo(notes, kNotesRaw), raw) << e.title;
    EXPECT_EQ(WholeBlob(notes, kNotesPicture), e.blob) << e.title;
  }
  Next(notes);
  EXPECT_EQ(ErrorCode(), kRecordNotAvailable);

  // Changing a sample record's memos leaves a file that reads back the same
  // way (and that the full check, run at the end of the test, accepts).
  SetKey(*notes_.back()->key(0));
  Next(notes);
  ASSERT_EQ(ErrorCode(), 0);
  // Makes sure the intended record is current before its memos are replaced; reading by key may
  // give another order than the file order used above.
  ASSERT_EQ(Title(notes), "three");
  // Both memos shrink from two segments to one: 300 characters to 9, and 20000 blob bytes to 30.
  SetMemo(notes, kNotesText, "now short");
  SetBlob(notes, kNotesPicture, Pattern(30));
  Put(notes);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  const uint32_t r = Pointer(notes);
  Close(notes);
  Open(notes, kReadWriteDenyNone);
  GetFilePointer(notes, static_cast<int32_t>(r));
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Memo(notes, kNotesText), "now short" + std::string(991, ' '));
  EXPECT_EQ(WholeBlob(notes, kNotesPicture), Pattern(30));
  // The program did not set this memo, so the PUT must have kept the bytes that came with the
  // read.
  EXPECT_EQ(Memo(notes, kNotesRaw), std::string("\0\1", 2) + std::string(62, '\0'));
}

}  // namespace
}  // namespace kv::engine
