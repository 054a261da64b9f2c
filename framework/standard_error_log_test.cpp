/*
 * Runs the log against the text-line driver and checks both the returned codes and the bytes found
 * on disk. The cases cover the counted opens, the forced close, a failed open and a file that
 * already exists. The log's name is relative, so these tests depend on the fixture having changed
 * to its scratch directory first.
 */
#include "framework/standard_error_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "framework/reporter_test_fixture.h"

namespace kv::framework {
namespace {

using StandardErrorLogTest = test_support::ReporterTest;

TEST_F(StandardErrorLogTest, TheFirstOpenCreatesTheFileAndEachAppendIsOneLine) {
  StandardErrorLog log(textdriver::AsciiDriverEntry);
  // Constructing the log creates nothing on disk; "<missing>" is what the fixture's reader gives
  // for an absent file.
  ASSERT_EQ(LogContents(), "<missing>");
  EXPECT_EQ(log.Open(false), kLogOk);
  EXPECT_EQ(LogContents(), "");
  EXPECT_EQ(log.Append("first line   "), kLogOk);
  // The record holds 1024 characters, so 76 of these 1100 are dropped. Blanks at the end of a
  // line, given or padded, do not show up in the file.
  EXPECT_EQ(log.Append(std::string(1100, 'x')), kLogOk);
  EXPECT_EQ(log.Close(false), kLogOk);
  EXPECT_EQ(log.usage(), 0);
  EXPECT_EQ(LogContents(), "first line\r\n" + std::string(1024, 'x') + "\r\n");

  EXPECT_EQ(log.Open(false), kLogOk);
  EXPECT_EQ(log.Append("second"), kLogOk);
  EXPECT_EQ(log.Close(false), kLogOk);
  EXPECT_EQ(LogContents(), "first line\r\n" + std::string(1024, 'x') + "\r\nsecond\r\n");
}

TEST_F(StandardErrorLogTest, OpenRequestsAreCountedAndTheLastCloseClosesTheFile) {
  StandardErrorLog log(textdriver::AsciiDriverEntry);
  EXPECT_EQ(log.Open(false), kLogOk);
  EXPECT_EQ(log.Open(false), kLogOk);
  EXPECT_EQ(log.usage(), 2);
  EXPECT_EQ(log.Close(false), kLogOk);
  EXPECT_EQ(log.usage(), 1);
  EXPECT_EQ(log.Append("still open"), kLogOk);
  EXPECT_EQ(log.Close(false), kLogOk);
  EXPECT_EQ(log.usage(), 0);
  // At a count of 0 the append returns before it touches the record, so the file keeps its single
  // line.
  EXPECT_EQ(log.Append("closed"), kLogFailed);
  EXPECT_EQ(LogContents(), "still open\r\n");
}

TEST_F(StandardErrorLogTest, AForcedCloseEndsEveryOpenRequest) {
  StandardErrorLog log(textdriver::AsciiDriverEntry);
  ASSERT_EQ(log.Open(false), kLogOk);
  ASSERT_EQ(log.Open(false), kLogOk);
  ASSERT_EQ(log.Open(false), kLogOk);
  // The count drops from 3 straight to 0, which is why the next unforced open really opens the
  // file again.
  EXPECT_EQ(log.Close(true), kLogOk);
  EXPECT_EQ(log.usage(), 0);
  EXPECT_EQ(log.Open(false), kLogOk);
  EXPECT_EQ(log.Append("reopened"), kLogOk);
  EXPECT_EQ(log.Close(false), kLogOk);
  EXPECT_EQ(LogContents(), "reopened\r\n");
}

TEST_F(StandardErrorLogTest, AFailedOpenLeavesTheLogReadyForTheNextMessage) {
  StandardErrorLog log(textdriver::AsciiDriverEntry);
  // A directory with the log's name makes the open fail.
  ASSERT_EQ(mkdir("QVLError.Log", 0755), 0);
  EXPECT_EQ(log.Open(false), kLogFailed);
  EXPECT_EQ(log.Append("lost"), kLogFailed);
  // With the count still 0, this close skips the driver and leaves the count alone. A count of -1
  // would make the next open skip opening the file.
  EXPECT_EQ(log.Close(false), kLogOk);
  EXPECT_EQ(log.usage(), 0);
  ASSERT_EQ(rmdir("QVLError.Log"), 0);
  EXPECT_EQ(log.Open(false), kLogOk);
  EXPECT_EQ(log.Append("kept"), kLogOk);
  EXPECT_EQ(log.Close(false), kLogOk);
  EXPECT_EQ(LogContents(), "kept\r\n");
}

TEST_F(StandardErrorLogTest, AnExistingLogIsAppendedTo) {
  ASSERT_TRUE(test_support::WriteWholeFile("QVLError.Log", "old\r\n"));
  StandardErrorLog log(textdriver::AsciiDriverEntry);
  ASSERT_EQ(log.Open(false), kLogOk);
  ASSERT_EQ(log.Append("new"), kLogOk);
  ASSERT_EQ(log.Close(false), kLogOk);
  EXPECT_EQ(LogContents(), "old\r\nnew\r\n");
}

}  // namespace
}  // namespace kv::framework
