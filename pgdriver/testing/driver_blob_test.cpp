// Blobs in the driver conformance suite: contents that travel with their
// record on ADD, PUT, the reads and DELETE, and the blob operations with the
// same answers on both drivers (80 for a number that names no blob or a
// size above the limit, "Invalid Memory Block" for a bad handle, the
// touched mark cleared by each record operation).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filesvc/driver/framework_properties.h"
#include "filesvc/driver/record_clear.h"
#include "filesvc/values/data_types.h"
#include "pgdriver/testing/driver_fixture.h"
#include "platform/memory_block.h"

namespace kv::pgdriver::test_support {
namespace {

using namespace filesvc;

// The engine's numbers of the blob properties besides the size.
constexpr int32_t kTouched = 31899;
constexpr int32_t kHandle = 31894;
constexpr int32_t kInvalidMemoryBlock = kOsErrorBase + 9;
constexpr uint64_t kBlobLimit = 671088640;

// NOTES: LONG id, STRING(10) title; MEMO(40) text, BLOB picture, MEMO(8)
// BINARY raw. Memo numbers from 1: 1 text, 2 picture, 3 raw.
constexpr uint32_t kLength = 14;
constexpr int32_t kText = 1, kPicture = 2, kRaw = 3;

std::vector<FieldDeclaration> NotesFields() {
  FieldDeclaration id;
  id.type = TypeNumber(DataType::LONG);
  id.label = "NOT:ID";
  FieldDeclaration title;
  title.type = TypeNumber(DataType::STRING);
  title.label = "NOT:TITLE";
  title.length = 10;
  return {id, title};
}

// Bytes i * 37 mod 256, zeros and high bytes among them.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 37 % 256);
  return s;
}

class BlobTest : public DriverTest {
 protected:
  OwnedDeclaration& Notes() {
    OwnedDeclaration& d = Declare("NOTES", kLength, NotesFields(), {{"NOT:IDKEY", 0, {+1}}},
                                  kFileCreate,
                                  {{"NOT:TEXT", 40}, {"NOT:PICTURE", 0, kMemoBlob},
                                   {"NOT:RAW", 8, kMemoBinary}});
    notes_ = &d;
    OpenOrCreate(d.file());
    return d;
  }
  FileDeclaration& file() { return notes_->file(); }
  void SetId(int32_t id) { std::memcpy(notes_->record().data(), &id, 4); }
  int32_t Id() {
    int32_t id = 0;
    std::memcpy(&id, notes_->record().data(), 4);
    return id;
  }
  void SetText(const std::string& text) {
    std::memset(notes_->memo(0)->buffer, ' ', 40);
    std::memcpy(notes_->memo(0)->buffer, text.data(), text.size());
  }
  std::string Text() { return GetText({notes_->memo(0)->buffer, 40}, 0, 40); }

  int32_t Take(int32_t memo, uint32_t start, uint32_t stop, const std::string& data) {
    OperationArguments args;
    args.index = memo;
    args.start = start;
    args.stop = stop;
    args.blobData = data;
    FileOperation(kOpBLOB_TAKE, file(), args);
    return ErrorCode();
  }
  std::string Yield(int32_t memo, uint32_t start, uint32_t stop) {
    OperationArguments args;
    args.index = memo;
    args.start = start;
    args.stop = stop;
    FileOperation(kOpBLOB_YIELD, file(), args);
    EXPECT_EQ(ErrorCode(), 0) << ErrorText();
    return args.blobData;
  }
  int32_t SetProperty(int32_t memo, int32_t property, const std::string& value) {
    OperationArguments args;
    args.index = memo;
    args.property = std::to_string(property);
    args.text = value;
    FileOperation(kOpBLOB_SET_PROP, file(), args);
    return ErrorCode();
  }
  // The property's text, or "error N".
  std::string Property(int32_t memo, int32_t property) {
    OperationArguments args;
    args.index = memo;
    args.property = std::to_string(property);
    FileOperation(kOpBLOB_GET_PROP, file(), args);
    return ErrorCode() == 0 ? args.result : "error " + std::to_string(ErrorCode());
  }
  size_t Size() { return std::stoul(Property(kPicture, kPropBlobSize)); }
  std::string Whole() {
    const size_t n = Size();
    return n == 0 ? std::string() : Yield(kPicture, 0, static_cast<uint32_t>(n - 1));
  }
  void SetBlob(const std::string& data) {
    ASSERT_EQ(SetProperty(kPicture, kPropBlobSize, "0"), 0);
    if (!data.empty()) {
      ASSERT_EQ(Take(kPicture, 0, static_cast<uint32_t>(data.size() - 1), data), 0);
    }
  }
  void AddNote(int32_t id, const std::string& text, const std::string& blob) {
    SetId(id);
    SetText(text);
    SetBlob(blob);
    Add(file());
    ASSERT_EQ(ErrorCode(), 0) << ErrorText() << " " << FileErrorText();
  }
  void GetNote(int32_t id) {
    SetId(id);
    GetFileKey(file(), *notes_->key(0));
    ASSERT_EQ(ErrorCode(), 0) << id;
  }

  OwnedDeclaration* notes_ = nullptr;
};

TEST_P(BlobTest, ContentsTravelWithTheirRecord) {
  Notes();
  // Trailing zero bytes are contents: a blob keeps its exact size.
  const std::string picture = Pattern(25000) + std::string(3, '\0');
  AddNote(1, "first", picture);
  AddNote(2, "second", "");
  AddNote(3, "third", std::string("small \xff\x00 blob", 13));
  SetBlob("in the program only");

  GetNote(1);
  EXPECT_EQ(Size(), picture.size());
  EXPECT_EQ(Whole(), picture);
  EXPECT_EQ(Text(), "first");
  GetNote(2);
  EXPECT_EQ(Whole(), "");
  EXPECT_EQ(Property(kPicture, kHandle), "0") << "an empty blob holds no block";

  // PUT stores the changed contents; the others stay.
  GetNote(3);
  ASSERT_EQ(Take(kPicture, 6, 8, "big"), 0);
  Put(file());
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  GetNote(1);
  SetBlob("");
  Put(file());
  ASSERT_EQ(ErrorCode(), 0);

  // A fresh open reads every record's contents in turn.
  Close(file());
  OpenOrCreate(file());
  EXPECT_EQ(Whole(), "") << "a fresh open holds no contents";
  SetKey(*notes_->key(0));
  std::vector<std::string> read;
  for (Next(file()); ErrorCode() == 0; Next(file())) {
    read.push_back(std::to_string(Id()) + "|" + Text() + "|" + Whole());
  }
  EXPECT_EQ(ErrorCode(), kRecordNotAvailable);
  EXPECT_EQ(read, (std::vector<std::string>{"1|first|", "2|second|",
                                            "3|third|small bigblob"}));

  // DELETE takes the contents with the record: the number's next record
  // starts without them.
  GetNote(3);
  Delete(file());
  ASSERT_EQ(ErrorCode(), 0);
  SetBlob("");
  AddNote(3, "again", "");
  GetNote(3);
  EXPECT_EQ(Whole(), "");

  // APPEND stores the contents as ADD does (read back by pointer: the
  // engine builds an APPENDed record's keys later).
  SetId(4);
  SetBlob(Pattern(300));
  OperationArguments none;
  FileOperation(kOpAPPEND, file(), none);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  OperationArguments pointer;
  const int32_t appended = FileOperation(kOpPOINTERfile, file(), pointer);
  SetBlob("");
  GetFilePointer(file(), appended);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(Whole(), Pattern(300));
}

TEST_P(BlobTest, YieldTakeAndSizeAnswerAsTheEngine) {
  Notes();
  EXPECT_EQ(Size(), 0u);
  EXPECT_EQ(Yield(kPicture, 0, 10), "");
  // TAKE beyond the end grows the blob, zeros where nothing was given.
  ASSERT_EQ(Take(kPicture, 100, 104, "hello"), 0);
  EXPECT_EQ(Size(), 105u);
  EXPECT_EQ(Yield(kPicture, 0, 99), std::string(100, '\0'));
  struct Cut { uint32_t start, stop; std::string bytes; };
  for (const Cut& c : {Cut{100, 200, "hello"}, Cut{101, 102, "el"}, Cut{105, 110, ""},
                       Cut{103, 102, ""}}) {
    EXPECT_EQ(Yield(kPicture, c.start, c.stop), c.bytes) << c.start << ".." << c.stop;
  }
  // Inside the blob: overwritten, not grown; a short value leaves zeros.
  ASSERT_EQ(Take(kPicture, 100, 103, "ab"), 0);
  EXPECT_EQ(Yield(kPicture, 100, 104), std::string("ab\0\0o", 5));
  // The size property: digits only, shrinking keeps what fits.
  ASSERT_EQ(SetProperty(kPicture, kPropBlobSize, "1 02"), 0);
  EXPECT_EQ(Size(), 102u);
  EXPECT_EQ(Yield(kPicture, 100, 200), "ab");
  // Above the limit: 80, nothing changed.
  EXPECT_EQ(SetProperty(kPicture, kPropBlobSize, std::to_string(kBlobLimit + 1)), kUnsupportedFunction);
  EXPECT_EQ(Take(kPicture, static_cast<uint32_t>(kBlobLimit), static_cast<uint32_t>(kBlobLimit), "x"),
            kUnsupportedFunction);
  EXPECT_EQ(Size(), 102u);
  // BLOB_SIZE answers the size of the current record's blob.
  AddNote(1, "n", "four");
  OperationArguments args;
  args.index = kPicture;
  EXPECT_EQ(FileOperation(kOpBLOB_SIZE, file(), args), 4);
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_P(BlobTest, NumbersThatNameNoBlobAre80) {
  Notes();
  for (const int32_t memo : {0, kText, kRaw, 4, -1}) {
    EXPECT_EQ(Take(memo, 0, 0, "x"), kUnsupportedFunction) << memo;
    EXPECT_EQ(SetProperty(memo, kPropBlobSize, "1"), kUnsupportedFunction) << memo;
    EXPECT_EQ(Property(memo, kTouched), "error 80") << memo;
    OperationArguments args;
    args.index = memo;
    FileOperation(kOpBLOB_YIELD, file(), args);
    EXPECT_EQ(ErrorCode(), kUnsupportedFunction) << memo;
  }
}

TEST_P(BlobTest, HandlesAndTheValuePropertyReplaceTheContents) {
  Notes();
  platform::MemoryBlock block;
  ASSERT_TRUE(block.Resize(5));
  std::memcpy(block.data(), "block", 5);
  ASSERT_EQ(SetProperty(kPicture, kHandle, std::to_string(block.handle())), 0);
  EXPECT_EQ(Whole(), "block");
  const std::string own = Property(kPicture, kHandle);
  EXPECT_NE(own, "0");
  EXPECT_NE(own, std::to_string(block.handle())) << "the blob holds a copy";
  // A handle of no live block: nothing changes.
  const platform::MemoryHandle gone = block.handle();
  block.Release();
  EXPECT_EQ(SetProperty(kPicture, kHandle, std::to_string(gone)), kInvalidMemoryBlock);
  EXPECT_EQ(Whole(), "block");
  ASSERT_EQ(SetProperty(kPicture, kHandle, "0"), 0);
  EXPECT_EQ(Size(), 0u);

  // The framework's value property with index -n is blob n's contents.
  OperationArguments set;
  set.index = -kPicture;
  set.property = std::to_string(kPropMemoValue);
  set.text = std::string("by \0value", 9);
  FileOperation(kOpSET_PROPERTY, file(), set);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  AddNote(1, "v", std::string("by \0value", 9));
  SetBlob("");
  GetNote(1);
  OperationArguments get;
  get.index = -kPicture;
  get.property = std::to_string(kPropMemoValue);
  FileOperation(kOpGET_PROPERTY, file(), get);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(get.result, std::string("by \0value", 9));
}

TEST_P(BlobTest, TheTouchedMarkLastsUntilTheNextRecordOperation) {
  Notes();
  AddNote(1, "t", "stored");
  EXPECT_EQ(Property(kPicture, kTouched), "0") << "ADD clears it";
  ASSERT_EQ(Take(kPicture, 0, 1, "ST"), 0);
  EXPECT_EQ(Property(kPicture, kTouched), "0") << "TAKE does not set it";
  GetNote(1);
  EXPECT_EQ(Whole(), "stored") << "the read replaced the program's contents";
  EXPECT_EQ(Property(kPicture, kTouched), "1") << "YIELD sets it";
  GetNote(1);
  EXPECT_EQ(Property(kPicture, kTouched), "0") << "a read clears it and loading does not set it";
  ASSERT_EQ(SetProperty(kPicture, kPropBlobSize, "3"), 0);
  EXPECT_EQ(Property(kPicture, kTouched), "1") << "the size sets it";
  SetId(99);
  GetFileKey(file(), *notes_->key(0));
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
  EXPECT_EQ(Property(kPicture, kTouched), "0") << "even a read that finds nothing clears it";
}

// CLEAR empties every blob through the driver's size property.
TEST_P(BlobTest, ClearEmptiesTheBlobs) {
  Notes();
  SetBlob("something");
  Clear(file(), 0);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(Size(), 0u);
}

// A state saved with its blobs gives back the contents the program held,
// not only those stored with the record.
TEST_P(BlobTest, ASavedStateKeepsTheBlobs) {
  Notes();
  AddNote(1, "one", "first blob");
  AddNote(2, "two", "second blob");
  GetNote(1);
  ASSERT_EQ(Take(kPicture, 0, 4, "FIRST"), 0);
  OperationArguments save;
  save.saveBlobs = 1;
  FileOperation(kOpGETSTATE, file(), save);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  const int32_t state = save.value;
  GetNote(2);
  SetBlob("changed in the program");
  OperationArguments restore;
  restore.stateHandle = state;
  restore.restoreBuffer = 1;
  FileOperation(kOpRESTORESTATE, file(), restore);
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(Whole(), "FIRST blob");
  OperationArguments release;
  release.stateHandle = state;
  FileOperation(kOpFREESTATE, file(), release);
}

INSTANTIATE_TEST_SUITE_P(Drivers, BlobTest, ::testing::Values(kVelmarix, kPostgres), CaseName);

}  // namespace
}  // namespace kv::pgdriver::test_support
