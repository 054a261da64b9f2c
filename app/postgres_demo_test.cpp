// The demo program on a PostgreSQL server: `kelvardo --console --database`
// runs the same scripts as on .VMX files and shows the same boxes; the data
// lives in tables STATES and PEOPLE of the server and no data file is made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/kelvardo_test_support.h"
#include "pgdriver/postgres_driver.h"
#include "pgdriver/testing/pg_test_support.h"

namespace kv::app {
namespace {

using test_support::Box;
using test_support::ProgramRun;
using test_support::StatesCase;
using test_support::StatesCases;

// The program under test and the direct SQL both connect with schema_.conninfo(), so they see the
// same tables.
class PostgresDemoTest : public test_support::KelvardoTest {
 protected:
  void SetUp() override {
    KelvardoTest::SetUp();
    // An empty string means success here. A fatal failure in SetUp makes GoogleTest skip the test
    // body, so no test runs without its schema.
    ASSERT_EQ(schema_.Make(), "");
    data_driver_ = pgdriver::PostgresDriverEntry;
  }
  ProgramRun Run(const std::string& script) {
    return RunProgram(script, {"--console", "--database", schema_.conninfo()});
  }
  void DropTables() {
    // IF EXISTS lets the drop succeed before the first run, when the program has not yet made the
    // tables.
    EXPECT_EQ(pgdriver::test_support::RunSql(schema_.conninfo(), "DROP TABLE IF EXISTS states, people"), "");
  }
  pgdriver::test_support::TestSchema schema_;
};

TEST_F(PostgresDemoTest, EveryStatesRoutineShowsTheEnginesBoxesOnAFreshServerAndOnTheNextRun) {
  for (const StatesCase& c : StatesCases()) {
    SCOPED_TRACE(c.routine);
    // Without this drop, the "AK" left by the previous case would make the first run show
    // duplicate boxes.
    DropTables();
    const std::string script = std::string("choose ") + c.entry + "\n";

    const ProgramRun first = Run(script);
    EXPECT_EQ(first.exit_code, 0) << first.errors;
    EXPECT_EQ(first.Boxes(), std::vector<Box>{});
    EXPECT_EQ(StoredStates(), std::vector<std::string>{"AK"});

    // The second run meets the "AK" of the first: it shows the routine's duplicate boxes, and
    // still one record is stored.
    const ProgramRun second = Run(script);
    EXPECT_EQ(second.exit_code, 0) << second.errors;
    EXPECT_EQ(second.Boxes(), c.on_duplicate);
    EXPECT_EQ(StoredStates(), std::vector<std::string>{"AK"});
  }
  EXPECT_FALSE(std::filesystem::exists("STATES.VMX"));
}

TEST_F(PostgresDemoTest, ALowerCaseAkOnTheServerIsADuplicateAndForcedErrorsNumberOn) {
  // The program adds "AK"; the box expected below shows that the key compares without regard to
  // case.
  PrepareStates({"ak", "NY"});
  const ProgramRun run = Run("choose ?DEMOSANOTHERFORCEDERROR\n");
  EXPECT_EQ(run.Boxes(), std::vector<Box>{test_support::DuplicateBox()});

  PreparePerson(7, "Older");
  // Numbering goes on from the highest number stored: after 7, the two runs add 8 and 9.
  for (int i = 0; i < 2; ++i) {
    const ProgramRun forced = Run("choose ?FORCEDERROR\n");
    EXPECT_EQ(forced.exit_code, 0) << forced.errors;
    EXPECT_EQ(forced.Boxes(), std::vector<Box>{});
  }
  std::vector<std::string> people = StoredPeople();
  // Sorting frees the check from the order of reading; as text it suits these one-digit numbers.
  std::sort(people.begin(), people.end());
  EXPECT_EQ(people, (std::vector<std::string>{"7 Older Given NY", "8 Tarrow Ebb IL", "9 Tarrow Ebb IL"}));
  EXPECT_FALSE(std::filesystem::exists("PEOPLE.VMX"));
}

TEST_F(PostgresDemoTest, AServerThatIsDownIsReportedAndTheProgramEnds) {
  // A host that starts with a slash is a socket directory to libpq, so a missing directory fails
  // without any network.
  const ProgramRun run = RunProgram("choose ?DEMOSANOTHERFORCEDERROR\n",
                                    {"--console", "--database", "host=/nonexistent-kelvardo port=5432"});
  EXPECT_FALSE(run.Boxes().empty());
  bool named = false;
  // Either wording will do: the directory's name or the system's own error text.
  for (const Box& box : run.Boxes()) named |= box.text.find("nonexistent-kelvardo") != std::string::npos ||
                                              box.text.find("No such file") != std::string::npos;
  EXPECT_TRUE(named) << run.output;
}

}  // namespace
}  // namespace kv::app
