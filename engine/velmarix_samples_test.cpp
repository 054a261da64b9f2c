// The Velmarix driver against sample files written by an independent
// implementation (engine/testdata/velmarix): copies opened through the demo
// declarations give exactly the records their .tsv files list, in record
// order and through their keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/record_catalogue.h"
#include "engine/record_tree.h"
#include "engine/table_declaration.h"
#include "engine/velmarix_instance.h"
#include "engine/velmarix_test_fixture.h"
#include "filesvc/error_codes.h"
#include "filesvc/error_state.h"
#include "filesvc/file_operation.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::kReadWriteDenyNone;

// The trailing slash matters: file names are appended to this string directly.
const std::string kSampleDir = std::string(KV_SOURCE_DIR) + "/engine/testdata/velmarix/";

// getline drops the line terminator, and an empty line stays in the result as an empty string,
// which the states test reads as a record with a blank code. A file that cannot be opened gives an
// empty vector.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

class VelmarixSamplesTest : public test_support::VelmarixTest {
 protected:
  // Copies sample `name` to the file the declaration `target` opens.
  void CopySample(const std::string& name, const std::string& target) {
    // Working on a copy keeps the checked-in sample unchanged when a test adds records. Without
    // overwrite_existing, copy_file fails if the target already exists.
    std::filesystem::copy_file(kSampleDir + name, Path(target),
                               std::filesystem::copy_options::overwrite_existing);
  }
};

struct StatesSample {
  const char* vmx;
  const char* tsv;
};

class StatesSampleTest : public VelmarixSamplesTest,
                         public ::testing::WithParamInterface<StatesSample> {};

// Reads the same table twice, in record order and through stateKey, and compares each pass with
// the list. The record pass includes blank codes, the key pass must leave them out.
TEST_P(StatesSampleTest, RecordsAndKeyOrderMatchTheList) {
  CopySample(GetParam().vmx, "STATES.VMX");
  const std::vector<std::string> expected = Lines(kSampleDir + GetParam().tsv);
  Open(states(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText() << " " << FileErrorCode();
  SetFile(states());
  EXPECT_EQ(ReadAll(states(), true, [&] { return State(); }), expected);
  EXPECT_EQ(Records(states()), static_cast<int32_t>(expected.size()));

  // The key holds the non-blank codes (OPT), in case-insensitive order.
  std::vector<std::string> keyed;
  for (const std::string& s : expected) {
    if (!s.empty()) keyed.push_back(s);
  }
  // Folds case on both sides to mirror the key's order. std::sort gives no fixed order to codes
  // that differ only in case, so this expectation relies on codes that stay distinct once folded.
  std::sort(keyed.begin(), keyed.end(),
            [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  SetKey(stateKey());
  EXPECT_EQ(ReadAll(states(), true, [&] { return State(); }), keyed);
  Close(states());  // without a current record every entry counts
  Open(states(), kReadWriteDenyNone);
  // Each code is looked up in lower case, so a result of 1 also shows that the duplicate check
  // ignores case.
  for (const std::string& code : keyed) {
    SetState(Lower(code));
    EXPECT_EQ(DuplicateKey(stateKey()), 1) << code;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, StatesSampleTest,
                         ::testing::Values(StatesSample{"states.vmx", "states.UNNAMED.tsv"},
                                           StatesSample{"pending.vmx", "pending.UNNAMED.tsv"}));

class PeopleSampleTest : public VelmarixSamplesTest,
                         public ::testing::WithParamInterface<const char*> {};

// Checks one list in four orders: by record, by name forwards, by name backwards and by id. The
// list is in record-number order, so stable sorts of it yield the expected key orders, ties
// included.
TEST_P(PeopleSampleTest, RecordsAndKeyOrdersMatchTheList) {
  CopySample(std::string(GetParam()) + ".vmx", "PEOPLE.VMX");
  const std::vector<std::string> expected =
      Lines(kSampleDir + std::string(GetParam()) + ".UNNAMED.tsv");
  Open(people(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText() << " " << FileErrorCode();
  SetFile(people());
  EXPECT_EQ(ReadAll(people(), true, [&] { return Person(); }), expected);

  // By name, case-insensitively, equal names by record number (a stable sort
  // of the list, which is in record-number order).
  auto name_of = [](const std::string& line) {
    // Finds the tabs around the second and third columns. For "99\taardvark\tAl\tAK" they are at
    // 2, 11 and 14, so surname is the 8 characters from 3 and given the 2 characters from 12.
    const size_t a = line.find('\t');
    const size_t b = line.find('\t', a + 1);
    const size_t c = line.find('\t', b + 1);
    std::string surname = line.substr(a + 1, b - a - 1);
    std::string given = line.substr(b + 1, c - b - 1);
    // Pads the surname to 20 characters so that given names take part only after the whole
    // surname. Unpadded, "Lee" + "Zoe" would sort after "Leeds" + "Amy", because "leez" is greater
    // than "leed"; padded, the blank after "Lee" puts it first.
    surname.resize(20, ' ');
    return Lower(surname + given);
  };
  std::vector<std::string> by_name = expected;
  std::stable_sort(by_name.begin(), by_name.end(), [&](const std::string& x, const std::string& y) {
    return name_of(x) < name_of(y);
  });
  SetKey(nameKey());
  EXPECT_EQ(ReadAll(people(), true, [&] { return Person(); }), by_name);
  // Sets the key again so the backward pass starts afresh, not from where the forward pass ended.
  // Its expectation is the exact reverse, so equal names come with the highest record number
  // first.
  SetKey(nameKey());
  EXPECT_EQ(ReadAll(people(), false, [&] { return Person(); }),
            std::vector<std::string>(by_name.rbegin(), by_name.rend()));

  std::vector<std::string> by_id = expected;
  // std::stol stops at the first tab, so whole lines compare by their leading id as numbers: 9
  // comes before 10, which a text comparison would reverse.
  std::stable_sort(by_id.begin(), by_id.end(), [](const std::string& x, const std::string& y) {
    return std::stol(x) < std::stol(y);
  });
  SetKey(idKey());
  EXPECT_EQ(ReadAll(people(), true, [&] { return Person(); }), by_id);
  // The entry count equals the record count, so every record must have an entry in the id key.
  EXPECT_EQ(RecordsKey(idKey()), static_cast<int32_t>(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Samples, PeopleSampleTest, ::testing::Values("people", "deep"));

TEST_F(VelmarixSamplesTest, AddingToASampleKeepsItsKeysInOrder) {
  CopySample("people.vmx", "PEOPLE.VMX");
  Open(people(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  const int32_t before = Records(people());
  // The lower-case surname must sort ahead of the sample's names. Compared byte by byte, it would
  // land after every name that starts with an upper-case ASCII letter.
  SetPerson(99, "aardvark", "Al", "AK");
  Add(people());
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Records(people()), before + 1);
  SetKey(nameKey());
  // The first Next after SetKey returns the lowest entry, so finding the new record here shows
  // that Add placed it in key order and not at the end.
  Next(people());
  EXPECT_EQ(Person(), "99\taardvark\tAl\tAK");
}

// What CREATE would store for the demo declarations is what the independent
// writer stored for them, names and pictures included.
TEST_F(VelmarixSamplesTest, DeclaredDefinitionsEqualTheSamplesStoredOnes) {
  const struct { const char* sample; const char* target; FileDeclaration* file; } cases[] = {
      {"states.vmx", "STATES.VMX", &states()}, {"people.vmx", "PEOPLE.VMX", &people()}};
  for (const auto& c : cases) {
    CopySample(c.sample, c.target);
    Open(*c.file, kReadWriteDenyNone);
    ASSERT_EQ(ErrorCode(), 0) << c.sample;
    // The cast is unchecked and relies on the declaration being opened by the Velmarix driver. The
    // null check below stops the test before the instance is used.
    auto* instance = static_cast<VelmarixInstance*>(c.file->driverInstance);
    ASSERT_NE(instance, nullptr);
    const TableDefinition declared = DeclaredDefinition(*instance);
    RecordTree tree(instance->physicalFile);
    std::vector<uint8_t> buffer;
    const uint32_t table = instance->table->number();
    // The reader asks for the definition one block number at a time, and nullopt tells it that the
    // tree has no record for that block.
    const auto stored = ReadDefinitionStream([&](uint16_t block) -> std::optional<std::span<const uint8_t>> {
      const TreeRecord* found = tree.FindExact(DefinitionBlockKey(table, block));
      if (found == nullptr) return std::nullopt;
      // The block is copied into a buffer declared outside the lambda, so the returned span still
      // points at live memory after the lambda returns. The next block overwrites it, so each span
      // is good until the following call.
      buffer.assign(found->data().begin(), found->data().end());
      return std::span<const uint8_t>(buffer);
    });
    ASSERT_TRUE(stored.ok()) << c.sample;
    EXPECT_EQ(stored.value().definition, declared) << c.sample;
    Close(*c.file);
  }
}

}  // namespace
}  // namespace kv::engine
