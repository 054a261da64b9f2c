#include "filesvc/declarations/owned_declaration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filesvc/values/data_types.h"
#include "filesvc/values/record_descriptor.h"

namespace kv::filesvc {
namespace {

int32_t FakeDriver(int32_t, FileDeclaration&, OperationArguments&) { return 0; }
void FakeInitHook(FileDeclaration&) {}

// A small declaration: LONG, STRING(3); one key on field 2; one memo.
class OwnedDeclarationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FieldDeclaration number;
    number.type = TypeNumber(DataType::LONG);
    FieldDeclaration text;
    text.type = TypeNumber(DataType::STRING);
    text.length = 3;
    descriptor_ = EncodeRecordDescriptor(7, std::vector<FieldDeclaration>{number, text}).value();

    FileDeclaration file;
    file.driverEntry = FakeDriver;
    file.initHook = FakeInitHook;
    file.name = "SAMPLE";
    file.nameLength = 6;
    file.recordLength = 7;
    file.recordDescriptor = descriptor_.data();
    file.attributes = kFileThread;
    KeyDeclaration key;
    key.label = "SAM:KEY";
    key.labelLength = 7;
    key.attributes = kKeyDup;
    key.components = kComponents;
    key.componentCount = 1;
    MemoDeclaration memo;
    memo.label = "SAM:NOTES";
    memo.labelLength = 9;
    memo.size = 100;
    memo.number = 1;
    template_ = std::make_unique<OwnedDeclaration>(file, std::vector<KeyDeclaration>{key},
                                                   std::vector<MemoDeclaration>{memo});
  }

  // Gives the template the run-time state a driver would have attached.
  void AttachDriverState() {
    FileDeclaration& t = template_->file();
    t.driverInstance = reinterpret_cast<DriverInstance*>(&marker_);
    t.activity = reinterpret_cast<ActivityRecord*>(&marker_);
    t.runtimeFlags = kFileNotTraced;
    t.keys[0]->driverKey = reinterpret_cast<DriverKeyEntry*>(&marker_);
    t.memos[0]->driverMemo = reinterpret_cast<DriverMemoEntry*>(&marker_);
    t.memos[0]->buffer = memo_buffer_;
    std::memcpy(t.recordBuffer, "\x01\x02\x03\x04" "ABC", 7);
  }

  static constexpr int32_t kComponents[] = {+2};
  std::vector<uint8_t> descriptor_;
  std::unique_ptr<OwnedDeclaration> template_;
  int marker_ = 0;
  uint8_t memo_buffer_[100] = {};
};

TEST_F(OwnedDeclarationTest, TemplateIsSelfContainedAndCleared) {
  FileDeclaration& f = template_->file();
  ASSERT_EQ(f.keyCount, 1);
  ASSERT_EQ(f.memoCount, 1);
  EXPECT_EQ(f.keys[0]->file, &f);
  EXPECT_EQ(f.recordBuffer, template_->record().data());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.recordBuffer), 7),
            std::string("\0\0\0\0   ", 7));
}

TEST_F(OwnedDeclarationTest, ThreadCopyFollowsTheCopyRule) {
  AttachDriverState();
  const FileDeclaration& t = template_->file();
  const auto copy = OwnedDeclaration::CopyForThread(t);
  const FileDeclaration& c = copy->file();

  // 1. No driver state yet.
  EXPECT_EQ(c.driverInstance, nullptr);
  EXPECT_EQ(c.activity, nullptr);
  EXPECT_EQ(c.runtimeFlags, 0);
  // 2. Own record buffer, keys and memos; static data shared.
  EXPECT_NE(c.recordBuffer, t.recordBuffer);
  EXPECT_NE(c.keys, t.keys);
  EXPECT_NE(c.keys[0], t.keys[0]);
  EXPECT_NE(c.memos[0], t.memos[0]);
  EXPECT_EQ(c.recordDescriptor, t.recordDescriptor);
  EXPECT_EQ(c.keys[0]->components, t.keys[0]->components);
  EXPECT_EQ(c.keys[0]->label, t.keys[0]->label);
  EXPECT_EQ(c.recordLength, 7u);
  EXPECT_EQ(c.attributes, kFileThread);
  EXPECT_EQ(c.driverEntry, &FakeDriver);
  // 3. The record is cleared: number zero, string blank.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.recordBuffer), 7),
            std::string("\0\0\0\0   ", 7));
  // 4. Keys belong to the copy and carry no driver state.
  EXPECT_EQ(c.keys[0]->file, &copy->file());
  EXPECT_EQ(c.keys[0]->driverKey, nullptr);
  EXPECT_EQ(c.keys[0]->attributes, kKeyDup);
  // 5. Memos have no buffer and no driver state; their declaration stays.
  EXPECT_EQ(c.memos[0]->buffer, nullptr);
  EXPECT_EQ(c.memos[0]->driverMemo, nullptr);
  EXPECT_EQ(c.memos[0]->size, 100u);
  // 6. The init hook is kept for the thread's first operation.
  EXPECT_EQ(c.initHook, &FakeInitHook);
  // The template is untouched.
  EXPECT_EQ(t.recordBuffer[4], 'A');
  EXPECT_EQ(t.keys[0]->file, &template_->file());
}

TEST_F(OwnedDeclarationTest, CopiesAreIndependentOfEachOther) {
  const auto a = OwnedDeclaration::CopyForThread(template_->file());
  const auto b = OwnedDeclaration::CopyForThread(template_->file());
  a->file().recordBuffer[4] = 'Z';
  EXPECT_EQ(b->file().recordBuffer[4], ' ');
  EXPECT_NE(a->file().keys[0], b->file().keys[0]);
  EXPECT_EQ(b->file().keys[0]->file, &b->file());
}

TEST(OwnedDeclarationCopyTest, AbsentArraysAndNullEntriesStayAsDeclared) {
  KeyDeclaration key;
  KeyDeclaration* keys[] = {nullptr, &key};
  FileDeclaration source;
  source.keys = keys;
  source.keyCount = 2;
  source.memos = nullptr;
  source.memoCount = 3;  // count without an array: the declaration has none
  source.recordLength = 4;  // no buffer and no descriptor: zeros
  const auto copy = OwnedDeclaration::CopyForThread(source);
  const FileDeclaration& c = copy->file();
  ASSERT_EQ(c.keyCount, 2);
  EXPECT_EQ(c.keys[0], nullptr);
  ASSERT_NE(c.keys[1], nullptr);
  EXPECT_NE(c.keys[1], &key);
  EXPECT_EQ(c.keys[1]->file, &c);
  EXPECT_EQ(c.memos, nullptr);
  EXPECT_EQ(c.memoCount, 3);
  EXPECT_EQ(std::vector<uint8_t>(c.recordBuffer, c.recordBuffer + 4), std::vector<uint8_t>(4, 0));
}

TEST(OwnedDeclarationCopyTest, UndecodableDescriptorLeavesTheBytesAsCopied) {
  static const uint8_t kBroken[14] = {18};  // not a GROUP
  uint8_t record[2] = {'h', 'i'};
  FileDeclaration source;
  source.recordBuffer = record;
  source.recordLength = 2;
  source.recordDescriptor = kBroken;
  const auto copy = OwnedDeclaration::CopyForThread(source);
  EXPECT_EQ(copy->file().recordBuffer[0], 'h');
  EXPECT_EQ(copy->file().recordBuffer[1], 'i');
}

}  // namespace
}  // namespace kv::filesvc
