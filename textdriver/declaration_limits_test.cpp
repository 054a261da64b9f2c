// What declarations the text-line driver accepts.

#include <string>
#include <vector>

#include "filesvc/values/data_types.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/values/record_descriptor.h"
#include "textdriver/log_test_fixture.h"

namespace kv::textdriver {
namespace {

using filesvc::DataType;
using filesvc::ErrorCode;
using filesvc::FieldDeclaration;

FieldDeclaration Field(DataType type, const char* label, int32_t length = 0) {
  FieldDeclaration field;
  field.type = filesvc::TypeNumber(type);
  field.label = label;
  field.length = length;
  return field;
}

// Takes the field by value and returns the changed copy. An adjustment of -4 after a four-byte
// string puts the field back at the string's start, so the record stays 4 bytes long.
FieldDeclaration Over(FieldDeclaration field, int32_t adjustment) {
  field.offset_adjustment = adjustment;
  return field;
}

// A group's size goes into its own member and `length` stays 0. The members are the fields that
// follow it in the list: size 12 with 2 members covers strings of 2 and 10 bytes.
FieldDeclaration Group(const char* label, uint32_t size, uint32_t members) {
  FieldDeclaration group = Field(DataType::GROUP, label);
  group.group_size = size;
  group.member_count = members;
  return group;
}

// At namespace scope because Key() returns a declaration that only points to this array, which
// must still exist after the call.
constexpr int32_t kFirstField[] = {+1};

filesvc::KeyDeclaration Key() {
  filesvc::KeyDeclaration key;
  key.label = "TXT:KEY";
  // Counts the characters without the terminating zero, as does the memo's label length below.
  key.labelLength = 7;
  key.components = kFirstField;
  key.componentCount = 1;
  return key;
}

filesvc::MemoDeclaration Memo() {
  filesvc::MemoDeclaration memo;
  memo.label = "TXT:NOTE";
  memo.labelLength = 8;
  memo.size = 100;
  return memo;
}

struct LimitCase {
  const char* name;
  std::vector<FieldDeclaration> fields;
  uint32_t recordSize;
  bool withKey;
  bool withMemo;
  // Empty when the declaration is accepted.
  std::string fileErrorCode;
  std::string fileErrorText;
};

class DeclarationLimitTest : public test_support::LogTest,
                             public ::testing::WithParamInterface<LimitCase> {};

// Create alone must trigger the check. An accepted declaration leaves an empty log behind; a
// refused one leaves neither a file nor an instance.
TEST_P(DeclarationLimitTest, CreateChecksTheDeclaration) {
  const LimitCase& c = GetParam();
  std::vector<filesvc::KeyDeclaration> keys;
  std::vector<filesvc::MemoDeclaration> memos;
  if (c.withKey) keys.push_back(Key());
  if (c.withMemo) memos.push_back(Memo());
  // The fixture owns the declaration and destroys its instance in TearDown, so the test can return
  // early without cleaning up.
  filesvc::OwnedDeclaration& file = MakeFile(c.fields, c.recordSize, keys, memos);
  filesvc::Create(file.file());
  if (c.fileErrorCode.empty()) {
    EXPECT_EQ(ErrorCode(), 0);
    EXPECT_EQ(LogContents(), "");
    return;
  }
  // This is the general error for any bad declaration; the file error code and text checked next
  // tell which field, key or memo was refused and why.
  EXPECT_EQ(ErrorCode(), filesvc::kInvalidRecordDeclaration);
  EXPECT_EQ(filesvc::FileErrorCode(), c.fileErrorCode);
  EXPECT_EQ(filesvc::FileErrorText(), c.fileErrorText);
  EXPECT_EQ(filesvc::ErrorFile(), &file.file());
  EXPECT_EQ(LogContents(), "<missing>");
  // The refused declaration keeps no instance; every later operation checks
  // it again.
  EXPECT_EQ(file.file().driverInstance, nullptr);
  // Open must run into the same refusal instead of trying to find the log, which was never
  // created.
  filesvc::Open(file.file(), test_support::kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), filesvc::kInvalidRecordDeclaration);
}

// Each file error code names the kind, the number counted from 1, and the fault. LONG is refused
// as a field of its own but accepted when it lies over a string. The last case has both a key and
// a memo and expects only the key's fault, which fixes the order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Declarations, DeclarationLimitTest,
    ::testing::Values(
        LimitCase{"LongNotOverlaid",
                  {Field(DataType::LONG, "NUM"), Field(DataType::STRING, "TXT", 10)}, 14, false,
                  false, "FIELD : 1 : TYPE : D00003", "Data type not supported"},
        LimitCase{"CStringSecond",
                  {Field(DataType::STRING, "TXT", 10), Field(DataType::CSTRING, "C", 5)}, 15,
                  false, false, "FIELD : 2 : TYPE : D00003", "Data type not supported"},
        LimitCase{"LongOverAString",
                  {Field(DataType::STRING, "TXT", 4), Over(Field(DataType::LONG, "NUM"), -4)}, 4,
                  false, false, "", ""},
        LimitCase{"GroupOfStrings",
                  {Group("G", 12, 2), Field(DataType::STRING, "A", 2),
                   Field(DataType::STRING, "B", 10)},
                  12, false, false, "", ""},
        LimitCase{"NegativeStringLength",
                  {Field(DataType::STRING, "BAD", -1), Field(DataType::STRING, "TXT", 10)}, 10,
                  false, false, "FIELD : 1 : SIZE : D00005",
                  "Field is larger than the maximum supported by the file driver"},
        LimitCase{"NoRecordLimit", {Field(DataType::STRING, "TXT", 100000)}, 100000, false, false,
                  "", ""},
        LimitCase{"Key", {Field(DataType::STRING, "TXT", 10)}, 10, true, false,
                  "KEY : 1 : KEY : D00003", "Too Many Keys defined"},
        LimitCase{"Memo", {Field(DataType::STRING, "TXT", 10)}, 10, false, true,
                  "MEMO/BLOB : 1 : MEMO/BLOB : D00003", "Too Many Memos defined"},
        LimitCase{"KeyBeforeMemo", {Field(DataType::STRING, "TXT", 10)}, 10, true, true,
                  "KEY : 1 : KEY : D00003", "Too Many Keys defined"}),
    [](const auto& info) { return std::string(info.param.name); });

class TextRecordSizeTest : public test_support::LogTest {};

TEST_F(TextRecordSizeTest, LongRecordIsWrittenWhole) {
  constexpr uint32_t kSize = 100000;
  filesvc::OwnedDeclaration& file = MakeFile({Field(DataType::STRING, "TXT", kSize)}, kSize);
  filesvc::Create(file.file());
  filesvc::Open(file.file(), test_support::kReadWriteDenyAll);
  ASSERT_EQ(ErrorCode(), 0);
  test_support::FillRecord(file.record(), "");
  // A non-blank last byte keeps the clipping of trailing blanks from shortening the line, so all
  // 100000 bytes have to reach the file.
  file.record()[kSize - 1] = 'z';
  filesvc::Add(file.file());
  EXPECT_EQ(ErrorCode(), 0);
  filesvc::Close(file.file());
  const std::string contents = LogContents();
  // The two extra bytes are the carriage return and line feed, 100002 in all. This is an ASSERT
  // because substr below would throw if the contents were shorter than its start position.
  ASSERT_EQ(contents.size(), kSize + 2);
  EXPECT_EQ(contents.substr(kSize - 1), "z\r\n");
}

}  // namespace
}  // namespace kv::textdriver
