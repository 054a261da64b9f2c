/*
 * Runs file operations against a recording driver and compares the trace file they leave with the
 * expected lines. The fixture gives each test a scratch directory and a states declaration;
 * TraceWith points its driver string at the trace file and must run before the first operation,
 * which builds the instance from that string. The tests then read the file back and check the
 * shape of lines, error texts, details, password masking, properties and sharing.
 */
#include "filesvc/driver/driver_trace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/declarations/file_name_completion.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/testing/recording_driver_test.h"
#include "platform/test_fixtures.h"

namespace kv::filesvc {
namespace {

using testing::RecordingDriver;

// A file that does not exist gives no lines, which lets the tests use an empty result as proof
// that nothing was written.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool AnyContains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

bool AllOf(std::string_view text, bool (*test)(char)) {
  // Empty text fails, so a missing number in a line is not taken for a valid one.
  if (text.empty()) return false;
  for (char c : text) {
    if (!test(c)) return false;
  }
  return true;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Lower-case digits are refused because the trace writes hexadecimal in capitals.
bool IsHex(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

// "1A2B(345) hh:mm:ss.mmm " + operation "(" name ":" hex ")  Time Taken:n.nn secs"
bool HasLineShape(const std::string& line, const std::string& operation) {
  // The first "(" ends the process number and the first ") " ends the thread number; the
  // parentheses of the operation come later in the line.
  const size_t open = line.find('(');
  const size_t close = line.find(") ");
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  if (!AllOf(std::string_view(line).substr(0, open), IsHex)) return false;
  if (!AllOf(std::string_view(line).substr(open + 1, close - open - 1), IsDigit)) return false;
  // Twelve characters of hh:mm:ss.mmm and the blank after them.
  const std::string_view time = std::string_view(line).substr(close + 2, 13);
  if (time.size() != 13 || time[2] != ':' || time[5] != ':' || time[8] != '.' || time[12] != ' ') {
    return false;
  }
  // Two characters for ") " and thirteen for the time.
  const std::string_view rest = std::string_view(line).substr(close + 15);
  if (rest.substr(0, operation.size()) != operation) return false;
  // Two blanks appear here only when there is no outcome text, so the shape fits successful
  // operations alone.
  const size_t end = rest.find(")  Time Taken:");
  if (end == std::string::npos) return false;
  if (!AllOf(rest.substr(operation.size(), end - operation.size()), IsHex)) return false;
  // The text just found is 14 characters long.
  const std::string_view elapsed = rest.substr(end + 14);
  const size_t dot = elapsed.find('.');
  // For "1.50 secs" the part after the dot is "50 secs", which is seven characters.
  return dot != std::string::npos && AllOf(elapsed.substr(0, dot), IsDigit) &&
         elapsed.substr(dot + 1) .size() == 7 && AllOf(elapsed.substr(dot + 1, 2), IsDigit) &&
         elapsed.substr(dot + 3) == " secs";
}

class DriverTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    // The recording driver and the error state outlive a single test, so both are cleared to keep
    // an earlier test's failure out of this one.
    RecordingDriver::Instance().Reset();
    ClearError();
    trace_ = dir_.path() + "/trace.log";
    states_ = testing::MakeTestStates("TRSTATES", kFileCreate);
  }
  void TearDown() override { Destroy(file(), 0); }

  FileDeclaration& file() { return states_->file(); }

  // Points the declaration's driver string at the trace file.
  void TraceWith(const std::string& prefix, const std::string& suffix = "") {
    // The declaration stores only a pointer and a length, so the text is kept in a member. LOGFILE
    // goes last because its value runs to the bracket or the end of the string; other options
    // therefore belong in `prefix`.
    driverString_ = prefix + "/LOGFILE=" + trace_ + suffix;
    file().driverString = driverString_.c_str();
    file().driverStringLength = static_cast<int32_t>(driverString_.size());
  }

  void AddState(const char* code) {
    // The state code is the two-character string at the start of the record.
    std::memcpy(file().recordBuffer, code, 2);
    ASSERT_EQ(Add(file()), 0);
  }

  platform::test_support::ScratchDir dir_;
  std::string trace_;
  std::string driverString_;
  // Declared after driverString_ and so destroyed before it, which keeps the text alive as long as
  // the declaration points to it.
  std::unique_ptr<OwnedDeclaration> states_;
};

TEST_F(DriverTraceTest, LogFileGetsOneLinePerOperation) {
  TraceWith("");
  ASSERT_EQ(Create(file()), 0);
  ASSERT_EQ(Open(file(), 0x42), 0);
  AddState("AK");
  ASSERT_EQ(Close(file()), 0);
  const std::vector<std::string> lines = ReadLines(trace_);
  // One line for each of the four calls; details are off, so nothing else is added.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(HasLineShape(lines[0], "CREATE(TRSTATES:")) << lines[0];
  EXPECT_NE(lines[1].find(" OPEN(TRSTATES:"), std::string::npos);
  EXPECT_NE(lines[2].find(" ADD(TRSTATES:"), std::string::npos);
  EXPECT_NE(lines[3].find(" CLOSE(TRSTATES:"), std::string::npos);
}

TEST_F(DriverTraceTest, WithoutLogFileNothingIsWritten) {
  ASSERT_EQ(Create(file()), 0);
  ASSERT_EQ(Open(file(), 0x42), 0);
  EXPECT_TRUE(ReadLines(trace_).empty());
  EXPECT_FALSE(file().driverInstance->trace.on);
  // The default name is set even though no file was opened.
  EXPECT_EQ(file().driverInstance->trace.traceFileName, "RECORDING.LOG");
}

TEST_F(DriverTraceTest, AFailedKeyOperationNamesTheKeyAndTheError) {
  TraceWith("");
  ASSERT_EQ(Create(file()), 0);
  ASSERT_EQ(Open(file(), 0x42), 0);
  // Makes the next GETfilekey fail, so the line must carry both the key and the error.
  RecordingDriver::Instance().FailNext(kOpGETfilekey, kRecordNotFound);
  EXPECT_EQ(GetFileKey(file(), *states_->key(0)), kRecordNotFound);
  const std::vector<std::string> lines = ReadLines(trace_);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(" GETfilekey(TRSTATES:"), std::string::npos);
  // The ordinary error text brings its own trailing blank, hence two blanks before "Time Taken:".
  EXPECT_NE(lines.back().find(",STA:STATEKEY[0]) Error: Record Not Found  Time Taken:"),
            std::string::npos)
      << lines.back();
  // Writing the line must leave the error code as the operation set it.
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
}

TEST_F(DriverTraceTest, AFileSystemErrorShowsTheFileErrorMessage) {
  TraceWith("");
  ASSERT_EQ(Create(file()), 0);
  ASSERT_EQ(Open(file(), 0x42), 0);
  ASSERT_EQ(SetFile(file()), 0);
  // The forced failure supplies only the code, so the message the trace will look up is set
  // beforehand.
  SetFileError("7", "Possible data corruption in file");
  RecordingDriver::Instance().FailNext(kOpNEXT, kFileSystemError);
  Next(file());
  // A single blank here, as the file error message is written without one of its own.
  EXPECT_NE(ReadLines(trace_).back().find(") Possible data corruption in file Time Taken:"),
            std::string::npos);
}

TEST_F(DriverTraceTest, ElapsedTimeIsSecondsAndHundredths) {
  EXPECT_EQ(TraceElapsed(150), "1.50 secs");
  EXPECT_EQ(TraceElapsed(5), "0.05 secs");
  EXPECT_EQ(TraceElapsed(12345), "123.45 secs");
}

TEST_F(DriverTraceTest, TheOpeningTextIsWrittenFirst) {
  TraceWith("", "[run started]");
  ASSERT_EQ(Create(file()), 0);
  const std::vector<std::string> lines = ReadLines(trace_);
  // The bracketed text is written while the settings are made, before CREATE gets its line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "run started");
  EXPECT_EQ(file().driverInstance->trace.traceFileName, trace_);
}

TEST_F(DriverTraceTest, DetailsShowTheDeclarationOnceAndTheValuesButNeverTheOwner) {
  // Without a value the option both permits details for an encrypted file and switches them on.
  TraceWith("/ALLOWDETAILS");
  file().owner = "secret";
  file().ownerLength = 6;
  file().attributes |= kFileEncrypt;
  ASSERT_EQ(Create(file()), 0);
  ASSERT_EQ(Open(file(), 0x42), 0);
  AddState("AK");
  const std::vector<std::string> lines = ReadLines(trace_);
  EXPECT_FALSE(AnyContains(lines, "secret"));
  ASSERT_FALSE(lines.empty());
  // rfind with position 0 looks only at the start of the line, so the result 0 means "begins
  // with".
  EXPECT_EQ(lines[0].rfind("FILE,DRIVER('RECORDING','/ALLOWDETAILS/LOGFILE=", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(",OWNER(******),NAME('TRSTATES'),CREATE,ENCRYPT"), std::string::npos);
  EXPECT_TRUE(AnyContains(lines, "STA:STATEKEY KEY(+STA:STATE),OPT,NOCASE"));
  EXPECT_TRUE(AnyContains(lines, "  STA:STATE STRING(2)"));
  EXPECT_TRUE(AnyContains(lines, "  STA:STATE = 'AK'"));
  int declarations = 0;
  // The comparison adds 1 for each line that begins a declaration; three operations must still
  // give just one.
  for (const std::string& line : lines) declarations += line.rfind("FILE,DRIVER(", 0) == 0;
  EXPECT_EQ(declarations, 1);
}

TEST_F(DriverTraceTest, PasswordsInTheDriverStringAreNeverWritten) {
  // One password in keyword form and one inside a URI, since a separate pattern masks each.
  for (const char* connect : {"/CONNECT=host=db password=hunter2 user=ann",
                              "/CONNECT=postgresql://ann:hunter2@db/x"}) {
    TraceWith(std::string("/ALLOWDETAILS") + connect);
    file().attributes |= kFileEncrypt;
    ASSERT_EQ(Create(file()), 0);
    const std::vector<std::string> lines = ReadLines(trace_);
    ASSERT_FALSE(lines.empty());
    EXPECT_FALSE(AnyContains(lines, "hunter2")) << lines[0];
    EXPECT_TRUE(AnyContains(lines, "******")) << lines[0];
    Destroy(file(), 0);
    // Removing the file lets the second pass see only its own lines.
    std::remove(trace_.c_str());
  }
}

TEST_F(DriverTraceTest, AnEncryptedFileShowsNoDetailsUnlessAllowed) {
  TraceWith("");
  file().attributes |= kFileEncrypt;
  ASSERT_EQ(Create(file()), 0);
  // Turns the details switch on without giving the permission that ALLOWDETAILS would.
  ASSERT_EQ(SetProperty(file(), "29481", "1"), 0);
  ASSERT_EQ(Open(file(), 0x42), 0);
  AddState("AK");
  const std::vector<std::string> lines = ReadLines(trace_);
  EXPECT_FALSE(AnyContains(lines, "FILE,DRIVER("));
  EXPECT_FALSE(AnyContains(lines, "'AK'"));
  // CREATE, SET_PROPERTY, OPEN and ADD.
  EXPECT_EQ(lines.size(), 4u);
}

TEST_F(DriverTraceTest, PropertiesStartAndStopTracing) {
  ASSERT_EQ(SetProperty(file(), "29443", trace_), 0);
  EXPECT_EQ(GetProperty(file(), "29443"), trace_);
  ASSERT_EQ(SetProperty(file(), "29442", "a line of my own"), 0);
  ASSERT_EQ(Create(file()), 0);
  ASSERT_EQ(SetProperty(file(), "29443", ""), 0);
  ASSERT_EQ(Open(file(), 0x42), 0);
  const std::vector<std::string> lines = ReadLines(trace_);
  // The assignment that starts tracing is traced itself; the one that stops
  // it is not.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find(" SET_PROPERTY(TRSTATES:"), std::string::npos);
  EXPECT_NE(lines[1].find(" GET_PROPERTY(TRSTATES:"), std::string::npos);
  // The text is written while the assignment runs, so it stands ahead of that assignment's own
  // SET_PROPERTY line.
  EXPECT_EQ(lines[2], "a line of my own");
  EXPECT_NE(lines[3].find(" SET_PROPERTY(TRSTATES:"), std::string::npos);
  EXPECT_NE(lines[4].find(" CREATE(TRSTATES:"), std::string::npos);
  // With tracing stopped the answer is empty, not the last file name.
  EXPECT_EQ(GetProperty(file(), "29443"), "");
}

TEST_F(DriverTraceTest, DebugSendsTheLinesToStandardError) {
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(SetProperty(file(), "29443", "DEBUG:"), 0);
  Name(file());
  const std::string output = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find(" NAME(TRSTATES:"), std::string::npos) << output;
}

TEST_F(DriverTraceTest, AFileLeftOutOfTracingWritesNothing) {
  TraceWith("");
  // Set before the first operation; the driver string still names a trace file, so the flag alone
  // must keep it empty.
  file().runtimeFlags = kFileNotTraced;
  ASSERT_EQ(Create(file()), 0);
  EXPECT_TRUE(ReadLines(trace_).empty());
}

TEST_F(DriverTraceTest, EveryFailedLockAttemptIsTraced) {
  TraceWith("");
  ASSERT_EQ(Create(file()), 0);
  ASSERT_EQ(Open(file(), 0x42), 0);
  std::string path;
  ASSERT_EQ(CompleteFileName("TRSTATES", "REC", &path), 0);
  // One attempt fails and the next succeeds, so the lock call itself returns 0.
  RecordingDriver::Instance().SetForeignLockTries(path, 1);
  EXPECT_EQ(LockSeconds(file(), 5), 0);
  const std::vector<std::string> lines = ReadLines(trace_);
  ASSERT_GE(lines.size(), 2u);
  // The failed attempt is written as bare text, just ahead of the line for the whole operation.
  EXPECT_EQ(lines[lines.size() - 2], "Locking failed with error 32");
  EXPECT_NE(lines.back().find(" LOCKfilesec(TRSTATES:"), std::string::npos);
}

TEST_F(DriverTraceTest, InstancesShareOneTraceFile) {
  TraceWith("");
  std::unique_ptr<OwnedDeclaration> other = testing::MakeTestStates("TRSTATES", kFileCreate);
  other->file().driverString = file().driverString;
  other->file().driverStringLength = file().driverStringLength;
  Name(file());
  Name(other->file());
  // Two instances naming the same path hold the same TraceFile object, and the lines of both reach
  // one file.
  EXPECT_EQ(file().driverInstance->trace.file, other->file().driverInstance->trace.file);
  EXPECT_EQ(ReadLines(trace_).size(), 2u);
  // TearDown destroys only the fixture's own declaration.
  Destroy(other->file(), 0);
}

}  // namespace
}  // namespace kv::filesvc
