// The demo's STATES and PEOPLE declarations end to end through FileOperation
// on real files, as the program uses them across runs: files made on first
// use, one state per code whatever its case, people read back by name
// without regard to case, everything still so after closing and reopening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::kReadWriteDenyNone;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

class DemoDeclarationsTest : public test_support::VelmarixTest {
 protected:
  // As the file handler opens a file: a missing file is created, then opened.
  void OpenOrCreate(FileDeclaration& file) {
    Open(file, kReadWriteDenyNone);
    if (ErrorCode() == kFileNotFound) {
      Create(file);
      ASSERT_EQ(ErrorCode(), 0) << ErrorText();
      Open(file, kReadWriteDenyNone);
    }
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  }

  int32_t AddState(const char* code) {
    SetState(code);
    return Add(states());
  }

  void AddPerson(int32_t id, const char* surname, const char* given, const char* state) {
    SetPerson(id, surname, given, state);
    Add(people());
    ASSERT_EQ(ErrorCode(), 0) << surname << ": " << ErrorText();
  }

  std::vector<std::string> PeopleBy(KeyDeclaration& key, bool forward) {
    SetKey(key);
    return ReadAll(people(), forward, [&] { return Person(); });
  }
};

TEST_F(DemoDeclarationsTest, MissingFilesAreCreatedOnFirstUse) {
  for (FileDeclaration* file : {&states(), &people()}) {
    Open(*file, kReadWriteDenyNone);
    EXPECT_EQ(ErrorCode(), kFileNotFound);
    OpenOrCreate(*file);
    EXPECT_EQ(Records(*file), 0);
    Close(*file);
  }
  EXPECT_TRUE(std::filesystem::exists(Path("STATES.VMX")));
  EXPECT_TRUE(std::filesystem::exists(Path("PEOPLE.VMX")));
  // A second run finds them and opens them as they are.
  OpenOrCreate(states());
  EXPECT_EQ(Name(states()), Path("STATES.VMX"));
}

TEST_F(DemoDeclarationsTest, StatesHoldEachCodeOnceWhateverItsCase) {
  OpenOrCreate(states());
  EXPECT_EQ(AddState("AK"), 0);
  EXPECT_EQ(AddState("AK"), kDuplicateKey);
  EXPECT_EQ(ErrorText(), "Creates Duplicate Key");
  EXPECT_EQ(AddState("ak"), kDuplicateKey);
  EXPECT_EQ(AddState("TX"), 0);
  Close(states());

  // The next run: the codes are there, and still clash in any case.
  OpenOrCreate(states());
  EXPECT_EQ(AddState("aK"), kDuplicateKey);
  EXPECT_EQ(AddState("tx"), kDuplicateKey);
  EXPECT_EQ(Records(states()), 2);
  EXPECT_EQ(RecordsKey(stateKey()), 2);
  SetState("ak");
  GetFileKey(states(), stateKey());
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(State(), "AK");
  SetKey(stateKey());
  EXPECT_EQ(ReadAll(states(), true, [&] { return State(); }), (std::vector<std::string>{"AK", "TX"}));
}

TEST_F(DemoDeclarationsTest, PeopleComeBackInNameOrderWithoutRegardToCase) {
  OpenOrCreate(people());
  AddPerson(1, "smith", "ann", "AK");
  AddPerson(2, "Brown", "Gus", "ZZ");  // a state States does not hold: no relation
  AddPerson(3, "SMITH", "Ann", "TX");  // the same name under NOCASE: both kept
  Close(people());
  OpenOrCreate(people());
  AddPerson(4, "jones", "hana", "TX");
  AddPerson(5, "Smith", "Al", "ny");
  AddPerson(6, "brown", "al", "CA");
  Close(people());

  OpenOrCreate(people());
  EXPECT_EQ(Records(people()), 6);
  EXPECT_EQ(RecordsKey(nameKey()), 6);
  // By surname, then given name, case ignored; equal names in the order
  // they were added.
  const std::vector<std::string> by_name = {
      "6\tbrown\tal\tCA", "2\tBrown\tGus\tZZ", "4\tjones\thana\tTX",
      "5\tSmith\tAl\tny", "1\tsmith\tann\tAK", "3\tSMITH\tAnn\tTX",
  };
  EXPECT_EQ(PeopleBy(nameKey(), true), by_name);
  EXPECT_EQ(PeopleBy(nameKey(), false), std::vector<std::string>(by_name.rbegin(), by_name.rend()));
  // The order is the case-insensitive order of the names themselves.
  std::vector<std::string> names;
  for (const std::string& line : by_name) {
    const size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
    std::string surname = line.substr(a + 1, b - a - 1);
    surname.resize(20, ' ');
    names.push_back(Lower(surname + line.substr(b + 1, c - b - 1)));
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  std::vector<std::string> ids;
  for (const std::string& line : PeopleBy(idKey(), true)) ids.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
}

TEST_F(DemoDeclarationsTest, BothFilesLiveSideBySide) {
  OpenOrCreate(states());
  OpenOrCreate(people());
  EXPECT_EQ(AddState("AK"), 0);
  AddPerson(1, "Smith", "Ann", "AK");
  EXPECT_EQ(AddState("ak"), kDuplicateKey);
  AddPerson(2, "smith", "ann", "AK");  // People's keys allow duplicates
  EXPECT_EQ(Records(states()), 1);
  EXPECT_EQ(Records(people()), 2);
}

}  // namespace
}  // namespace kv::engine
