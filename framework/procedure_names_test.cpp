/*
 * Checks that procedure names stay separate per thread, first on a bare ProcedureNames with
 * made-up thread numbers, then through the error reporter. The reporter tests look at the names
 * both directly and through the %Procedure placeholder of an expanded text. The last test raises
 * from several threads while another one keeps changing the table, and counts disagreements
 * instead of stopping at the first.
 */
#include "framework/procedure_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/reporter_test_fixture.h"

namespace kv::framework {
namespace {

TEST(ProcedureNamesTest, EachThreadSeesAndRemovesOnlyItsOwnRecords) {
  ProcedureNames names;
  names.Enter(1, "Main   ");
  names.Enter(2, "Browse");
  names.Enter(1, "Form");
  EXPECT_EQ(names.Current(1).view(), "Form");
  EXPECT_EQ(names.Current(2).view(), "Browse");
  EXPECT_EQ(names.Current(3).view(), "");
  names.Leave(2);
  // The second call finds no record of thread 2 and must leave thread 1's alone.
  names.Leave(2);
  EXPECT_EQ(names.Current(2).view(), "");
  EXPECT_EQ(names.Current(1).view(), "Form");
  names.Leave(1);
  EXPECT_EQ(names.Current(1).view(), "Main");
  EXPECT_EQ(names.size(), 1u);
}

TEST(ProcedureNamesTest, AnEmptyNameIsNotRemoved) {
  ProcedureNames names;
  names.Enter(1, "Outer");
  names.Enter(1, "   ");
  names.Leave(1);
  // Both records remain: the blank name became empty, and Leave does not go on to "Outer".
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(names.Current(1).view(), "");
}

using ReporterThreadsTest = test_support::ReporterTest;

TEST_F(ReporterThreadsTest, AThreadWithoutNamesExpandsProcedureToNothing) {
  static const char kWhere[] = "in [%Procedure]";
  reporter().AddEntry(4000, kLevelBenign, "W", kWhere);
  reporter().LoadEntry(4000);
  EXPECT_EQ(reporter().CurrentProcedure(), "");
  EXPECT_EQ(reporter().ExpandText(), "in []");
  reporter().EnterProcedure("Main");
  // The entry was loaded before the name was entered, so the placeholder is filled at expansion,
  // not at loading.
  EXPECT_EQ(reporter().ExpandText(), "in [Main]");
  reporter().LeaveProcedure();
  EXPECT_EQ(reporter().CurrentProcedure(), "");
}

// Threads raise at the same time: each sees its own procedure names, file
// name and message buffer, while another thread changes the table.
TEST_F(ReporterThreadsTest, ThreadsKeepTheirOwnNamesAndMessages) {
  static const char kWhere[] = "%Procedure on %File: %Message";
  reporter().AddEntry(4001, kLevelNotify, "Where", kWhere);
  reporter().SetSilent(true);
  reporter().SetHistoryThreshold(-1);
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::atomic<int> mismatches{0};
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    static const char kOther[] = "other";
    while (!stop) {
      reporter().AddEntry(4002, kLevelNotify, "Other", kOther);
      reporter().RemoveEntry(4002);
    }
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const std::string me = "Proc" + std::to_string(i);
      // Stays below the round's own name, so a Leave that removes too much shows up after the
      // loop.
      reporter().EnterProcedure("Outer");
      for (int round = 0; round < kRounds; ++round) {
        reporter().EnterProcedure(me);
        reporter().PutFileName("FILE" + std::to_string(i));
        if (reporter().RaiseWithText(4001, std::to_string(round)) != kLevelNotify) ++mismatches;
        // Thread 2 in round 7 expects "Proc2 on FILE2: 7".
        const std::string expected =
            me + " on FILE" + std::to_string(i) + ": " + std::to_string(round);
        if (reporter().ExpandText() != expected) ++mismatches;
        if (reporter().CurrentProcedure() != me) ++mismatches;
        reporter().LeaveProcedure();
      }
      if (reporter().CurrentProcedure() != "Outer") ++mismatches;
      reporter().LeaveProcedure();
    });
  }
  for (std::thread& t : threads) t.join();
  // Set only after the raising threads are joined, so the table keeps changing for as long as they
  // run.
  stop = true;
  changer.join();
  EXPECT_EQ(mismatches.load(), 0);
  // 4 threads times 50 rounds make 200 raises, each with one history record.
  EXPECT_EQ(reporter().HistorySnapshot().size(), size_t{kThreads * kRounds});
  EXPECT_EQ(reporter().CurrentProcedure(), "");
}

}  // namespace
}  // namespace kv::framework
