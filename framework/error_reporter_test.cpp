/*
 * Exercises the reporter from raised identifier to visible result. RunScripted feeds answers to
 * the window backend and returns a transcript, whose message_box and halt entries tell what was
 * shown; the log contents and the history snapshot cover the other outputs. The fixture's reporter
 * starts with the default table loaded, while one test builds a bare reporter to pin down the
 * state before Init. Tests of messages that end the program run them in a child process and read
 * the transcript afterwards in the parent.
 */
#include "framework/error_reporter.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filesvc/errors/error_state.h"
#include "framework/message_presentation.h"
#include "framework/reporter_test_fixture.h"
#include "platform/clock.h"
#include "platform/pictures.h"

namespace kv::framework {
namespace {

using test_support::EntriesOf;
using test_support::JsonObject;
using test_support::NumberOf;
using test_support::ReporterTest;
using test_support::TextOf;
using test_support::TextsOf;

using ErrorReporterTest = ReporterTest;

TEST_F(ErrorReporterTest, RaisingDuplicateKeyShowsItsEntryWithTheKeyName) {
  uint8_t result = 0;
  const auto t = RunScripted("answer Ok \"Duplicate Key Error\"\n", [&] {
    // Fills the placeholder at the end of entry 15's message, which is why the expected text
    // closes with "by State".
    reporter().PutMessageText("by State");
    result = reporter().Raise(15);
  });
  EXPECT_EQ(result, kLevelNotify);
  const auto boxes = EntriesOf(t, "message_box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(TextOf(boxes[0], "caption"), "Duplicate Key Error");
  EXPECT_EQ(TextOf(boxes[0], "text"),
            "Adding this record creates a duplicate entry for the key: by State");
  EXPECT_EQ(TextOf(boxes[0], "icon"), "information");
  EXPECT_EQ(TextsOf(boxes[0], "buttons"), std::vector<std::string>{"Ok"});
  // Tells a scripted answer from a default one; with a single Ok button the result alone could
  // not.
  EXPECT_EQ(TextOf(boxes[0], "answered_by"), "script");
  EXPECT_TRUE(EntriesOf(t, "script_error").empty());
}

TEST_F(ErrorReporterTest, EachLevelShowsItsBoxAndAnswersItsResult) {
  struct Case {
    uint16_t id;
    const char* script;
    uint8_t result;
    size_t boxes;
    const char* icon;
    std::vector<std::string> buttons;
  };
  // An empty script leaves the box to its default button. For 1004 that is Yes, hence 0, while a
  // scripted No gives 4. The last two rows expect no box: 1000 is Benign and 999 has no entry.
  const Case cases[] = {
      {3, "answer Yes\n", 0, 1, "exclamation", {"Yes", "No"}},
      {3, "answer No\n", kLevelCancel, 1, "exclamation", {"Yes", "No"}},
      {1004, "answer No\n", kLevelCancel, 1, "exclamation", {"Yes", "No"}},
      {1004, "", 0, 1, "exclamation", {"Yes", "No"}},
      {25, "", kLevelNotify, 1, "information", {"Ok"}},
      {1000, "", 0, 0, "", {}},
      {999, "", 0, 0, "", {}},
  };
  reporter().AddEntry(1000, kLevelBenign, "Quiet", "never shown");
  reporter().AddEntry(1004, kLevelCancel, "Cancel?", "Stop now?");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.script);
    // 99 is not a level result, so a Raise that did not run cannot pass for a success.
    uint8_t result = 99;
    const auto t = RunScripted(c.script, [&] { result = reporter().Raise(c.id); });
    EXPECT_EQ(result, c.result);
    const auto boxes = EntriesOf(t, "message_box");
    // Must be an ASSERT, because the checks below index boxes[0].
    ASSERT_EQ(boxes.size(), c.boxes);
    if (c.boxes == 1) {
      EXPECT_EQ(TextOf(boxes[0], "icon"), c.icon);
      EXPECT_EQ(TextsOf(boxes[0], "buttons"), c.buttons);
    }
  }
}

TEST_F(ErrorReporterTest, AnAddedEntryOverridesTheDefaultUntilItIsRemoved) {
  // The table refers to title and message without copying them, so the texts get static storage
  // and outlive the entry.
  static const char kTitle[] = "Key Clash";
  static const char kMessage[] = "Clash on %Message";
  std::vector<uint8_t> results;
  const auto t = RunScripted("", [&] {
    reporter().PutMessageText("by State");
    // The three dispatches walk down the table: the added entry answers 5, the default one beneath
    // it 5, and once both are removed the identifier is unknown and answers 0.
    reporter().AddEntry(15, kLevelNotify, kTitle, kMessage);
    results.push_back(reporter().Dispatch(15));
    reporter().RemoveEntry(15);
    results.push_back(reporter().Dispatch(15));
    reporter().RemoveEntry(15);
    results.push_back(reporter().Dispatch(15));
    // Nothing is left to remove here; the call must simply have no effect.
    reporter().RemoveEntry(15);
  });
  EXPECT_EQ(results, (std::vector<uint8_t>{5, 5, 0}));
  const auto boxes = EntriesOf(t, "message_box");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(TextOf(boxes[0], "caption"), "Key Clash");
  EXPECT_EQ(TextOf(boxes[0], "text"), "Clash on by State");
  EXPECT_EQ(TextOf(boxes[1], "caption"), "Duplicate Key Error");
  EXPECT_EQ(TextOf(boxes[1], "text"),
            "Adding this record creates a duplicate entry for the key: by State");
  ErrorEntry entry;
  // A marker value: FindEntry answering 5 must not write to the destination.
  entry.id = 77;
  EXPECT_EQ(reporter().FindEntry(15, &entry), 5);
  EXPECT_EQ(entry.id, 77);
  EXPECT_EQ(reporter().FindEntry(16, &entry), 0);
  EXPECT_EQ(entry.title, "Field contents error");
}

TEST_F(ErrorReporterTest, IdentifiersCompareAsUnsignedSixteenBitNumbers) {
  // 0xFFFF has the same bits as -1, but FindEntry takes an unsigned identifier and treats it as an
  // ordinary entry.
  reporter().AddEntry(0xFFFF, kLevelNotify, "Top", "top");
  ErrorEntry entry;
  ASSERT_EQ(reporter().FindEntry(0xFFFF, &entry), 0);
  EXPECT_EQ(entry.title, "Top");
  // -2 stands for 0xFFFE, which has no entry yet, so the category is dropped and the default comes
  // back. The same call works once the entry exists.
  reporter().SetEntryCategory(-2, InternedString("C"));
  EXPECT_EQ(reporter().EntryCategory(-2).view(), "QVL");
  reporter().AddEntry(0xFFFE, kLevelNotify, "Next", "next");
  reporter().SetEntryCategory(-2, InternedString("C"));
  EXPECT_EQ(reporter().EntryCategory(-2).view(), "C");
}

TEST_F(ErrorReporterTest, CategoriesFallBackToTheDefault) {
  EXPECT_EQ(reporter().EntryCategory(15).view(), "QVL");
  EXPECT_EQ(reporter().EntryCategory(999).view(), "QVL");
  reporter().SetEntryCategory(15, InternedString("Keys"));
  EXPECT_EQ(reporter().EntryCategory(15).view(), "Keys");
  reporter().SetEntryCategory(-1, InternedString("APP"));
  EXPECT_EQ(reporter().EntryCategory(-1).view(), "APP");
  // Entry 16 has no category of its own and follows the default from QVL to APP, while 15 keeps
  // the one it was given.
  EXPECT_EQ(reporter().EntryCategory(16).view(), "APP");
  EXPECT_EQ(reporter().EntryCategory(15).view(), "Keys");
  // Without an entry there is nowhere to store the category, so the default is still the answer.
  reporter().SetEntryCategory(999, InternedString("None"));
  EXPECT_EQ(reporter().EntryCategory(999).view(), "APP");
}

TEST_F(ErrorReporterTest, InitTwiceAddsTheDefaultTableOnce) {
  const size_t entries = reporter().EntryCount();
  EXPECT_EQ(entries, 52u);
  // The table is already loaded at this point, so this is the repeated call, and the count must
  // stay at 52.
  reporter().Init(&test_support::TestStatus, textdriver::AsciiDriverEntry);
  StandardErrorLog* const log = reporter().StdErrorLog();
  // Detaching only clears the attached pointer. The reporter still owns the standard log, so the
  // saved pointer can be attached again.
  reporter().AttachLog(nullptr);
  EXPECT_EQ(reporter().EntryCount(), entries);
  EXPECT_EQ(reporter().Log(), nullptr);
  reporter().AttachLog(log);
  EXPECT_EQ(reporter().Log(), log);
  EXPECT_EQ(reporter().EntryCount(), entries);
}

TEST_F(ErrorReporterTest, RaiseCapturesTheRuntimeErrorForTheMessage) {
  // The runtime's error state does not belong to the reporter, so the test clears it before and
  // after use.
  filesvc::ClearError();
  filesvc::SetError(40);
  filesvc::SetFileError("FIELD : 1 : TYPE", "Bad field");
  reporter().PutFileName("STATES      ");
  // Silent mode lets Raise run without a window backend. The loaded entry and the captured error
  // stay in the status, from which ExpandText builds the text again.
  reporter().SetSilent(true);
  EXPECT_EQ(reporter().Raise(4), kLevelNotify);
  EXPECT_EQ(reporter().ExpandText(),
            "An error was experienced during the creation of a record.|File: STATES|Error: "
            "Creates Duplicate Key (40).");
  EXPECT_EQ(reporter().LastErrorCode(0), 40);
  EXPECT_EQ(reporter().LastErrorText(0), "Creates Duplicate Key");
  // The file error code "FIELD : 1 : TYPE" does not begin with a number, so its numeric form is 0
  // even though a digit follows later.
  EXPECT_EQ(reporter().LastErrorCode(1), 0);
  EXPECT_EQ(reporter().LastErrorText(1), "Bad field");
  EXPECT_EQ(reporter().LastErrorCode(2), 0);
  EXPECT_EQ(reporter().LastErrorText(2), "");
  EXPECT_EQ(reporter().CurrentId(), 4);
  EXPECT_EQ(reporter().CurrentTitle(), "Record Insert Error");
  EXPECT_EQ(reporter().CurrentLevel(), kLevelNotify);

  filesvc::SetFileError(" 5", "Access is denied");
  filesvc::SetError(90);
  // Nothing is raised here, so the new error has to be captured by hand; LastErrorCode reads the
  // saved copy, not the live state. The leading blank of " 5" is skipped.
  reporter().CaptureRuntimeError();
  EXPECT_EQ(reporter().LastErrorCode(1), 5);
  filesvc::ClearError();
}

TEST(ErrorReporterWithoutInitTest, HasNoTableAndCapturesNothing) {
  ErrorReporter reporter;
  filesvc::SetError(40);
  // With no status source the capture returns before reading anything, so the 40 set above does
  // not arrive.
  reporter.CaptureRuntimeError();
  EXPECT_EQ(reporter.LastErrorCode(0), 0);
  EXPECT_EQ(reporter.EntryCount(), 0u);
  reporter.SetSilent(true);
  // No table has been added, so 15 is unknown here and counts as Benign, although the default
  // table has it as a Notify entry.
  EXPECT_EQ(reporter.Raise(15), 0);
  filesvc::ClearError();
}

TEST_F(ErrorReporterTest, NamesAreTrimmedAndCutToTheirFields) {
  const std::string longer(300, 'n');
  reporter().PutFileName(longer + "   ");
  reporter().PutKeyName("by State   ");
  reporter().PutMessageText("text   ");
  // A reference to the live status, so the effect of RaiseWithText further down is visible through
  // it.
  const ErrorStatus& status = reporter().Status();
  EXPECT_EQ(status.V.fileName, std::string(kStatusTextWidth, 'n'));
  EXPECT_EQ(status.V.keyName, "by State");
  // PutMessageText keeps trailing blanks; RaiseWithText below removes them.
  EXPECT_EQ(status.V.messageText, "text   ");
  reporter().SetSilent(true);
  reporter().RaiseWithText(15, "by State   ");
  EXPECT_EQ(status.V.messageText, "by State");
}

TEST_F(ErrorReporterTest, PreviousIsTheStoredMessageOfTheEntryReportedBefore) {
  static const char kPrevious[] = "Before: %Previous";
  reporter().AddEntry(2000, kLevelBenign, "P", kPrevious);
  reporter().LoadEntry(15);
  reporter().LoadEntry(2000);
  EXPECT_EQ(reporter().Status().V.prevErrorId, 15);
  // %Message stays as it is, because the earlier entry's stored message is inserted without being
  // expanded itself.
  EXPECT_EQ(reporter().ExpandText(),
            "Before: Adding this record creates a duplicate entry for the key: %Message");
  reporter().LoadEntry(2000);
  reporter().LoadEntry(2000);
  // An identifier without an entry empties the buffer, so its id becomes 0. The next load then
  // saves 0 as the previous identifier, no entry is found for it, and %Previous expands to
  // nothing.
  reporter().LoadEntry(999);
  EXPECT_EQ(reporter().CurrentId(), 0);
  EXPECT_EQ(reporter().CurrentTitle(), "");
  reporter().LoadEntry(2000);
  EXPECT_EQ(reporter().Status().V.prevErrorId, 0);
  EXPECT_EQ(reporter().ExpandText(), "Before: ");
}

TEST_F(ErrorReporterTest, SilentShowsNothingButStillLogsAndRecords) {
  uint8_t user = 99;
  uint32_t asked = 0;
  const auto t = RunScripted("", [&] {
    reporter().SetSilent(true);
    reporter().SetLogErrors(true);
    // A non-zero threshold is enough to record; -1 switches the history on.
    reporter().SetHistoryThreshold(-1);
    // The unseen Yes/No question returns its default, Yes, so the result is 0. AskById likewise
    // answers the default it was given, 4.
    user = reporter().Raise(3);
    asked = reporter().AskById(11, kButtonsYesNo, 4);
  });
  EXPECT_EQ(user, 0);
  EXPECT_EQ(asked, 4u);
  EXPECT_TRUE(EntriesOf(t, "message_box").empty());
  EXPECT_NE(LogContents().find(" --> This record has been added"), std::string::npos);
  // One record, from Raise: AskById adds none.
  ASSERT_EQ(reporter().HistorySnapshot().size(), 1u);
  EXPECT_EQ(reporter().HistorySnapshot()[0].id, 3);
}

TEST_F(ErrorReporterTest, AskByIdAsksAtOnceWithoutLogOrHistory) {
  uint32_t answer = 0;
  const auto t = RunScripted("answer Cancel\n", [&] {
    reporter().SetLogErrors(true);
    reporter().SetHistoryThreshold(-1);
    reporter().SetMsgStyle(3);
    // 70 is 2 + 4 + 64, the bits of Yes, No and Cancel; 64 makes Cancel the default.
    answer = reporter().AskById(38, 70, 64);
  });
  EXPECT_EQ(answer, 64u);
  const auto boxes = EntriesOf(t, "message_box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(TextOf(boxes[0], "caption"), "Save Record");
  EXPECT_EQ(TextOf(boxes[0], "text"), "Do you want to save the changes to this record?");
  EXPECT_EQ(TextOf(boxes[0], "icon"), "exclamation");
  EXPECT_EQ(TextsOf(boxes[0], "buttons"), (std::vector<std::string>{"Yes", "No", "Cancel"}));
  EXPECT_EQ(NumberOf(boxes[0], "default"), 64);
  EXPECT_EQ(NumberOf(boxes[0], "style"), 3);
  // Both outputs were switched on above, so their being empty shows that AskById bypasses
  // Announce.
  EXPECT_TRUE(reporter().HistorySnapshot().empty());
  EXPECT_EQ(LogContents(), "<missing>");
}

// The system clock's seconds, the clock Now() reads.
time_t RealtimeSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

platform::LocalDateTime LocalTimeAt(time_t second) {
  struct tm fields = {};
  localtime_r(&second, &fields);
  // struct tm counts years from 1900 and months from 0, so a tm_year of 100 and a tm_mon of 0
  // become 2000 and 1.
  return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
          fields.tm_min,         fields.tm_sec,     0};
}

TEST_F(ErrorReporterTest, ALoggedMessageIsOneLineOfDateAtTimeArrowAndText) {
  const time_t before = RealtimeSeconds();
  const auto t = RunScripted("", [&] {
    reporter().SetLogErrors(true);
    reporter().PutMessageText("by State");
    reporter().Raise(15);
  });
  const time_t after = RealtimeSeconds();
  const std::string text = "Adding this record creates a duplicate entry for the key: by State";
  const std::string log = LogContents();
  // Any second from the reading before to the one after (a slow machine
  // may take more than one).
  std::vector<std::string> allowed;
  for (time_t second = before; second <= after; ++second) {
    const platform::LocalDateTime when = LocalTimeAt(second);
    // The whole log is compared with this string, so extra lines or a missing line end would fail
    // as well.
    allowed.push_back(*platform::FormatPicture("D17", when) + "@" +
                      *platform::FormatPicture("T8", when) + " --> " + text + "\r\n");
  }
  ASSERT_FALSE(allowed.empty());
  EXPECT_NE(std::find(allowed.begin(), allowed.end(), log), allowed.end()) << log;
  ASSERT_EQ(EntriesOf(t, "message_box").size(), 1u);
  // Announce closes the log after the line, so the count must be back at 0.
  EXPECT_EQ(reporter().StdErrorLog()->usage(), 0);
}

TEST_F(ErrorReporterTest, ALogThatCannotBeWrittenNeverStopsTheMessage) {
  // A directory standing where the log file belongs keeps the log from being written.
  ASSERT_EQ(mkdir("QVLError.Log", 0755), 0);
  std::vector<uint8_t> results;
  const auto t = RunScripted("", [&] {
    reporter().SetLogErrors(true);
    results.push_back(reporter().Raise(25));
    results.push_back(reporter().Raise(25));
  });
  // Both raises still answer Notify, and the next check finds both boxes.
  EXPECT_EQ(results, (std::vector<uint8_t>{5, 5}));
  EXPECT_EQ(EntriesOf(t, "message_box").size(), 2u);
  ASSERT_EQ(rmdir("QVLError.Log"), 0);
  // Logging is still switched on, so with the directory gone the same reporter writes again: the
  // failures left no lasting state.
  RunScripted("", [&] { reporter().Raise(25); });
  EXPECT_NE(LogContents().find(" --> There are no records available to process.\r\n"),
            std::string::npos);
}

TEST_F(ErrorReporterTest, AnUnknownIdentifierIsBenign) {
  const auto t = RunScripted("", [&] {
    // An unknown identifier loads an empty buffer, and the empty buffer's level is Benign.
    EXPECT_EQ(reporter().Raise(9999), 0);
    EXPECT_EQ(reporter().RaiseWithText(32, "x"), 0);
  });
  EXPECT_TRUE(EntriesOf(t, "message_box").empty());
  EXPECT_EQ(reporter().CurrentLevel(), kLevelBenign);
}

TEST_F(ErrorReporterTest, AFatalMessageShowsItsTextThenHaltsWithAFailureCode) {
  // The statement runs in a child process, so the halt does not end the test run. The other exit
  // codes mark where it went astray: 99 without a backend, 98 if Raise returned, 97 if Run
  // returned.
  EXPECT_EXIT(
      {
        auto ws = Backend("");
        if (ws == nullptr) std::exit(99);
        ws->Run([&] {
          filesvc::ClearError();
          reporter().PutFileName("STATES");
          reporter().Raise(12);
          std::exit(98);
          return 0;
        });
        std::exit(97);
      },
      testing::ExitedWithCode(kFatalExitCode), "");
  // Read in the parent once the child has exited, so it shows what the child recorded before
  // halting.
  const auto t = Transcript();
  const auto boxes = EntriesOf(t, "message_box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(TextOf(boxes[0], "caption"), "File Creation Error");
  // The error state was cleared, so the error text is empty and the code 0, which leaves "( (0))".
  // The closing sentence is the one OnFatal appends.
  EXPECT_EQ(TextOf(boxes[0], "text"),
            "Error: ( (0)) creating STATES.  Press OK to end this application");
  EXPECT_EQ(TextOf(boxes[0], "icon"), "information");
  const auto halts = EntriesOf(t, "halt");
  ASSERT_EQ(halts.size(), 1u);
  EXPECT_EQ(TextOf(halts[0], "caption"), "Halt");
  EXPECT_EQ(TextOf(halts[0], "text"), "File Creation Error");
  EXPECT_EQ(NumberOf(halts[0], "exit_code"), kFatalExitCode);
  // Checks the constant itself: with a value of 0 the comparisons above would pass, yet the
  // program would report success.
  EXPECT_NE(kFatalExitCode, 0);
}

TEST_F(ErrorReporterTest, ProgramAndUnknownLevelsEndTheProgramAsFatal) {
  static const char kOdd[] = "odd level";
  // Level 9 matches no case in Dispatch and takes the path through OnOther. The entry is added
  // before the child starts, so the child's reporter has it too.
  reporter().AddEntry(3000, 9, "Odd", kOdd);
  for (const uint16_t id : {uint16_t{42}, uint16_t{3000}}) {
    SCOPED_TRACE(id);
    EXPECT_EXIT(
        {
          auto ws = Backend("");
          if (ws == nullptr) std::exit(99);
          ws->Run([&] {
            reporter().Raise(id);
            std::exit(98);
            return 0;
          });
          std::exit(97);
        },
        testing::ExitedWithCode(kFatalExitCode), "");
    const auto halts = EntriesOf(Transcript(), "halt");
    ASSERT_EQ(halts.size(), 1u);
    // OnFatal passes the entry's title to the halt, so the text tells which of the two entries
    // ended the program.
    EXPECT_EQ(TextOf(halts[0], "text"), id == 42 ? "File Usage Error" : "Odd");
  }
}

}  // namespace
}  // namespace kv::framework
