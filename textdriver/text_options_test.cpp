// The options of a text file: SEND answers and changes them, the driver
// string sets them at OPEN.

#include <string>
#include <vector>

#include "filesvc/values/data_types.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "textdriver/log_test_fixture.h"

namespace kv::textdriver {
namespace {

using filesvc::Add;
using filesvc::Close;
using filesvc::Create;
using filesvc::ErrorCode;
using filesvc::Open;
using filesvc::Send;
using test_support::kReadWriteDenyAll;
using test_support::kReadWriteDenyNone;
using test_support::kReadWriteDenyWrite;

class TextOptionsTest : public test_support::LogTest {};

// Each SEND in turn, with the answer it must give: the value before the call.
struct SendStep {
  const char* text;
  const char* answer;
};

// The steps of a case run on one open file, so each answer shows what the steps before it left.
struct SendCase {
  const char* name;
  std::vector<SendStep> steps;
};

class SendSequenceTest : public test_support::LogTest,
                         public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendSequenceTest, AnswersThePreviousValue) {
  Create(log());
  Open(log(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  for (const SendStep& step : GetParam().steps) {
    EXPECT_EQ(Send(log(), step.text), step.answer) << step.text;
    EXPECT_EQ(ErrorCode(), 0) << step.text;
  }
}

// In FileBuffers, one unit is 512 bytes, less than the 1024-byte record, so FILEBUFFERS=1 leaves a
// buffer of 1024 bytes and the last query answers 2. Of the bad values, 2,13 lists fewer bytes
// than its count, and 1,256 holds a number too large for a byte. CLIPPER shows that a name must
// match whole, not just begin with CLIP; the final CLIP query proves that the option kept its
// value.
INSTANTIATE_TEST_SUITE_P(
    Options, SendSequenceTest,
    ::testing::Values(
        SendCase{"Clip",
                 {{"CLIP=OFF", "ON"}, {"CLIP", "OFF"}, {"clip = on", "OFF"}, {"CLIP", "ON"}}},
        SendCase{"CtrlZ", {{"CTRLZISEOF=off", "ON"}, {"CtrlZIsEof", "OFF"}}},
        SendCase{"EndOfRecord",
                 {{"ENDOFRECORD", "2,13,10"}, {"ENDOFRECORD=1,10", "2,13,10"},
                  {"ENDOFRECORD=0", "1,10"}, {"ENDOFRECORD", "0"}}},
        SendCase{"Tab", {{"TAB=4", "8"}, {"TAB", "4"}}},
        SendCase{"QuickScan", {{"QUICKSCAN=ON", "OFF"}, {"QUICKSCAN", "ON"}}},
        // 2 x 1024-byte record = 2048 bytes = 4 units; never below the record.
        SendCase{"FileBuffers",
                 {{"FILEBUFFERS", "4"}, {"FILEBUFFERS=10", "4"}, {"FILEBUFFERS=1", "10"},
                  {"FILEBUFFERS", "2"}}},
        // A value not of the option's form changes nothing.
        SendCase{"BadValuesIgnored",
                 {{"CLIP=maybe", "ON"}, {"CLIP", "ON"}, {"TAB=0", "8"}, {"TAB=x", "8"},
                  {"ENDOFRECORD=2,13", "2,13,10"}, {"ENDOFRECORD=1,256", "2,13,10"},
                  {"ENDOFRECORD", "2,13,10"}, {"FILEBUFFERS=-1", "4"},
                  {"FILEBUFFERS=99999999999", "4"}, {"FILEBUFFERS", "4"}}},
        SendCase{"UnknownOptionAnswersNothing",
                 {{"NOSUCHOPTION=1", ""}, {"", ""}, {"CLIPPER=OFF", ""}, {"CLIP", "ON"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One OPEN mode with the answers expected right after it; fileBuffers counts units of 512 bytes.
struct OpenSetupCase {
  const char* name;
  int32_t mode;
  const char* fileBuffers;
  const char* quickScan;
};

class OpenSetupTest : public test_support::LogTest,
                      public ::testing::WithParamInterface<OpenSetupCase> {};

TEST_P(OpenSetupTest, BufferAndQuickScanFollowTheSharing) {
  const OpenSetupCase& c = GetParam();
  // A record of 100 bytes, so that the sharing decides the buffer.
  filesvc::FieldDeclaration txt;
  txt.type = filesvc::TypeNumber(filesvc::DataType::STRING);
  // Twice 100 is 200 bytes, below both 512 and 1024, so the answer is 1 or 2 units.
  txt.length = 100;
  txt.label = "TXT";
  auto& small = MakeFile({txt}, 100);
  Create(small.file());
  Open(small.file(), c.mode);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Send(small.file(), "FILEBUFFERS"), c.fileBuffers);
  EXPECT_EQ(Send(small.file(), "QUICKSCAN"), c.quickScan);
}

// The modes differ only in the high hex digit, which carries the sharing: 1, 2 and 3 deny
// something and give buffered reading, while 4 and 0 get the same small buffer without it.
INSTANTIATE_TEST_SUITE_P(
    Sharing, OpenSetupTest,
    ::testing::Values(OpenSetupCase{"DenyNone", 0x42, "1", "OFF"},
                      OpenSetupCase{"NoSharingBits", 0x02, "1", "OFF"},
                      OpenSetupCase{"DenyAll", 0x12, "2", "ON"},
                      OpenSetupCase{"DenyWrite", 0x22, "2", "ON"},
                      OpenSetupCase{"DenyRead", 0x32, "2", "ON"}),
    [](const auto& info) { return std::string(info.param.name); });

// The SEND must come before the Open here: OPEN sets the buffer and QUICKSCAN anew but has to
// leave CLIP as it was.
TEST_F(TextOptionsTest, SendWorksOnAClosedFileAndLastsIntoTheOpen) {
  EXPECT_EQ(Send(log(), "CLIP=OFF"), "ON");
  EXPECT_EQ(ErrorCode(), 0);
  Create(log());
  Open(log(), kReadWriteDenyAll);
  EXPECT_EQ(Send(log(), "CLIP"), "OFF");
  SetText("x");
  Add(log());
  Close(log());
  // With CLIP off, the blanks after x are written too: the whole 1024-byte record, then CR LF.
  EXPECT_EQ(LogContents().size(), 1024u + 2u);
}

TEST_F(TextOptionsTest, DriverStringAppliesAtEveryOpen) {
  // LOGFILE is no option of this driver and must be passed over without stopping the options after
  // it.
  auto& file = Keep(test_support::LogVariant(filesvc::kFileCreate, filesvc::kErrorLogFileName,
                                             "/ENDOFRECORD=1,10/LOGFILE/CTRLZISEOF=OFF"));
  // With CTRLZISEOF=OFF this byte is ordinary data, so the first line goes after it and it stays
  // at the front of the result.
  WriteLog("\x1A");
  Open(file.file(), kReadWriteDenyWrite);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Send(file.file(), "ENDOFRECORD"), "1,10");
  test_support::FillRecord(file.record(), "one");
  Add(file.file());
  // A change made by SEND lasts until the next OPEN applies the string again.
  Send(file.file(), "ENDOFRECORD=2,13,10");
  test_support::FillRecord(file.record(), "two");
  Add(file.file());
  Close(file.file());
  Open(file.file(), kReadWriteDenyWrite);
  test_support::FillRecord(file.record(), "three");
  Add(file.file());
  EXPECT_EQ(ErrorCode(), 0);
  Close(file.file());
  // The first line ends in LF from the driver string, the second in CR LF from the SEND, and the
  // third in LF again because the second OPEN applied the string.
  EXPECT_EQ(LogContents(), "\x1Aone\ntwo\r\nthree\n");
}

}  // namespace
}  // namespace kv::textdriver
