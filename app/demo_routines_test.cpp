// The demo commands run through the real program and its console back end:
// what the user sees for each routine on fresh and on prepared data files,
// and what the routines leave in the data files.
#include "app/demo_routines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/kelvardo_test_support.h"

namespace kv::app {
namespace {

using test_support::Box;
using test_support::DuplicateBox;
using test_support::KelvardoTest;
using test_support::OwnBox;
using test_support::ProgramRun;

using DemoRoutinesTest = KelvardoTest;

using test_support::StatesCase;
using test_support::StatesCases;

TEST_F(DemoRoutinesTest, AgainstAFreshStatesFileTheFirstRunAddsAkSilentlyAndTheNextMeetsTheDuplicate) {
  for (const StatesCase& c : StatesCases()) {
    SCOPED_TRACE(c.routine);
    std::remove("STATES.VMX");
    const std::string script = std::string("choose ") + c.entry + "\n";

    const ProgramRun first = RunProgram(script);
    EXPECT_EQ(first.exit_code, 0) << first.errors;
    EXPECT_EQ(first.Boxes(), std::vector<Box>{});
    EXPECT_EQ(first.RoutineThreads(c.routine).size(), 1u);
    EXPECT_EQ(StoredStates(), std::vector<std::string>{"AK"});

    const ProgramRun second = RunProgram(script);
    EXPECT_EQ(second.exit_code, 0) << second.errors;
    EXPECT_EQ(second.Boxes(), c.on_duplicate);
    EXPECT_EQ(StoredStates(), std::vector<std::string>{"AK"});
  }
}

// The environment file beside the program is read at its start: its
// override of the text of code 40 is what the routine's own message shows.
TEST_F(DemoRoutinesTest, TheEnvironmentFileBesideTheProgramOverridesTheTextOfACode) {
  RunCopyOfProgram();
  ASSERT_TRUE(test_support::WriteWholeFile(dir_.Join("kelvardo.ENV"),
                                           "MRVMSG40=State already on file\r\n"));
  PrepareStates({"AK"});
  const ProgramRun run = RunProgram("choose ?TRYFORCEMESSAGE\n");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.Boxes(), std::vector<Box>{OwnBox(40, "State already on file")});
}

TEST_F(DemoRoutinesTest, ALowerCaseAkAlreadyStoredIsADuplicateForEveryStatesRoutine) {
  PrepareStates({"ak", "NY"});
  for (const StatesCase& c : StatesCases()) {
    SCOPED_TRACE(c.routine);
    const ProgramRun run = RunProgram(std::string("choose ") + c.entry + "\n");
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.Boxes(), c.on_duplicate);
  }
  EXPECT_EQ(StoredStates(), (std::vector<std::string>{"ak", "NY"}));
}

TEST_F(DemoRoutinesTest, TheBoxesOfARoutineAreShownOnItsOwnThread) {
  PrepareStates({"AK"});
  const ProgramRun run = RunProgram("choose ?DEMOSERRORCODEINQVL\n");
  const std::vector<int64_t> threads = run.RoutineThreads("ErrorCodeDemo");
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(threads[0], 1);
  const std::vector<Box> boxes = run.Boxes(true);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].thread, threads[0]);
  EXPECT_EQ(boxes[1].thread, threads[0]);
  const std::vector<test_support::JsonObject> starts =
      test_support::EntriesOf(run.transcript, "routine_start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(test_support::NumberOf(starts[0], "stack_size"), 25000);
  EXPECT_EQ(test_support::NumberOf(starts[0], "parent_thread"), 1);
}

TEST_F(DemoRoutinesTest, EachForcedErrorRunAddsTheSamePersonNumberedOneHigher) {
  const ProgramRun first = RunProgram("choose ?FORCEDERROR\n");
  EXPECT_EQ(first.exit_code, 0) << first.errors;
  EXPECT_EQ(first.Boxes(), std::vector<Box>{});
  EXPECT_EQ(StoredPeople(), std::vector<std::string>{"1 Tarrow Ebb IL"});

  const ProgramRun second = RunProgram("choose \"Forced Error\"\n");
  EXPECT_EQ(second.Boxes(), std::vector<Box>{});
  EXPECT_EQ(StoredPeople(), (std::vector<std::string>{"1 Tarrow Ebb IL", "2 Tarrow Ebb IL"}));
}

TEST_F(DemoRoutinesTest, ForcedErrorNumbersOnFromTheHighestRecordNumberPresent) {
  PreparePerson(7, "Older");
  PreparePerson(3, "Oldest");
  const ProgramRun run = RunProgram("choose ?FORCEDERROR\n");
  EXPECT_EQ(run.Boxes(), std::vector<Box>{});
  const std::vector<std::string> people = StoredPeople();
  EXPECT_EQ(std::set<std::string>(people.begin(), people.end()),
            (std::set<std::string>{"7 Older Given NY", "3 Oldest Given NY", "8 Tarrow Ebb IL"}));
}

// The concurrent runs below start from existing, empty files: they show how
// two runs share one file, not how two threads create a missing one.
TEST_F(DemoRoutinesTest, TwoForcedErrorsAtOnceAddTwoPeopleOnTwoThreads) {
  PrepareEmptyPeople();
  const ProgramRun run = RunProgram("choose ?FORCEDERROR\nchoose ?FORCEDERROR\n");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  const std::vector<int64_t> threads = run.RoutineThreads("ForcedError");
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_NE(threads[0], threads[1]);
  EXPECT_EQ(run.Boxes(), std::vector<Box>{});
  // Both records are kept. Each run numbers its record from the highest
  // number it finds, so two runs that read before either adds both take 1:
  // the record-number key allows duplicates.
  const std::vector<std::string> people = StoredPeople();
  ASSERT_EQ(people.size(), 2u);
  const std::set<std::string> numbered_on = {"1 Tarrow Ebb IL", "2 Tarrow Ebb IL"};
  EXPECT_EQ(numbered_on.count(people[0]), 1u) << people[0];
  EXPECT_EQ(numbered_on.count(people[1]), 1u) << people[1];
  EXPECT_NE(people[0] + people[1], "2 Tarrow Ebb IL2 Tarrow Ebb IL");
}

TEST_F(DemoRoutinesTest, TwoRunsOfOneCommandAtOnceEachReportTheirOwnDuplicate) {
  PrepareStates({"AK"});
  const ProgramRun run = RunProgram("choose ?DEMOSANOTHERFORCEDERROR\nchoose ?DEMOSANOTHERFORCEDERROR\n");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  const std::vector<int64_t> threads = run.RoutineThreads("AnotherForcedError");
  ASSERT_EQ(threads.size(), 2u);
  const std::vector<Box> boxes = run.Boxes(true);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ((std::set<int64_t>{boxes[0].thread, boxes[1].thread}),
            (std::set<int64_t>(threads.begin(), threads.end())));
  for (Box box : boxes) {
    box.thread = 0;
    EXPECT_EQ(box, DuplicateBox());
  }
}

TEST_F(DemoRoutinesTest, OfTwoErrorCodeDemosAtOnceOnAnEmptyFileExactlyOneMeetsTheDuplicate) {
  PrepareStates({});
  const ProgramRun run = RunProgram("choose ?DEMOSERRORCODEINQVL\nchoose ?DEMOSERRORCODEINQVL\n");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  const std::vector<int64_t> threads = run.RoutineThreads("ErrorCodeDemo");
  ASSERT_EQ(threads.size(), 2u);
  std::vector<Box> boxes = run.Boxes(true);
  ASSERT_EQ(boxes.size(), 2u);
  // Both boxes come from the run that met the duplicate; the other showed nothing.
  EXPECT_EQ(boxes[0].thread, boxes[1].thread);
  EXPECT_TRUE(boxes[0].thread == threads[0] || boxes[0].thread == threads[1]);
  boxes[0].thread = boxes[1].thread = 0;
  EXPECT_EQ(boxes, (std::vector<Box>{DuplicateBox(), OwnBox(0, "")}));
  EXPECT_EQ(StoredStates(), std::vector<std::string>{"AK"});
}

TEST_F(DemoRoutinesTest, AndAnotherAsTheFirstCommandCreatesTheMissingStatesFile) {
  EXPECT_EQ(test_support::ReadWholeFile("STATES.VMX"), "<missing>");
  const ProgramRun run = RunProgram("choose ?DEMOSANDANOTHER\n");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.Boxes(), std::vector<Box>{});
  EXPECT_EQ(StoredStates(), std::vector<std::string>{"AK"});
}

TEST_F(DemoRoutinesTest, ADamagedDataFileEndsTheProgramWithFileAccessErrorAndIsLeftAsItWas) {
  struct Case {
    const char* entry;
    const char* file;
  };
  const std::vector<Case> cases = {
      {"?FORCEDERROR", "PEOPLE.VMX"},         {"?DEMOSERRORCODEINQVL", "STATES.VMX"},
      {"?DEMOSANOTHERFORCEDERROR", "STATES.VMX"}, {"?DEMOSANDANOTHER", "STATES.VMX"},
      {"?TRYFORCE", "STATES.VMX"},            {"?TRYFORCEMESSAGE", "STATES.VMX"},
      {"?TRIESTHEQVLWAY", "STATES.VMX"},
  };
  std::string damaged;
  for (int i = 0; i < 200; ++i) damaged += "not a data file\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    SetDragSetting(true);
    ASSERT_TRUE(test_support::WriteWholeFile(c.file, damaged));
    const ProgramRun run = RunProgram(std::string("choose ") + c.entry + "\n");
    // The open failure is fatal: one message, then the halt box, and no
    // message of the routine's own.
    const std::vector<Box> boxes = run.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "File Access Error");
    EXPECT_NE(boxes[0].text.find("could not be opened.  Error: Invalid Data File (36)."),
              std::string::npos) << boxes[0].text;
    const std::vector<test_support::JsonObject> halts =
        test_support::EntriesOf(run.transcript, "halt");
    ASSERT_EQ(halts.size(), 1u);
    EXPECT_EQ(test_support::NumberOf(halts[0], "exit_code"), 1);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.WindowEvents("window_open", "Caption").size(), 0u);
    EXPECT_EQ(test_support::ReadWholeFile(c.file), damaged);
    // Ending at once still gives the desktop its setting back.
    EXPECT_NE(Settings().find("DragFullWindows=1"), std::string::npos) << Settings();
    std::remove(c.file);
  }
}

}  // namespace
}  // namespace kv::app
