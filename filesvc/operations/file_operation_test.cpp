#include "filesvc/operations/file_operation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_callback.h"
#include "filesvc/operations/file_callback_table.h"
#include "filesvc/testing/recording_driver_test.h"
#include "filesvc/values/record_descriptor.h"
#include "platform/test_fixtures.h"

namespace kv::filesvc {
namespace {

using testing::RecordingDriver;

// A callback that logs what it sees and answers as told.
class LoggingCallback : public FileCallback {
 public:
  explicit LoggingCallback(std::string name, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {}

  bool BeforeOperation(int32_t opcode, uint32_t size, OperationParameters& params, char* message,
                       uint32_t messageSize, char* code, uint32_t codeSize,
                       const uint8_t* descriptor) override {
    Note("before", opcode, size, messageSize, codeSize, descriptor);
    if (opcode == refuseCode) {
      std::snprintf(message, messageSize, "%s refuses", name_.c_str());
      std::snprintf(code, codeSize, "%s-CODE", name_.c_str());
      return false;
    }
    if (opcode == kOpOPEN && newMode != 0) params.OPENMODE = newMode;
    seenSaveBlob = params.SAVEBLOB;
    return !refuseRemoval || opcode != kOpCallbackRegistration;
  }

  bool AfterOperation(int32_t opcode, uint32_t size, OperationParameters& params, char* message,
                      uint32_t messageSize, char* code, uint32_t codeSize,
                      const uint8_t* descriptor) override {
    Note("after", opcode, size, messageSize, codeSize, descriptor);
    lastReturn = params.RETURNLONG;
    lastFile = params.FILE;
    if (opcode == forceResultCode) params.RETURNLONG = forcedResult;
    if (opcode == failAfterCode) {
      std::snprintf(message, messageSize, "after failed");
      std::snprintf(code, codeSize, "AFTER");
      return false;
    }
    return true;
  }

  int32_t refuseCode = -100;
  int32_t forceResultCode = -100;
  int32_t forcedResult = 0;
  int32_t failAfterCode = -100;
  int32_t newMode = 0;
  bool refuseRemoval = false;
  uint8_t seenSaveBlob = 0;
  int32_t lastReturn = -7;
  FileDeclaration* lastFile = nullptr;

 private:
  void Note(const char* when, int32_t opcode, uint32_t size, uint32_t messageSize,
            uint32_t codeSize, const uint8_t* descriptor) {
    EXPECT_EQ(size, kOperationParametersSize);
    EXPECT_EQ(messageSize, kCallbackMessageSize);
    EXPECT_EQ(codeSize, kCallbackCodeSize);
    EXPECT_EQ(descriptor, OperationParametersDescriptor().data());
    log_->push_back(name_ + " " + when + " " + std::to_string(opcode));
  }

  std::string name_;
  std::vector<std::string>* log_;
};

class FileOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingDriver::Instance().Reset();
    ClearError();
    states_ = testing::MakeTestStates("FOSTATES", kFileCreate);
  }
  void TearDown() override {
    SetFileCallback(file(), &first_, true);
    SetFileCallback(file(), &second_, true);
    Destroy(file(), 0);
  }

  FileDeclaration& file() { return states_->file(); }
  static RecordingDriver& driver() { return RecordingDriver::Instance(); }

  std::unique_ptr<OwnedDeclaration> states_;
  std::vector<std::string> log_;
  LoggingCallback first_{"first", &log_};
  LoggingCallback second_{"second", &log_};
};

TEST_F(FileOperationTest, CallbacksSeeEveryOperationInRegistrationOrder) {
  SetFileCallback(file(), &first_, false);
  SetFileCallback(file(), &second_, false);
  log_.clear();
  ASSERT_EQ(Create(file()), 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"first before 10", "second before 10",
                                             "first after 10", "second after 10"}));
  EXPECT_EQ(first_.lastFile, &file());
}

TEST_F(FileOperationTest, ARefusalPosts100WithTheFirstRefusersTextsAndSkipsTheDriver) {
  ASSERT_EQ(Create(file()), 0);
  ASSERT_EQ(Open(file(), 0x42), 0);
  SetFileCallback(file(), &first_, false);
  SetFileCallback(file(), &second_, false);
  first_.refuseCode = kOpADD;
  second_.refuseCode = kOpADD;
  driver().ForgetCalls();
  log_.clear();
  std::memcpy(file().recordBuffer, "AK", 2);
  EXPECT_EQ(Add(file()), 0);
  EXPECT_EQ(ErrorCode(), kCallbackRefused);
  EXPECT_EQ(FileErrorCode(), "first-CODE");
  EXPECT_EQ(FileErrorText(), "first refuses");
  EXPECT_EQ(ErrorFile(), &file());
  EXPECT_TRUE(driver().Calls().empty());
  EXPECT_EQ(log_.size(), 4u);  // every callback is still called, after included
  EXPECT_EQ(first_.lastReturn, 0);
}

TEST_F(FileOperationTest, AFailingAfterOperationPosts100OnceTheOperationRan) {
  ASSERT_EQ(Create(file()), 0);
  SetFileCallback(file(), &first_, false);
  first_.failAfterCode = kOpOPEN;
  EXPECT_EQ(Open(file(), 0x42), 0);
  EXPECT_EQ(ErrorCode(), kCallbackRefused);
  EXPECT_EQ(FileErrorCode(), "AFTER");
  EXPECT_EQ(driver().CountCalls(kOpOPEN), 1u);
}

TEST_F(FileOperationTest, AnAfterOperationMayChangeTheResult) {
  ASSERT_EQ(Create(file()), 0);
  ASSERT_EQ(Open(file(), 0x42), 0);
  SetFileCallback(file(), &first_, false);
  first_.forceResultCode = kOpDUPLICATEkey;
  first_.forcedResult = 1;
  EXPECT_EQ(DuplicateKey(*states_->key(0)), 1);
  EXPECT_EQ(first_.lastReturn, 0);
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(FileOperationTest, ABeforeOperationMayChangeTheArguments) {
  ASSERT_EQ(Create(file()), 0);
  SetFileCallback(file(), &first_, false);
  first_.newMode = 0x12;
  ASSERT_EQ(Open(file(), 0x40), 0);
  ASSERT_FALSE(driver().Calls().empty());
  EXPECT_EQ(driver().Calls().back().mode, 0x12);
}

TEST_F(FileOperationTest, GetStatePassesSaveBlobsUnchanged) {
  SetFileCallback(file(), &first_, false);
  const int32_t handle = GetState(file(), true);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(first_.seenSaveBlob, 1);
  EXPECT_EQ(first_.lastReturn, handle);
  FreeState(file(), handle);
}

TEST_F(FileOperationTest, RegisteringTwiceRegistersOnceAndIsAnnouncedOnce) {
  SetFileCallback(file(), &first_, false);
  SetFileCallback(file(), &first_, false);
  EXPECT_EQ(log_, (std::vector<std::string>{"first after 100"}));
  log_.clear();
  Name(file());
  EXPECT_EQ(log_, (std::vector<std::string>{"first before 23", "first after 23"}));
}

TEST_F(FileOperationTest, RemovalAsksTheCallbackFirst) {
  SetFileCallback(file(), &first_, false);
  first_.refuseRemoval = true;
  SetFileCallback(file(), &first_, true);
  EXPECT_TRUE(FileCallbackTable::Instance().Contains(&file(), &first_));
  first_.refuseRemoval = false;
  log_.clear();
  SetFileCallback(file(), &first_, true);
  EXPECT_EQ(log_, (std::vector<std::string>{"first before 100"}));
  EXPECT_FALSE(FileCallbackTable::Instance().Contains(&file(), &first_));
  SetFileCallback(file(), &first_, true);  // not registered: nothing happens
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(FileOperationTest, SomeCodesBypassTheCallbacks) {
  SetFileCallback(file(), &first_, false);
  log_.clear();
  OperationArguments args;
  EXPECT_EQ(FileOperation(kOpInternal91, file(), args), driver().identity());
  EXPECT_TRUE(log_.empty());
}

TEST_F(FileOperationTest, StringResultsReachTheCallbacksAndTheCaller) {
  class Renamer : public FileCallback {
   public:
    bool BeforeOperation(int32_t, uint32_t, OperationParameters&, char*, uint32_t, char*,
                         uint32_t, const uint8_t*) override {
      return true;
    }
    bool AfterOperation(int32_t opcode, uint32_t, OperationParameters& params, char*, uint32_t,
                        char*, uint32_t, const uint8_t*) override {
      if (opcode == kOpNAME) {
        seen = params.RETURNSTR;
        params.RETURNSTR = "CHANGED";
      }
      return true;
    }
    std::string seen;
  } renamer;
  SetFileCallback(file(), &renamer, false);
  EXPECT_EQ(Name(file()), "CHANGED");
  EXPECT_EQ(renamer.seen, "FOSTATES");
  SetFileCallback(file(), &renamer, true);
}

int g_hookRuns = 0;
void CountingHook(FileDeclaration&) { ++g_hookRuns; }

TEST_F(FileOperationTest, TheInitHookRunsOnceBeforeTheFirstOperation) {
  g_hookRuns = 0;
  file().initHook = &CountingHook;
  Name(file());
  Name(file());
  EXPECT_EQ(g_hookRuns, 1);
  EXPECT_EQ(file().initHook, nullptr);
}

TEST_F(FileOperationTest, ADeclarationWithoutDriverGets47) {
  file().driverEntry = nullptr;
  EXPECT_EQ(Name(file()), "");
  EXPECT_EQ(ErrorCode(), kInvalidRecordDeclaration);
  EXPECT_EQ(FileErrorCode(), "SYSTEM : 0 : UNKNOWN : S00003");
  EXPECT_EQ(FileErrorText(), "No File Driver Specified");
  file().driverEntry = &RecordingDriver::Entry;
}

TEST_F(FileOperationTest, AKeyWithoutFileGets78) {
  KeyDeclaration orphan;
  EXPECT_EQ(SetKey(orphan), kInvalidNumberOfParameters);
  EXPECT_EQ(ErrorCode(), kInvalidNumberOfParameters);
}

TEST(FileExistsTest, TrailingBlanksAreIgnored) {
  platform::test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.path() + "/exists.txt";
  EXPECT_FALSE(FileExists(path));
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(FileExists(path + "   "));
  EXPECT_FALSE(FileExists("   "));
}

TEST(OperationParametersTest, TheDescriptorDescribesThe126ByteRecordForm) {
  const std::span<const uint8_t> bytes = OperationParametersDescriptor();
  DescriptorResult<RecordLayout> layout = DecodeRecordDescriptor(bytes.data(), bytes.size());
  ASSERT_TRUE(layout.ok()) << layout.error().Describe();
  EXPECT_EQ(layout.value().record_size, kOperationParametersSize);
  std::vector<std::string> top;
  std::vector<uint32_t> offsets;
  for (const FieldEntry& field : layout.value().fields) {
    if (field.group != -1) continue;
    top.push_back(field.declared.label.value_or(""));
    offsets.push_back(field.offset);
  }
  EXPECT_EQ(top, (std::vector<std::string>{
                     "AHEAD", "BEHIND", "BUFFER", "FIELD", "FIELDLIST", "FIELDS", "FILE",
                     "INDEX", "KEY1", "KEY2", "LEN", "OPENMODE", "POINTER", "POSITION",
                     "PROPERTY", "RECORDS", "SECONDS", "START", "STATE", "STOP", "TEXT",
                     "TIMEOUT", "RETURNSTR", "RETURNLONG", "RESTOREBUFFER",
                     "TRANSACTIONOPCODE", "SAVEBLOB", "VIEW"}));
  EXPECT_EQ(offsets[13], 56u);   // POSITION
  EXPECT_EQ(offsets[23], 112u);  // RETURNLONG
  EXPECT_EQ(offsets[27], 122u);  // VIEW
}

TEST(OperationParametersTest, OnlyTheFieldsAnOperationUsesAreFilledAndTakenBack) {
  FileDeclaration file;
  KeyDeclaration key;
  OperationArguments args;
  args.key = &key;
  args.secondKey = &key;
  args.pointer = 9;
  args.how = 3;
  args.text = "value";
  args.property = "29462";
  args.index = 4;
  OperationParameters keyed = FillParameters(kOpSETkeykeyptr, file, args);
  EXPECT_EQ(keyed.FILE, &file);
  EXPECT_EQ(keyed.KEY1, &key);
  EXPECT_EQ(keyed.KEY2, nullptr);  // only SETkeykey passes the second key
  EXPECT_EQ(keyed.POINTER, 9);
  EXPECT_EQ(keyed.TEXT, "");
  OperationParameters clear = FillParameters(kOpCLEAR, file, args);
  EXPECT_EQ(clear.INDEX, 3);
  OperationParameters property = FillParameters(kOpSET_PROPERTY, file, args);
  EXPECT_EQ(property.INDEX, 4);
  EXPECT_EQ(property.PROPERTY, "29462");
  EXPECT_EQ(property.TEXT, "value");
  property.TEXT = "other";
  property.POINTER = 77;
  TakeArguments(kOpSET_PROPERTY, property, args);
  EXPECT_EQ(args.text, "other");
  EXPECT_EQ(args.pointer, 9);
}

}  // namespace
}  // namespace kv::filesvc
