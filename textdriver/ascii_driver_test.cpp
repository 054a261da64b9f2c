// The text-line driver's operations on the error log: NAME, CREATE, OPEN,
// CLOSE, DESTROY, and the codes it does not provide.

#include <unistd.h>

#include <optional>
#include <string>

#include "filesvc/declarations/activity_record.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/driver/framework_properties.h"
#include "filesvc/operations/operation_codes.h"
#include "platform/file.h"
#include "platform/os_error.h"
#include "textdriver/log_test_fixture.h"

namespace kv::textdriver {
namespace {

using filesvc::Close;
using filesvc::Create;
using filesvc::ErrorCode;
using filesvc::Open;
using platform::Access;
using platform::Disposition;
using platform::File;
using platform::Share;
using test_support::kReadWriteDenyAll;
using test_support::kReadWriteDenyNone;

// Adds a second, independent handle on the log to what LogTest offers. Tests use it in two ways:
// kept open, it provokes sharing conflicts; tried for a moment, it shows whether the driver still
// holds the file.
class AsciiDriverTest : public test_support::LogTest {
 protected:
  // Another handle on the log, as another program would hold it.
  std::unique_ptr<File> HoldLog(Share share) {
    // Opens an existing file only, so the log must be there first. A null result means the open
    // was refused. The handle lasts as long as the returned pointer, so a caller that does not
    // keep it closes it at the end of the statement.
    return File::Open(LogPath(), Access::kRead, share, Disposition::kOpenExisting);
  }
};

// No CREATE or OPEN goes before, so the answer is the name as declared, not a completed path.
TEST_F(AsciiDriverTest, NameOfClosedLogIsTheDeclaredName) {
  EXPECT_EQ(filesvc::Name(log()), "QVLError.Log");
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(AsciiDriverTest, ReporterSequenceCreatesTheMissingLog) {
  ASSERT_FALSE(filesvc::FileExists(filesvc::Name(log())));
  Create(log());
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_TRUE(filesvc::FileExists(filesvc::Name(log())));
  EXPECT_EQ(LogContents(), "");
}

TEST_F(AsciiDriverTest, CreateEmptiesAnExistingLog) {
  WriteLog("line one\r\nline two\r\n");
  Create(log());
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(LogContents(), "");
}

// CreateEmpty tests the attribute before it completes the name or touches the disk, which is why
// the old contents must survive the refusal.
TEST_F(AsciiDriverTest, CreateNeedsTheCreateAttribute) {
  auto& plain = Keep(test_support::LogVariant(0, filesvc::kErrorLogFileName, ""));
  WriteLog("kept\r\n");
  Create(plain.file());
  EXPECT_EQ(ErrorCode(), filesvc::kNoCreateAttribute);
  EXPECT_EQ(LogContents(), "kept\r\n");
}

// The other handle denies nothing, so the refusal comes from the sharing CREATE itself asks for.
// Were the file truncated before that check, the other program's data would be lost.
TEST_F(AsciiDriverTest, CreateNeverCutsAFileAnotherHandleHasOpen) {
  WriteLog("being written\r\n");
  auto other = HoldLog(Share::kDenyNone);
  ASSERT_NE(other, nullptr);
  Create(log());
  EXPECT_EQ(ErrorCode(), filesvc::kAccessDenied);
  EXPECT_EQ(LogContents(), "being written\r\n");
  // Dropping the handle is the only change before the second CREATE, so its success shows that the
  // handle alone caused the refusal.
  other.reset();
  Create(log());
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(LogContents(), "");
}

// Looks for the file under exactly the declared name. OPEN completes the name through the same
// FullName as CREATE and so must find the same file.
TEST_F(AsciiDriverTest, NameGetsNoDefaultExtension) {
  auto& bare = Keep(test_support::LogVariant(filesvc::kFileCreate, "ERRORS", ""));
  Create(bare.file());
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(test_support::ReadWholeFile(dir_.Join("ERRORS")), "");
  Open(bare.file(), kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), 0);
}

// One row: the state of the disk, the mode passed to OPEN and the code that ErrorCode must then
// give.
struct OpenFailureCase {
  const char* name;
  std::string fileName;  // the declared name; "" keeps the log's
  bool logExists;
  std::optional<Share> otherHandle;  // another program's handle, with its sharing
  int32_t mode;
  int32_t error;
};

class OpenFailureTest : public AsciiDriverTest,
                        public ::testing::WithParamInterface<OpenFailureCase> {};

// The log is written before the other handle is taken, because HoldLog needs an existing file.
// That handle stays in scope until the test ends, so the conflict still stands when OPEN runs.
TEST_P(OpenFailureTest, ReportsTheRuntimeCode) {
  const OpenFailureCase& c = GetParam();
  if (c.logExists) WriteLog("kept\r\n");
  std::unique_ptr<File> other;
  if (c.otherHandle) {
    other = HoldLog(*c.otherHandle);
    ASSERT_NE(other, nullptr);
  }
  // An empty fileName selects the log's own name, so a row cannot stand for a file declared
  // without a name.
  const std::string name = c.fileName.empty() ? filesvc::kErrorLogFileName : c.fileName;
  auto& file = Keep(test_support::LogVariant(filesvc::kFileCreate, name.c_str(), ""));
  Open(file.file(), c.mode);
  EXPECT_EQ(ErrorCode(), c.error);
  // Checked before the CLOSE below, which posts an error of its own.
  EXPECT_EQ(filesvc::ErrorFile(), &file.file());
  // The file is not open: CLOSE finds nothing to close.
  Close(file.file());
  // The driver's CloseFile answers 0 when no file is open, so this code shows that the CLOSE was
  // turned away before reaching it.
  EXPECT_EQ(ErrorCode(), filesvc::kFileNotOpen);
  if (c.logExists) {
    EXPECT_EQ(LogContents(), "kept\r\n");
  }
}

// In the two OtherDenies rows OPEN denies nothing and the other handle's sharing stands in the
// way; in DenyAllWhileOtherReads the roles are swapped. The last two modes differ in one part
// each: 0x43 has access 3, 0x52 has sharing 0x50. DecodeOpenMode yields nothing for either, so
// OpenFile returns kOsInvalidParameter before it completes the name.
INSTANTIATE_TEST_SUITE_P(
    Failures, OpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"Missing", "", false, std::nullopt, kReadWriteDenyNone,
                        filesvc::kFileNotFound},
        OpenFailureCase{"BadPath", "nodir/QVLError.Log", false, std::nullopt, kReadWriteDenyNone,
                        filesvc::kPathNotFound},
        OpenFailureCase{"NameTooLong", std::string(300, 'n'), false, std::nullopt,
                        kReadWriteDenyNone, filesvc::kInvalidFilename},
        // Short enough to complete, too long for the file system.
        OpenFailureCase{"ComponentTooLong", "/" + std::string(256, 'c'), false, std::nullopt,
                        kReadWriteDenyNone, filesvc::kInvalidFilename},
        OpenFailureCase{"OtherDeniesAll", "", true, Share::kDenyAll, kReadWriteDenyNone,
                        filesvc::kAccessDenied},
        OpenFailureCase{"OtherDeniesWrite", "", true, Share::kDenyWrite, kReadWriteDenyNone,
                        filesvc::kAccessDenied},
        OpenFailureCase{"DenyAllWhileOtherReads", "", true, Share::kDenyNone, kReadWriteDenyAll,
                        filesvc::kAccessDenied},
        OpenFailureCase{"AccessThreeHasNoMeaning", "", true, std::nullopt, 0x43,
                        static_cast<int32_t>(platform::kOsInvalidParameter)},
        OpenFailureCase{"SharingFiftyHasNoMeaning", "", true, std::nullopt, 0x52,
                        static_cast<int32_t>(platform::kOsInvalidParameter)}),
    [](const auto& info) { return std::string(info.param.name); });

// Kept apart from OpenFailureTest, whose rows read an empty name as the log's. Both operations are
// tried because each completes the name itself.
TEST_F(AsciiDriverTest, EmptyNameIsInvalid) {
  auto& unnamed = Keep(test_support::LogVariant(filesvc::kFileCreate, "", ""));
  Create(unnamed.file());
  EXPECT_EQ(ErrorCode(), filesvc::kInvalidFilename);
  Open(unnamed.file(), kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), filesvc::kInvalidFilename);
}

// CREATE does not make missing directories; it reports the same code as OPEN does for such a path.
TEST_F(AsciiDriverTest, CreateInMissingDirectoryIsBadPath) {
  auto& lost = Keep(test_support::LogVariant(filesvc::kFileCreate, "nodir/QVLError.Log", ""));
  Create(lost.file());
  EXPECT_EQ(ErrorCode(), filesvc::kPathNotFound);
}

TEST_F(AsciiDriverTest, CloseReleasesTheHandle) {
  Create(log());
  Open(log(), kReadWriteDenyAll);
  ASSERT_EQ(ErrorCode(), 0);
  // Even a handle that denies nothing is refused while the driver holds the file with deny-all.
  EXPECT_EQ(HoldLog(Share::kDenyNone), nullptr);
  Close(log());
  EXPECT_EQ(ErrorCode(), 0);
  // Deny-all is the strictest probe: a handle left open by the driver would make it fail. The
  // probe's own handle is a temporary, gone before the OPEN below.
  EXPECT_NE(HoldLog(Share::kDenyAll), nullptr);
  // And the file can be opened again.
  Open(log(), kReadWriteDenyAll);
  EXPECT_EQ(ErrorCode(), 0);
}

// Handle sends DESTROY through CloseFile, so the added line is committed although CLOSE was never
// called. The framework then clears the declaration's instance and activity pointers.
TEST_F(AsciiDriverTest, DestroyClosesAndReleasesTheInstance) {
  Create(log());
  Open(log(), kReadWriteDenyAll);
  SetText("written before destroy");
  filesvc::Add(log());
  ASSERT_EQ(ErrorCode(), 0);
  filesvc::Destroy(log(), 0);
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(log().driverInstance, nullptr);
  EXPECT_EQ(log().activity, nullptr);
  EXPECT_NE(HoldLog(Share::kDenyAll), nullptr);
  EXPECT_EQ(LogContents(), "written before destroy\r\n");
}

// /dev/full refuses every write (ENOSPC) and every commit (EINVAL): a real
// device whose faults the driver must report rather than hide.
TEST_F(AsciiDriverTest, FailedCommitIsReportedAndTheFileIsClosedAllTheSame) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  auto& full = Keep(test_support::LogVariant(filesvc::kFileCreate, "/dev/full", ""));
  Open(full.file(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  test_support::FillRecord(full.record(), "lost");
  filesvc::Add(full.file());
  // A write refused for lack of space reaches the program as kAccessDenied, not as the system's
  // own number.
  EXPECT_EQ(ErrorCode(), filesvc::kAccessDenied);
  Close(full.file());
  // A failed commit is posted as the system's number added to kOsErrorBase, whereas OPEN posts
  // kOsInvalidParameter without the base.
  EXPECT_EQ(ErrorCode(),
            filesvc::kOsErrorBase + static_cast<int32_t>(platform::kOsInvalidParameter));
  // Closed nonetheless: it opens again, and a close with nothing written to
  // commit succeeds.
  Open(full.file(), kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), 0);
  Close(full.file());
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(AsciiDriverTest, ReportsItsName) {
  // The property is named by its number written as text. It is answered for a log that has been
  // neither created nor opened.
  EXPECT_EQ(filesvc::GetProperty(log(), std::to_string(filesvc::kPropDriverName)), "ASCII");
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(AsciiDriverTest, TakesNoPartInTransactions) {
  Create(log());
  // The activity record must exist before its capabilities are read through the reference below;
  // CREATE is enough to have it made, without an OPEN.
  ASSERT_NE(log().activity, nullptr);
  const filesvc::ActivityCapabilities& can = log().activity->capabilities;
  EXPECT_FALSE(can.canLogout);
  EXPECT_FALSE(can.canCommit);
  EXPECT_FALSE(can.canRollback);
  EXPECT_TRUE(can.lockBeforeLogout);
  EXPECT_TRUE(can.unlockAfter);
  EXPECT_EQ(filesvc::GetProperty(log(), std::to_string(filesvc::kPropLogoutCapable)), "0");
}

// Codes the driver does not provide answer 80 once the state rules let them
// reach it; the file is unchanged.
struct UnsupportedCase {
  int32_t opcode;
  // True runs the code on an open file with a current record, false on a file that is created and
  // closed.
  bool open;
};

class UnsupportedTest : public AsciiDriverTest,
                        public ::testing::WithParamInterface<UnsupportedCase> {};

// The expected contents follow from the setup: an open row has added one line and must end with it
// alone, a closed row must still have the empty file CREATE left.
TEST_P(UnsupportedTest, Answers80) {
  const UnsupportedCase& c = GetParam();
  Create(log());
  if (c.open) {
    Open(log(), kReadWriteDenyAll);
    SetText("kept");
    filesvc::Add(log());  // a current record, for the codes that need one
    ASSERT_EQ(ErrorCode(), 0);
  }
  filesvc::OperationArguments args;
  args.mode = kReadWriteDenyNone;
  args.seconds = 1;
  // Passes the opcode directly, so one test body serves every row, and every opcode gets the same
  // arguments whether it reads them or not.
  filesvc::FileOperation(c.opcode, log(), args);
  EXPECT_EQ(ErrorCode(), filesvc::kUnsupportedFunction) << filesvc::OperationName(c.opcode);
  // Closes before the contents are read, so the added line is committed and the deny-all handle is
  // gone. A closed row skips this, as there is nothing to close.
  if (c.open) Close(log());
  EXPECT_EQ(LogContents(), c.open ? "kept\r\n" : "") << filesvc::OperationName(c.opcode);
}

// The flag follows the state each code needs to get past the state rules; in the wrong state it
// would be refused there and never reach the driver's default case. The opcode's number is
// appended to the test name because googletest requires unique names and two opcodes may share an
// operation name.
INSTANTIATE_TEST_SUITE_P(
    Codes, UnsupportedTest,
    ::testing::Values(UnsupportedCase{filesvc::kOpSETfile, true},
                      UnsupportedCase{filesvc::kOpGETfileptr, true},
                      UnsupportedCase{filesvc::kOpPUT, true},
                      UnsupportedCase{filesvc::kOpDELETE, true},
                      UnsupportedCase{filesvc::kOpRECORDSfile, true},
                      UnsupportedCase{filesvc::kOpBYTES, true},
                      UnsupportedCase{filesvc::kOpFLUSH, true},
                      UnsupportedCase{filesvc::kOpLOCKfile, true},
                      UnsupportedCase{filesvc::kOpLOGOUT, true},
                      UnsupportedCase{filesvc::kOpSTARTRAN, true},
                      UnsupportedCase{filesvc::kOpSHARE, false},
                      UnsupportedCase{filesvc::kOpREMOVE, false},
                      UnsupportedCase{filesvc::kOpBUILDfile, false},
                      UnsupportedCase{filesvc::kOpBareInstance, false}),
    [](const auto& info) { return std::string(filesvc::OperationName(info.param.opcode)) +
                                  std::to_string(info.param.opcode); });

}  // namespace
}  // namespace kv::textdriver
