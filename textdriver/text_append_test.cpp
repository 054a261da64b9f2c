// ADD on a text file: what one record becomes on disk.

#include <sys/resource.h>

#include <csignal>
#include <string>

#include "filesvc/declarations/declarations.h"
#include "filesvc/errors/error_codes.h"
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
using test_support::kReadOnlyDenyNone;
using test_support::kReadWriteDenyAll;
using test_support::kReadWriteDenyNone;
using test_support::kWriteOnlyDenyNone;

class TextAppendTest : public test_support::LogTest {};

TEST_F(TextAppendTest, LogLineIsTheTextWithoutItsBlanksAndAnEndOfLine) {
  Create(log());
  ASSERT_EQ(ErrorCode(), 0);
  const std::string line =
      "31/01/2024@12:00:05 --> Adding this record creates a duplicate entry for the key: by State";
  EXPECT_EQ(AppendAsReporter(log(), line, decl_->record()), 0);
  EXPECT_EQ(AppendAsReporter(log(), "second", decl_->record()), 0);
  EXPECT_EQ(LogContents(), line + "\r\nsecond\r\n");
}

TEST_F(TextAppendTest, AbcFollowedByBlanksWritesFiveBytes) {
  Create(log());
  Open(log(), kReadWriteDenyNone);
  SetText("abc");
  Add(log());
  EXPECT_EQ(ErrorCode(), 0);
  Close(log());
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(LogContents(), "abc\r\n");
}

struct FormatCase {
  const char* name;
  const char* option;  // sent before the ADD ("" for none)
  std::string text;    // the start of the record; blanks follow
  std::string expected;
};

class TextFormatTest : public test_support::LogTest,
                       public ::testing::WithParamInterface<FormatCase> {};

TEST_P(TextFormatTest, RecordBecomesLine) {
  const FormatCase& c = GetParam();
  Create(log());
  Open(log(), kReadWriteDenyAll);
  if (*c.option != '\0') Send(log(), c.option);
  SetText(c.text);
  Add(log());
  EXPECT_EQ(ErrorCode(), 0);
  Close(log());
  EXPECT_EQ(LogContents(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TextFormatTest,
    ::testing::Values(
        FormatCase{"AllBlank", "", "", "\r\n"},
        FormatCase{"InnerBlanksKept", "", "a  b", "a  b\r\n"},
        FormatCase{"LeadingBlanksKept", "", "  x", "  x\r\n"},
        FormatCase{"NoClipWritesWholeRecord", "CLIP=OFF", "abc",
                   "abc" + std::string(1021, ' ') + "\r\n"},
        FormatCase{"LineFeedOnly", "ENDOFRECORD=1,10", "abc", "abc\n"},
        FormatCase{"NoEndOfRecord", "ENDOFRECORD=0", "abc", "abc"},
        FormatCase{"ThreeEndBytes", "ENDOFRECORD=3,13,13,10", "abc", "abc\r\r\n"},
        FormatCase{"AnsiStaysAnsi", "", "caf\xE9", "caf\xE9\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextAppendTest, OemFileWritesAConvertedCopy) {
  auto& oem = Keep(test_support::LogVariant(filesvc::kFileCreate | filesvc::kFileOem,
                                            filesvc::kErrorLogFileName, ""));
  Create(oem.file());
  Open(oem.file(), kReadWriteDenyNone);
  test_support::FillRecord(oem.record(), "caf\xE9");
  Add(oem.file());
  EXPECT_EQ(ErrorCode(), 0);
  Close(oem.file());
  // e acute is 0xE9 in the program's character set and 0x82 in the OEM one.
  EXPECT_EQ(LogContents(), "caf\x82\r\n");
  // The record buffer keeps the program's character set.
  EXPECT_EQ(oem.record()[3], 0xE9);
}

struct CtrlZCase {
  const char* name;
  std::string before;
  const char* option;  // sent before the ADD ("" for none)
  std::string text;
  std::string after;
};

class CtrlZTest : public test_support::LogTest, public ::testing::WithParamInterface<CtrlZCase> {};

TEST_P(CtrlZTest, FirstLineAfterOpen) {
  const CtrlZCase& c = GetParam();
  WriteLog(c.before);
  Open(log(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  if (*c.option != '\0') Send(log(), c.option);
  SetText(c.text);
  Add(log());
  EXPECT_EQ(ErrorCode(), 0);
  Close(log());
  EXPECT_EQ(LogContents(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    EndMark, CtrlZTest,
    ::testing::Values(
        CtrlZCase{"OverwrittenAtEnd", "old\r\n\x1A", "", "new", "old\r\nnew\r\n"},
        CtrlZCase{"OnlyByte", "\x1A", "", "new", "new\r\n"},
        CtrlZCase{"KeptInTheMiddle", "a\x1A\r\n", "", "new", "a\x1A\r\nnew\r\n"},
        CtrlZCase{"KeptWhenOptionOff", "old\r\n\x1A", "CTRLZISEOF=OFF", "new",
                  "old\r\n\x1Anew\r\n"},
        CtrlZCase{"ShortLineWithoutEndBytes", "old\r\n\x1A", "ENDOFRECORD=0", "n", "old\r\nn"},
        CtrlZCase{"EmptyLineStillReplacesIt", "old\r\n\x1A", "ENDOFRECORD=0", "", "old\r\n"},
        CtrlZCase{"EmptyFile", "", "", "new", "new\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextAppendTest, OnlyTheFirstLineOfAnOpenGoesOverCtrlZ) {
  WriteLog("old\r\n\x1A");
  Open(log(), kReadWriteDenyAll);
  SetText("one");
  Add(log());
  // The record itself ends in Ctrl-Z: with no end-of-record bytes the file
  // ends in one again, and the next line of the same open must not cover it.
  Send(log(), "ENDOFRECORD=0");
  SetText("two\x1A");
  Add(log());
  SetText("three");
  Add(log());
  EXPECT_EQ(ErrorCode(), 0);
  Close(log());
  EXPECT_EQ(LogContents(), "old\r\none\r\ntwo\x1Athree");
}

// The first line of the instance, not of each open, goes over a final
// Ctrl-Z: a line of the instance that ends in Ctrl-Z stays whole when the log
// is closed and opened again.
TEST_F(TextAppendTest, OnlyTheFirstLineOfTheInstanceGoesOverCtrlZ) {
  WriteLog("old\r\n\x1A");
  Open(log(), kReadWriteDenyNone);
  Send(log(), "ENDOFRECORD=0");
  SetText("one\x1A");
  Add(log());
  Close(log());
  Open(log(), kReadWriteDenyNone);
  Send(log(), "ENDOFRECORD=0");
  SetText("two");
  Add(log());
  EXPECT_EQ(ErrorCode(), 0);
  Close(log());
  EXPECT_EQ(LogContents(), "old\r\none\x1Atwo");
}

TEST_F(TextAppendTest, WriteOnlyFileAppendsAfterCtrlZItCannotRead) {
  WriteLog("old\x1A");
  Open(log(), kWriteOnlyDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  SetText("new");
  Add(log());
  EXPECT_EQ(ErrorCode(), 0);
  Close(log());
  EXPECT_EQ(LogContents(), "old\x1Anew\r\n");
}

TEST_F(TextAppendTest, ReadOnlyLogRefusesAddAndIsUnchanged) {
  WriteLog("kept\r\n");
  Open(log(), kReadOnlyDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  SetText("abc");
  Add(log());
  EXPECT_EQ(ErrorCode(), filesvc::kAccessDenied);
  EXPECT_EQ(filesvc::ErrorFile(), &log());
  Close(log());
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(LogContents(), "kept\r\n");
}

TEST_F(TextAppendTest, AddOnClosedLogIsFileNotOpen) {
  WriteLog("kept\r\n");
  SetText("abc");
  Add(log());
  EXPECT_EQ(ErrorCode(), filesvc::kFileNotOpen);
  EXPECT_EQ(LogContents(), "kept\r\n");
}

// A write that the file system cuts short (here: the file size limit) fails
// with 5 and leaves no part of the line behind; a Ctrl-Z that was being
// overwritten is back in place. Runs in a child, which alone gets the limit.
struct FailedWriteCase {
  const char* name;
  std::string before;
};

class FailedWriteTest : public test_support::LogTest,
                        public ::testing::WithParamInterface<FailedWriteCase> {};

TEST_P(FailedWriteTest, PartialLineIsRemoved) {
  const FailedWriteCase& c = GetParam();
  WriteLog(c.before);
  const std::string report = platform::test_support::RunInChild([&]() -> std::string {
    std::signal(SIGXFSZ, SIG_IGN);
    // Room for three more bytes than the file has: the line does not fit.
    const rlim_t limit = c.before.size() + 3;
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) return "setrlimit failed";
    Open(log(), kReadWriteDenyNone);
    if (ErrorCode() != 0) return "open: " + std::to_string(ErrorCode());
    SetText("a line too long for the limit");
    Add(log());
    const int32_t added = ErrorCode();
    Close(log());
    if (added != filesvc::kAccessDenied) return "add gave " + std::to_string(added);
    return "";
  });
  EXPECT_EQ(report, "");
  EXPECT_EQ(LogContents(), c.before);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FailedWriteTest,
    ::testing::Values(FailedWriteCase{"PlainEnd", "old\r\n"},
                      FailedWriteCase{"CtrlZEnd", "old\r\n\x1A"},
                      FailedWriteCase{"EmptyFile", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::textdriver
