/*
 * Builds small declarations by hand, encodes their fields into a record descriptor, binds them to
 * the recording driver and checks the instance that results, or the error when there is none. A
 * test calls Declare, then Touch, which runs an ordinary operation so that building happens the
 * way it does in use. After that it looks either at instance() or, on failure, at the error state
 * and at ExpectNothingAttached. The fixture holds one declaration at a time, so a second Declare
 * in a test replaces the first.
 */
#include "filesvc/driver/driver_instance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filesvc/declarations/activity_record.h"
#include "filesvc/values/data_types.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/testing/recording_driver_test.h"
#include "filesvc/values/record_descriptor.h"

namespace kv::filesvc {
namespace {

using testing::RecordingDriver;

// A null label leaves the field's label unset, which is how the tests make a field without a name.
FieldDeclaration Field(DataType type, const char* label, int32_t length = 0) {
  FieldDeclaration field;
  field.type = TypeNumber(type);
  if (label != nullptr) field.label = label;
  field.length = length;
  return field;
}

// The adjustment counts from where the field would otherwise start: -4 after a single LONG places
// it at offset 0, and +2 places it at offset 6.
FieldDeclaration Over(FieldDeclaration field, int32_t adjustment) {
  field.offset_adjustment = adjustment;
  return field;
}

// Stores the components pointer as given, so the array has to outlive the use of the key. A null
// label gets length 0 and stands for a key without a name.
KeyDeclaration Key(const char* label, const int32_t* components, uint8_t count,
                   uint32_t attributes = 0) {
  KeyDeclaration key;
  key.label = label;
  key.labelLength = label != nullptr ? static_cast<int32_t>(std::strlen(label)) : 0;
  key.components = components;
  key.componentCount = count;
  key.attributes = attributes;
  return key;
}

MemoDeclaration Memo(const char* label, uint32_t size, uint8_t attributes = 0) {
  MemoDeclaration memo;
  memo.label = label;
  memo.labelLength = label != nullptr ? static_cast<int32_t>(std::strlen(label)) : 0;
  memo.size = size;
  memo.attributes = attributes;
  return memo;
}

// Components are field numbers counted from 1, and a negative value means descending order on that
// field.
constexpr int32_t kOnFirst[] = {1};
constexpr int32_t kOnSecond[] = {2};
constexpr int32_t kOnFirstDescending[] = {-1};

// Builds declarations from field lists, bound to the recording driver.
class DriverInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingDriver::Instance().Reset();
    ClearError();
  }
  // The instance is released while the declaration and the descriptor bytes it refers to still
  // exist; a test that declared nothing has nothing to release.
  void TearDown() override {
    if (decl_) Destroy(decl_->file(), 0);
  }

  // The declaration gets recordSize both as the size encoded in the descriptor and as its
  // recordLength. A test that wants the two to differ changes recordLength on the returned
  // reference before calling Touch.
  FileDeclaration& Declare(const std::vector<FieldDeclaration>& fields, uint32_t recordSize,
                           uint8_t attributes, std::vector<KeyDeclaration> keys = {},
                           std::vector<MemoDeclaration> memos = {}) {
    // The old declaration points into descriptor_, which is overwritten below, so its instance has
    // to go first.
    if (decl_) Destroy(decl_->file(), 0);
    DescriptorResult<std::vector<uint8_t>> encoded = EncodeRecordDescriptor(recordSize, fields);
    EXPECT_TRUE(encoded.ok()) << encoded.error().Describe();
    descriptor_ = encoded.value();
    FileDeclaration file;
    file.driverEntry = &RecordingDriver::Entry;
    file.name = "DECL";
    file.nameLength = 4;
    file.recordLength = recordSize;
    file.recordDescriptor = descriptor_.data();
    file.attributes = attributes;
    decl_ = std::make_unique<OwnedDeclaration>(file, std::move(keys), std::move(memos));
    return decl_->file();
  }

  // Builds the instance through an ordinary operation.
  int32_t Touch() { return Name(decl_->file()).empty() ? ErrorCode() : 0; }

  // Valid after a Touch that returned 0; after a failed one driverInstance is null and this would
  // dereference it.
  DriverInstance& instance() { return *decl_->file().driverInstance; }

  // Checks the promise that a failed build undoes everything, including references set for keys
  // and memos that were accepted before the fault was found.
  void ExpectNothingAttached() {
    FileDeclaration& file = decl_->file();
    EXPECT_EQ(file.driverInstance, nullptr);
    EXPECT_EQ(file.activity, nullptr);
    for (uint32_t i = 0; i < file.keyCount; ++i) EXPECT_EQ(file.keys[i]->driverKey, nullptr);
    for (uint32_t i = 0; i < file.memoCount; ++i) {
      EXPECT_EQ(file.memos[i]->driverMemo, nullptr);
      EXPECT_EQ(file.memos[i]->buffer, nullptr);
    }
  }

  // Compares the posted texts as well as the code, since error 47 alone does not tell which field,
  // key or memo was at fault.
  void ExpectDeclarationError(const char* code, const char* message) {
    EXPECT_EQ(ErrorCode(), kInvalidRecordDeclaration);
    EXPECT_EQ(ErrorFile(), &decl_->file());
    EXPECT_EQ(FileErrorCode(), code);
    EXPECT_EQ(FileErrorText(), message);
  }

  // The bytes behind recordDescriptor. Being declared before decl_, they are destroyed after it.
  std::vector<uint8_t> descriptor_;
  std::unique_ptr<OwnedDeclaration> decl_;
};

// A ends at 4 and the adjustment of -4 takes B back to 0, where A starts. B therefore lies over
// field number 1, although A's index in the table is 0.
TEST_F(DriverInstanceTest, AStringOverALongIsAnOverlaidSecondEntry) {
  Declare({Field(DataType::LONG, "A"), Over(Field(DataType::STRING, "B", 4), -4)}, 4, 0);
  ASSERT_EQ(Touch(), 0);
  ASSERT_EQ(instance().fields.size(), 2u);
  EXPECT_FALSE(instance().fields[0].overlaid);
  EXPECT_TRUE(instance().fields[1].overlaid);
  EXPECT_EQ(instance().fields[1].overlays, 1u);
  EXPECT_EQ(instance().fields[1].offset, 0u);
}

// P follows A at offset 4 in the 7-byte record and is refused as field 2. Moved back over A, the
// same type passes, because the type check skips overlaid fields.
TEST_F(DriverInstanceTest, AnUnsupportedTypeIsFieldError2UnlessOverlaid) {
  FieldDeclaration packed = Field(DataType::PDECIMAL, "P", 3);
  Declare({Field(DataType::LONG, "A"), packed}, 7, 0);
  EXPECT_EQ(Touch(), kInvalidRecordDeclaration);
  ExpectDeclarationError("FIELD : 2 : TYPE : D00003", "Data type not supported");
  ExpectNothingAttached();

  Declare({Field(DataType::LONG, "A"), Over(packed, -4)}, 4, 0);
  EXPECT_EQ(Touch(), 0);
}

// The unnamed field fails as long as it has storage of its own; as an overlay of A it needs no
// name even with CREATE.
TEST_F(DriverInstanceTest, WithCreateEveryPlainFieldNeedsAName) {
  Declare({Field(DataType::LONG, nullptr)}, 4, kFileCreate);
  EXPECT_EQ(Touch(), kInvalidRecordDeclaration);
  ExpectDeclarationError("FIELD : 1 : LABEL : D00002", "No Name or Label Specified");
  Declare({Field(DataType::LONG, "A"), Over(Field(DataType::LONG, nullptr), -4)}, 4,
          kFileCreate);
  EXPECT_EQ(Touch(), 0);
}

// K1 is accepted and gets its driverKey before the second key fails, so this also shows that
// references already set are taken back.
TEST_F(DriverInstanceTest, AKeyWithoutNameOnACreateFileIsKeyError1AndLeavesNothing) {
  Declare({Field(DataType::LONG, "A"), Field(DataType::LONG, "B")}, 8, kFileCreate,
          {Key("K1", kOnFirst, 1), Key(nullptr, kOnSecond, 1)}, {Memo("M", 10)});
  EXPECT_EQ(Touch(), kInvalidRecordDeclaration);
  ExpectDeclarationError("KEY : 2 : LABEL : D00002", "No Name or Label Specified");
  ExpectNothingAttached();
}

// The same declaration object is corrected in place. Because the failed build left nothing
// attached, the next operation builds again from the current texts.
TEST_F(DriverInstanceTest, ACorrectedDeclarationIsPickedUpAtTheNextOperation) {
  FileDeclaration& file = Declare({Field(DataType::LONG, "A")}, 4, kFileCreate,
                                  {Key(nullptr, kOnFirst, 1)});
  EXPECT_EQ(Touch(), kInvalidRecordDeclaration);
  file.keys[0]->label = "K";
  file.keys[0]->labelLength = 1;
  EXPECT_EQ(Touch(), 0);
  EXPECT_EQ(file.keys[0]->driverKey, instance().keys[0].get());
}

// recordSize goes into the descriptor, while recordLength is what the declaration claims for its
// buffer; the last case needs them to differ.
struct LayoutFault {
  const char* why;
  std::vector<FieldDeclaration> fields;
  uint32_t recordSize;
  uint32_t recordLength;
};

// The gap case puts B at 6 when A ends at 4. The overlay case puts B at 2, where no earlier field
// starts. The last has a field of 8 bytes in a buffer of 4.
TEST_F(DriverInstanceTest, MisplacedFieldsGive75) {
  const LayoutFault cases[] = {
      {"a gap", {Field(DataType::LONG, "A"), Over(Field(DataType::LONG, "B"), 2)}, 10, 10},
      {"an overlay into the middle of a field",
       {Field(DataType::LONG, "A"), Over(Field(DataType::SHORT, "B"), -2)}, 4, 4},
      {"a record buffer shorter than the fields", {Field(DataType::STRING, "S", 8)}, 8, 4},
  };
  for (const LayoutFault& c : cases) {
    FileDeclaration& file = Declare(c.fields, c.recordSize, 0);
    // Has to come after Declare, which sets recordLength to the encoded size.
    file.recordLength = c.recordLength;
    EXPECT_EQ(Touch(), kInvalidFieldTypeDescriptor) << c.why;
    ExpectNothingAttached();
  }
}

TEST_F(DriverInstanceTest, ADescriptorThatIsNoGroupGives75) {
  FileDeclaration& file = Declare({Field(DataType::LONG, "A")}, 4, 0);
  // The declaration points at these bytes, so changing the type in place is enough to spoil the
  // descriptor that the next operation decodes.
  descriptor_[0] = TypeNumber(DataType::LONG);
  (void)file;
  EXPECT_EQ(Touch(), kInvalidFieldTypeDescriptor);
}

// With two fields declared, component 2 names the array of 3 elements, 5 is beyond the table and 0
// names no field. All three give 75 and post no declaration texts.
TEST_F(DriverInstanceTest, KeyComponentsMustNameASingleField) {
  FieldDeclaration array = Field(DataType::LONG, "ARR");
  array.dimensions = {3};
  constexpr int32_t kBeyond[] = {5};
  constexpr int32_t kNone[] = {0};
  for (const int32_t* components : {kOnSecond, kBeyond, kNone}) {
    Declare({Field(DataType::LONG, "A"), array}, 16, 0, {Key("K", components, 1)});
    EXPECT_EQ(Touch(), kInvalidFieldTypeDescriptor) << components[0];
    ExpectNothingAttached();
  }
}

TEST_F(DriverInstanceTest, MemoChecks) {
  Declare({Field(DataType::LONG, "A")}, 4, kFileCreate, {}, {Memo(nullptr, 10)});
  EXPECT_EQ(Touch(), kInvalidRecordDeclaration);
  ExpectDeclarationError("MEMO/BLOB : 1 : LABEL : D00002", "No Name or Label Specified");

  // The second memo has two faults, no name and a size one above 64000. The size error replaces
  // the name error, hence D00004 instead of D00002.
  Declare({Field(DataType::LONG, "A")}, 4, kFileCreate, {}, {Memo("M", 10), Memo(nullptr, 64001)});
  EXPECT_EQ(Touch(), kInvalidRecordDeclaration);
  ExpectDeclarationError("MEMO/BLOB : 2 : SIZE : D00004",
                         "Memo is larger than the maximum size supported by the file driver");
  ExpectNothingAttached();
  // The number is written into the declaration before the checks and is not taken back when the
  // build fails.
  EXPECT_EQ(decl_->file().memos[1]->number, 2);
}

// The declaration's pointers must be the entry's own addresses, not copies, since the program and
// the driver share the value through that buffer. The BLOB has size 0 and so gets an empty buffer.
TEST_F(DriverInstanceTest, MemosGetBlankBuffersThatTheDeclarationRefersTo) {
  FileDeclaration& file = Declare({Field(DataType::LONG, "A")}, 4, 0, {},
                                  {Memo("M", 5), Memo("B", 0, kMemoBlob)});
  ASSERT_EQ(Touch(), 0);
  const DriverMemoEntry& memo = *instance().memos[0];
  EXPECT_EQ(std::string(memo.buffer.begin(), memo.buffer.end()), "     ");
  EXPECT_EQ(file.memos[0]->buffer, memo.buffer.data());
  EXPECT_EQ(file.memos[0]->driverMemo, &memo);
  EXPECT_EQ(file.memos[1]->number, 2);
  EXPECT_TRUE(instance().memos[1]->IsBlob());
}

// Key 241 has index 240, the first one refused; with 240 keys the last index is 239 and the build
// succeeds.
TEST_F(DriverInstanceTest, AtMost240Keys) {
  std::vector<KeyDeclaration> keys(241, Key("K", kOnFirst, 1));
  Declare({Field(DataType::LONG, "A")}, 4, 0, keys);
  EXPECT_EQ(Touch(), kInvalidRecordDeclaration);
  ExpectDeclarationError("KEY : 241 : KEY : D00003", "Too Many Keys defined");
  keys.resize(240);
  Declare({Field(DataType::LONG, "A")}, 4, 0, keys);
  EXPECT_EQ(Touch(), 0);
}

// With the limit at 4, keys on A alone take 3 bytes and pass. Adding B makes 3 + 2 = 5 bytes, so
// the second key is reported.
TEST_F(DriverInstanceTest, TheDriversOwnTableCheckPostsItsFault) {
  RecordingDriver::Instance().SetKeyLimit(4);
  Declare({Field(DataType::STRING, "A", 3), Field(DataType::STRING, "B", 2)}, 5, 0,
          {Key("SHORT", kOnFirst, 1), Key("LONG", kOnFirst, 1)});
  EXPECT_EQ(Touch(), 0);
  constexpr int32_t kBoth[] = {1, 2};
  Declare({Field(DataType::STRING, "A", 3), Field(DataType::STRING, "B", 2)}, 5, 0,
          {Key("SHORT", kOnFirst, 1), Key("LONG", kBoth, 2)});
  EXPECT_EQ(Touch(), kInvalidRecordDeclaration);
  ExpectDeclarationError("KEY : 2 : SIZE : D00101", "Key components are too long");
}

// NAM takes bytes 0 to 5, AMT 6 to 8, and GRP starts at 9 with 2 * 3 elements of 2 bytes, 21 bytes
// in all. S is the group's member, so it starts at 9 too without counting as an overlay.
TEST_F(DriverInstanceTest, EntriesCarryTheDeclaredDetails) {
  FieldDeclaration name = Field(DataType::STRING, "NAM", 6);
  name.picture = "@s6";
  name.external_name = "Name";
  FieldDeclaration amount = Field(DataType::DECIMAL, "AMT", 3);
  amount.places = 2;
  FieldDeclaration group = Field(DataType::GROUP, "GRP");
  group.group_size = 2;
  group.member_count = 1;
  group.dimensions = {2, 3};
  FileDeclaration& file = Declare(
      {name, amount, group, Field(DataType::SHORT, "S")}, 6 + 3 + 12,
      kFileCreate | kFileThread | kFileEncrypt | kFileReclaim | kFileOem,
      {Key("IDX", nullptr, 0, kKeyIndex), Key("K", kOnFirstDescending, 1, kKeyDup | kKeyNocase)});
  ASSERT_EQ(Touch(), 0);
  const DriverInstance& in = instance();
  // All five instance bits: 0x01 + 0x02 + 0x04 + 0x08 + 0x10.
  EXPECT_EQ(in.attributes, 0x1Fu);
  EXPECT_EQ(in.driverName, "RECORDING");
  EXPECT_EQ(in.recordBuffer, file.recordBuffer);
  ASSERT_EQ(in.fields.size(), 4u);
  EXPECT_EQ(in.fields[0].name, "Name");
  EXPECT_EQ(in.fields[0].label, "NAM");
  EXPECT_EQ(in.fields[0].picture, "@s6");
  EXPECT_EQ(in.fields[0].elementLength, 6);
  EXPECT_EQ(in.fields[1].decimalSize, 3u);
  EXPECT_EQ(in.fields[1].decimalPlaces, 2);
  EXPECT_EQ(in.fields[2].memberCount, 1u);
  EXPECT_EQ(in.fields[2].elementCount, 6u);
  EXPECT_EQ(in.fields[2].size, 12u);
  EXPECT_EQ(in.fields[3].group, 2);
  EXPECT_EQ(in.fields[3].offset, 9u);
  ASSERT_EQ(in.keys.size(), 2u);
  // An INDEX declared without components carries both bits, 0x20 and 0x40.
  EXPECT_EQ(in.keys[0]->attributes, kDriverKeyIndex | kDriverKeyEmptyIndex);
  EXPECT_EQ(in.keys[1]->attributes, kDriverKeyDup | kDriverKeyNocase);
  EXPECT_TRUE(in.keys[1]->components[0].descending);
  EXPECT_EQ(in.keys[1]->components[0].field, &in.fields[0]);
  EXPECT_EQ(in.keys[1]->owner, &in);
  EXPECT_EQ(file.activity->file, &file);
  EXPECT_TRUE(file.activity->capabilities.canLogout);
  EXPECT_EQ(file.activity->openMode, 0);
}

}  // namespace
}  // namespace kv::filesvc
