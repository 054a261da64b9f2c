/*
 * Saves a file's state, moves the file on, restores it and checks what came back: open state,
 * record buffer, place in a sequence, locks, error, memos and blobs. The first fixture fills a
 * five-record table and leaves it closed, so a test opens it first unless it wants a closed state
 * saved. A second declaration of the same table plays another user, who can delete a record that a
 * saved state still refers to. The driver's recorded calls show how a restore repositions, not
 * just where it ends. A handle survives any number of restores until FreeState releases it.
 */
#include "filesvc/driver/saved_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filesvc/values/data_types.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/testing/recording_driver_test.h"
#include "filesvc/driver/record_clear.h"
#include "filesvc/values/record_descriptor.h"
#include "filesvc/driver/state_rules.h"

namespace kv::filesvc {
namespace {

using testing::RecordingDriver;

class SavedStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver().Reset();
    ClearError();
    states_ = testing::MakeTestStates("SSSTATES", kFileCreate);
    ASSERT_EQ(Create(file()), 0);
    ASSERT_EQ(Open(file(), 0x42), 0);
    // Record numbers follow the order of adding: CO 1, AK 2, CA 3, AL 4, AZ 5. Key order is AK,
    // AL, AZ, CA, CO, so the first code read tells a keyed sequence from one in file order.
    for (const char* code : {"CO", "AK", "CA", "AL", "AZ"}) {
      SetBuffer(code);
      ASSERT_EQ(Add(file()), 0);
    }
    ASSERT_EQ(Close(file()), 0);
  }
  void TearDown() override {
    Destroy(file(), 0);
    if (other_) Destroy(other_->file(), 0);
  }

  static RecordingDriver& driver() { return RecordingDriver::Instance(); }
  FileDeclaration& file() { return states_->file(); }
  KeyDeclaration& key() { return *states_->key(0); }
  uint32_t state() { return file().driverInstance->stateWord; }
  void SetBuffer(const char* code) { std::memcpy(file().recordBuffer, code, 2); }
  std::string Buffer() { return std::string(reinterpret_cast<char*>(file().recordBuffer), 2); }

  // A failed read gives a text such as "error 33" instead of the code left in the buffer, so a
  // comparison fails and shows the error number.
  std::string NextCode() {
    if (Next(file()) != 0) return "error " + std::to_string(ErrorCode());
    return Buffer();
  }

  // A second user of the same table.
  FileDeclaration& Other() {
    if (!other_) other_ = testing::MakeTestStates("SSSTATES", kFileCreate);
    return other_->file();
  }

  // Reads the record by number first, because Delete needs a current record. The second
  // declaration stays open afterwards, so a test can call this once: another Open would find the
  // file already open.
  void DeleteElsewhere(int32_t record) {
    ASSERT_EQ(Open(Other(), 0x42), 0);
    ASSERT_EQ(GetFilePointer(Other(), record), 0);
    ASSERT_EQ(Delete(Other()), 0);
  }

  std::unique_ptr<OwnedDeclaration> states_;
  std::unique_ptr<OwnedDeclaration> other_;
};

TEST_F(SavedStateTest, AStateSavedClosedClosesTheFileAgain) {
  SetBuffer("XY");
  // The buffer is saved although the file is closed. The last argument of RestoreState decides
  // whether it comes back: true replaces ZZ with XY, false leaves QQ alone. The file is closed
  // again in both cases.
  const int32_t handle = GetState(file(), false);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(Open(file(), 0x42), 0);
  SetBuffer("ZZ");
  EXPECT_EQ(RestoreState(file(), handle, true), 0);
  EXPECT_EQ(state() & kStateOpen, 0u);
  EXPECT_EQ(Buffer(), "XY");

  ASSERT_EQ(Open(file(), 0x42), 0);
  SetBuffer("QQ");
  EXPECT_EQ(RestoreState(file(), handle, false), 0);
  EXPECT_EQ(state() & kStateOpen, 0u);
  EXPECT_EQ(Buffer(), "QQ");
  FreeState(file(), handle);
}

TEST_F(SavedStateTest, AKeySequenceResumesAfterTheSavedRecord) {
  ASSERT_EQ(Open(file(), 0x42), 0);
  ASSERT_EQ(SetKey(key()), 0);
  ASSERT_EQ(NextCode(), "AK");
  ASSERT_EQ(NextCode(), "AL");
  const int32_t handle = GetState(file(), false);
  EXPECT_EQ(NextCode(), "AZ");
  EXPECT_EQ(NextCode(), "CA");
  EXPECT_EQ(NextCode(), "CO");
  driver().ForgetCalls();
  EXPECT_EQ(RestoreState(file(), handle, true), 0);
  // RESETkey goes to the saved record and NEXT reads it again, which refills the buffer with AL
  // and leaves AZ as the next record. After the reset alone, the following read would give AL once
  // more.
  EXPECT_EQ(driver().CallCodes(), (std::vector<int32_t>{kOpRESETkey, kOpNEXT}));
  EXPECT_EQ(Buffer(), "AL");
  EXPECT_EQ(NextCode(), "AZ");
  // Restoring does not use the state up.
  EXPECT_EQ(RestoreState(file(), handle, true), 0);
  EXPECT_EQ(NextCode(), "AZ");
  FreeState(file(), handle);
}

TEST_F(SavedStateTest, ASavedSequentialRecordDeletedMeanwhileGives35) {
  ASSERT_EQ(Open(file(), 0x42), 0);
  ASSERT_EQ(SetKey(key()), 0);
  ASSERT_EQ(NextCode(), "AK");
  ASSERT_EQ(NextCode(), "AL");
  const int32_t handle = GetState(file(), false);
  // The restore has to read AL again to resume after it. With AL gone, going on quietly at AZ
  // would leave the caller with another record than the saved one, so error 35 is expected.
  DeleteElsewhere(4);  // AL was the fourth record added
  EXPECT_EQ(RestoreState(file(), handle, true), kRecordNotFound);
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
  FreeState(file(), handle);
}

TEST_F(SavedStateTest, AnInterruptedSequenceResumesThroughAPendingReposition) {
  ASSERT_EQ(Open(file(), 0x42), 0);
  ASSERT_EQ(SetKey(key()), 0);
  ASSERT_EQ(NextCode(), "AK");
  ASSERT_EQ(NextCode(), "AL");
  ASSERT_EQ(Put(file()), 0);  // the last record operation is no read now
  const int32_t handle = GetState(file(), false);
  EXPECT_EQ(NextCode(), "AZ");
  EXPECT_EQ(NextCode(), "CA");
  driver().ForgetCalls();
  ASSERT_EQ(RestoreState(file(), handle, true), 0);
  EXPECT_EQ(driver().CallCodes(), (std::vector<int32_t>{kOpREGETfile}));
  ASSERT_TRUE(file().driverInstance->pendingReposition.has_value());
  // The waiting reposition is carried out here: RESETkey goes to the saved place, one NEXT lands
  // on AL, which the caller already had, and a second NEXT gives AZ.
  EXPECT_EQ(NextCode(), "AZ");
  EXPECT_EQ(driver().CallCodes(),
            (std::vector<int32_t>{kOpREGETfile, kOpRESETkey, kOpNEXT, kOpNEXT}));
  EXPECT_FALSE(file().driverInstance->pendingReposition.has_value());

  // The saved record gone, the sequence goes on after its place.
  ASSERT_EQ(RestoreState(file(), handle, false), 0);
  // Deleted while the reposition is still waiting, so the restore itself succeeds. The reset now
  // leads straight to AZ. Dropping the first record read, as is right while AL exists, would give
  // CA instead.
  DeleteElsewhere(4);
  EXPECT_EQ(NextCode(), "AZ");
  EXPECT_EQ(NextCode(), "CA");
  FreeState(file(), handle);
}

TEST_F(SavedStateTest, WithoutACurrentRecordTheRestoredFileHasNone) {
  ASSERT_EQ(Open(file(), 0x42), 0);
  // Starts a sequence in file order without reading, so the saved word has the sequence bit but no
  // current record. The read of CO sets that bit, and the restore has to take it back and start
  // again at CO.
  ASSERT_EQ(SetFile(file()), 0);
  const int32_t handle = GetState(file(), false);
  ASSERT_EQ(NextCode(), "CO");
  EXPECT_EQ(RestoreState(file(), handle, true), 0);
  EXPECT_EQ(state() & kStateCurrentRecord, 0u);
  EXPECT_NE(state() & kStateInSequence, 0u);
  EXPECT_EQ(NextCode(), "CO");
  FreeState(file(), handle);
}

TEST_F(SavedStateTest, LocksStreamingAndArmedHoldsComeBack) {
  ASSERT_EQ(Open(file(), 0x22), 0);
  ASSERT_EQ(Stream(file()), 0);
  ASSERT_EQ(Lock(file()), 0);
  ASSERT_EQ(Watch(file()), 0);
  ASSERT_EQ(HoldSeconds(file(), 7), 0);
  // The whole word is compared later, so lock, streaming and both armed bits must return. Close
  // sets the word to zero in between, so none of them can be left over.
  const uint32_t saved = state();
  const int32_t handle = GetState(file(), false);
  ASSERT_EQ(Close(file()), 0);
  EXPECT_EQ(RestoreState(file(), handle, true), 0);
  EXPECT_EQ(state(), saved);
  EXPECT_EQ(file().driverInstance->openMode, 0x22);
  EXPECT_EQ(file().driverInstance->holdSeconds, 7);
  FreeState(file(), handle);
}

TEST_F(SavedStateTest, TheErrorStateIsTheSavedOne) {
  SetError(kDuplicateKey);
  const int32_t handle = GetState(file(), false);
  EXPECT_EQ(ErrorCode(), kDuplicateKey);  // saving leaves it alone
  ASSERT_EQ(Open(file(), 0x42), 0);
  EXPECT_EQ(ErrorCode(), 0);
  // The result and the error state differ on purpose: 0 says that the restore worked, while the
  // posted error is the one that was saved.
  EXPECT_EQ(RestoreState(file(), handle, true), 0);
  EXPECT_EQ(ErrorCode(), kDuplicateKey);
  FreeState(file(), handle);
}

TEST_F(SavedStateTest, AbsentAndForeignHandlesAreRefused) {
  ASSERT_EQ(Open(file(), 0x42), 0);
  EXPECT_EQ(RestoreState(file(), 0, true), kInvalidNumberOfParameters);
  const int32_t foreign = GetState(Other(), false);
  driver().ForgetCalls();
  EXPECT_EQ(RestoreState(file(), foreign, true), kInvalidRecordDeclaration);
  // A foreign handle is the caller's mistake, not a broken declaration: the
  // open file stays as it is.
  EXPECT_FALSE(file().driverInstance->broken);
  EXPECT_EQ(SetFile(file()), 0);
  EXPECT_EQ(driver().CountCalls(kOpDESTROY), 0u);
  FreeState(Other(), foreign);
  // A freed handle gives the same error as handle 0, not the one for a handle of another file.
  EXPECT_EQ(RestoreState(Other(), foreign, true), kInvalidNumberOfParameters);
}

TEST_F(SavedStateTest, FreeStateReleasesTheState) {
  const size_t before = SavedStateCount();
  const int32_t first = GetState(file(), false);
  const int32_t second = GetState(file(), false);
  EXPECT_NE(first, second);
  EXPECT_EQ(SavedStateCount(), before + 2);
  EXPECT_EQ(FreeState(file(), first), 0);
  EXPECT_EQ(FreeState(file(), second), 0);
  EXPECT_EQ(SavedStateCount(), before);
}

// A file with a memo and a blob, to save their contents.
class SavedMemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingDriver::Instance().Reset();
    ClearError();
    FieldDeclaration code;
    code.type = TypeNumber(DataType::STRING);
    code.length = 2;
    code.label = "M:CODE";
    descriptor_ = EncodeRecordDescriptor(2, std::vector<FieldDeclaration>{code}).value();
    FileDeclaration file;
    file.driverEntry = &RecordingDriver::Entry;
    file.name = "SSMEMOS";
    file.nameLength = 7;
    file.recordLength = 2;
    // Points into descriptor_, a member declared before decl_ and therefore destroyed after it.
    file.recordDescriptor = descriptor_.data();
    file.attributes = kFileCreate;
    MemoDeclaration notes;
    notes.label = "M:NOTES";
    notes.labelLength = 7;
    notes.size = 4;
    MemoDeclaration blob;
    blob.label = "M:BLOB";
    blob.labelLength = 6;
    blob.attributes = kMemoBlob;
    decl_ = std::make_unique<OwnedDeclaration>(file, std::vector<KeyDeclaration>{},
                                               std::vector<MemoDeclaration>{notes, blob});
  }
  void TearDown() override { Destroy(decl_->file(), 0); }

  FileDeclaration& file() { return decl_->file(); }
  std::string Notes() { return std::string(reinterpret_cast<char*>(file().memos[0]->buffer), 4); }
  void SetNotes(const char* text) { std::memcpy(file().memos[0]->buffer, text, 4); }

  void SetBlob(const std::string& bytes) {
    OperationArguments size;
    // Blob operations count memos from 1 in declaration order, so 2 is the blob, while memos[0] is
    // M:NOTES.
    size.index = 2;
    size.property = std::to_string(kPropBlobSize);
    size.text = "0";
    ASSERT_EQ(FileOperation(kOpBLOB_SET_PROP, file(), size), 0);
    OperationArguments take;
    take.index = 2;
    // The stop offset is inclusive: ten bytes give 9. The text must not be empty, since size() - 1
    // would wrap round. Setting the size to 0 beforehand keeps the tail of a longer old blob from
    // surviving.
    take.stop = static_cast<uint32_t>(bytes.size() - 1);
    take.blobData = bytes;
    ASSERT_EQ(FileOperation(kOpBLOB_TAKE, file(), take), 0);
  }

  std::string Blob() {
    OperationArguments size;
    size.index = 2;
    const int32_t length = FileOperation(kOpBLOB_SIZE, file(), size);
    // An empty blob has no last byte to name: length - 1 would become 0xFFFFFFFF as a stop offset.
    if (length == 0) return "";
    OperationArguments yield;
    yield.index = 2;
    yield.stop = static_cast<uint32_t>(length - 1);
    FileOperation(kOpBLOB_YIELD, file(), yield);
    return yield.blobData;
  }

  std::vector<uint8_t> descriptor_;
  std::unique_ptr<OwnedDeclaration> decl_;
};

TEST_F(SavedMemoTest, MemosAndSavedBlobsAreRestored) {
  ASSERT_EQ(Create(file()), 0);
  ASSERT_EQ(Open(file(), 0x42), 0);
  std::memcpy(file().recordBuffer, "R1", 2);
  SetNotes("note");
  ASSERT_EQ(Add(file()), 0);
  // Set after Add, so the blob is in memory but not in the stored record. The two handles below
  // save the same moment and differ in whether they hold the blob.
  SetBlob("blob bytes");
  const int32_t withBlobs = GetState(file(), true);
  const int32_t withoutBlobs = GetState(file(), false);
  SetNotes("xxxx");
  SetBlob("other");
  // Without saved blobs the blob is what re-reading the record gives.
  ASSERT_EQ(RestoreState(file(), withoutBlobs, true), 0);
  EXPECT_EQ(Notes(), "note");
  EXPECT_EQ(Blob(), "");
  ASSERT_EQ(RestoreState(file(), withBlobs, true), 0);
  EXPECT_EQ(Blob(), "blob bytes");

  SetNotes("keep");
  SetBlob("kept");
  ASSERT_EQ(RestoreState(file(), withBlobs, false), 0);
  EXPECT_EQ(Notes(), "keep");
  EXPECT_EQ(Blob(), "kept");
  FreeState(file(), withBlobs);
  FreeState(file(), withoutBlobs);
}

TEST_F(SavedMemoTest, ClearFillsTheRecordAndTheMemos) {
  ASSERT_EQ(Create(file()), 0);
  ASSERT_EQ(Open(file(), 0x42), 0);
  std::memcpy(file().recordBuffer, "R1", 2);
  ASSERT_EQ(Add(file()), 0);
  SetBlob("abc");
  struct Case {
    int32_t how;
    const char* record;
    const char* notes;
  };
  // The expected texts are built with explicit lengths because those for -1 are zero bytes, where
  // a C string would end at once.
  for (const Case& c : {Case{1, "\xFF\xFF", "\xFF\xFF\xFF\xFF"}, Case{-1, "\0\0", "\0\0\0\0"},
                        Case{0, "  ", "    "}}) {
    EXPECT_EQ(Clear(file(), c.how), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file().recordBuffer), 2),
              std::string(c.record, 2)) << c.how;
    EXPECT_EQ(Notes(), std::string(c.notes, 4)) << c.how;
  }
  EXPECT_EQ(Blob(), "");
}

}  // namespace
}  // namespace kv::filesvc
