// The Velmarix driver against sample files written by an independent
// implementation (engine/testing/testdata/velmarix): a copy of every sample, each of
// its tables opened through a declaration made from the table's stored
// definition, gives exactly the records its .tsv file lists, and its keys in
// order; copies opened through the demo declarations do the same for the
// demo's own files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/tx/transactional_file.h"
#include "engine/store/record_catalogue.h"
#include "engine/store/record_tree.h"
#include "engine/testing/sample_tsv_test_util.h"
#include "engine/testing/stored_declaration_test_util.h"
#include "engine/table/table_declaration.h"
#include "engine/driver/velmarix_instance.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"
#include "platform/test_names.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::kReadWriteDenyNone;

// Ends with a slash because file names are appended to it directly.
const std::string kSampleDir = std::string(KV_SOURCE_DIR) + "/engine/testing/testdata/velmarix/";

// Blank lines are kept as empty strings, which matters because a record with a blank code is
// listed as one. The newline at the end of the file adds no extra line, and a file that cannot be
// opened gives an empty list.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Lower(std::string s) {
  // The parameter is unsigned char because tolower is undefined for the negative values a plain
  // char can have.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

class VelmarixSamplesTest : public test_support::VelmarixTest {
 protected:
  // Copies sample `name` to the file the declaration `target` opens.
  void CopySample(const std::string& name, const std::string& target) {
    // The tests open the copy, some of them for writing, so the sample itself stays as it was
    // written.
    std::filesystem::copy_file(kSampleDir + name, Path(target),
                               std::filesystem::copy_options::overwrite_existing);
  }
};

// A sample and the list of its codes, one line per record in record order.
struct StatesSample {
  const char* vmx;
  const char* tsv;
};

class StatesSampleTest : public VelmarixSamplesTest,
                         public ::testing::WithParamInterface<StatesSample> {};

// Reads the copy twice, first in record order against the list as it stands, then by the state key
// against a sorted list without the blank codes. The record count covers the blank ones too.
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
  // Codes that differ only in case compare equal here, and std::sort gives equal elements no fixed
  // order, so the list must not hold such a pair.
  std::sort(keyed.begin(), keyed.end(),
            [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  SetKey(stateKey());
  EXPECT_EQ(ReadAll(states(), true, [&] { return State(); }), keyed);
  Close(states());  // without a current record every entry counts
  Open(states(), kReadWriteDenyNone);
  for (const std::string& code : keyed) {
    // The lower-case form is looked up, so a hit also shows that the key ignores case.
    SetState(Lower(code));
    EXPECT_EQ(DuplicateKey(stateKey()), 1) << code;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, StatesSampleTest,
                         ::testing::Values(StatesSample{"states.vmx", "states.UNNAMED.tsv"},
                                           StatesSample{"pending.vmx", "pending.UNNAMED.tsv"}),
                         [](const auto& info) { return kv::platform::test_support::TestName(info.param.vmx); });

// The parameter is the name without extension, from which both the .vmx file and its list are
// formed. The sample "deep" is read through the PEOPLE declaration too.
class PeopleSampleTest : public VelmarixSamplesTest,
                         public ::testing::WithParamInterface<const char*> {};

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
    // A line is number, surname, given name and state, separated by tabs. In
    // "99\taardvark\tAl\tAK" the tabs are at 2, 11 and 14, so the surname is the 8 characters from
    // 3 and the given name the 2 characters from 12.
    const size_t a = line.find('\t');
    const size_t b = line.find('\t', a + 1);
    const size_t c = line.find('\t', b + 1);
    std::string surname = line.substr(a + 1, b - a - 1);
    std::string given = line.substr(b + 1, c - b - 1);
    // The surname is filled up to its 20 characters before the given name follows. Without the
    // blanks, Li Zoe would become "lizoe" and sort after "limaal" for Lima Al; with them the
    // shorter surname comes first.
    surname.resize(20, ' ');
    return Lower(surname + given);
  };
  std::vector<std::string> by_name = expected;
  std::stable_sort(by_name.begin(), by_name.end(), [&](const std::string& x, const std::string& y) {
    return name_of(x) < name_of(y);
  });
  SetKey(nameKey());
  EXPECT_EQ(ReadAll(people(), true, [&] { return Person(); }), by_name);
  // The forward pass has run to the end of the key, so the sequence is set up again before reading
  // backward. The result must be the exact reverse, records with equal names included.
  SetKey(nameKey());
  EXPECT_EQ(ReadAll(people(), false, [&] { return Person(); }),
            std::vector<std::string>(by_name.rbegin(), by_name.rend()));

  std::vector<std::string> by_id = expected;
  std::stable_sort(by_id.begin(), by_id.end(), [](const std::string& x, const std::string& y) {
    // stol stops at the first tab, so just the number column is compared, and as a number: 9 comes
    // before 10, which a text comparison would turn round.
    return std::stol(x) < std::stol(y);
  });
  SetKey(idKey());
  EXPECT_EQ(ReadAll(people(), true, [&] { return Person(); }), by_id);
  // Each record has an entry in this key, unlike the state key, which leaves out blank codes.
  EXPECT_EQ(RecordsKey(idKey()), static_cast<int32_t>(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Samples, PeopleSampleTest, ::testing::Values("people", "deep"),
                         [](const auto& info) { return kv::platform::test_support::TestName(info.param); });

// ---- every sample through its stored definitions ----

struct StoredTable {
  std::string name;
  TableDefinition definition;
};

// The tables of a file in name order, with their stored definitions.
std::vector<StoredTable> TablesOf(const std::string& path) {
  // Reads the file's records directly, without opening a table through the driver, since the
  // declarations can be made only once the stored definitions are known.
  TransactionalFile raw;
  EXPECT_EQ(raw.Open(path, kShareDenyNone, ""), 0) << path;
  RecordTree tree(&raw);
  std::vector<std::pair<std::string, uint32_t>> names;
  // A key made of the tag alone sorts before each name that carries the tag, so the first search
  // finds the first table.
  std::vector<uint8_t> after = {kTableNameTag};
  // Each round asks for the first key above the last one found, so the keys rise strictly and none
  // is met twice. The loop ends at the end of the tree or at the first key with another tag.
  for (const TreeRecord* r; (r = tree.FindFirstAbove(after)) != nullptr && !r->key().empty() &&
                            r->key()[0] == kTableNameTag;) {
    after.assign(r->key().begin(), r->key().end());
    // The key is the tag followed by the name, so the name starts at index 1; the record's data
    // gives the table number under which the definition is stored.
    names.emplace_back(std::string(after.begin() + 1, after.end()), *DecodeTableNameData(r->data()));
  }
  std::vector<StoredTable> tables;
  for (const auto& [name, number] : names) {
    std::vector<uint8_t> buffer;
    const uint32_t table = number;
    // Supplies the definition block by block. A block number without a record gives nullopt, which
    // tells the reader that there is no such block.
    const auto read = ReadDefinitionStream([&](uint16_t block) -> std::optional<std::span<const uint8_t>> {
      const TreeRecord* found = tree.FindExact(DefinitionBlockKey(table, block));
      if (found == nullptr) return std::nullopt;
      // The span handed out points into buffer, which lives outside the lambda, so it stays good
      // after the return, but only until the next block overwrites it.
      buffer.assign(found->data().begin(), found->data().end());
      return std::span<const uint8_t>(buffer);
    });
    EXPECT_TRUE(read.ok()) << name << ": " << (read.ok() ? "" : read.error().Describe());
    // A table whose definition cannot be read is reported and left out, so the comparison of table
    // names in the test fails as well.
    if (read.ok()) tables.push_back({name, read.value().definition});
  }
  return tables;
}

// Every NAME.vmx of the sample folder (the tx_* folders hold files that need
// their transaction control files and are read by the transaction tests).
std::vector<std::string> SampleNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kSampleDir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".vmx") {
      names.push_back(entry.path().stem().string());
    }
  }
  // A directory is listed in no particular order; sorting gives the tests a fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

// The .tsv lists of a sample: TABLE of every NAME.TABLE.tsv.
std::vector<std::string> ListedTables(const std::string& sample) {
  std::vector<std::string> tables;
  for (const auto& entry : std::filesystem::directory_iterator(kSampleDir)) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with(sample + ".") && file.ends_with(".tsv")) {
      // The 5 stands for the dot after the sample name and the four characters of ".tsv". For
      // "states.UNNAMED.tsv" that is 18 - 6 - 5 = 7 characters from index 7, which gives UNNAMED.
      // The dot in the prefix test keeps a sample from claiming the lists of one whose name merely
      // begins the same way.
      tables.push_back(file.substr(sample.size() + 1, file.size() - sample.size() - 5));
    }
  }
  std::sort(tables.begin(), tables.end());
  return tables;
}

// Runs once for each sample file and opens its tables through declarations made from what the file
// itself stores, so no demo declaration is involved.
class StoredDefinitionSampleTest : public VelmarixSamplesTest,
                                   public ::testing::WithParamInterface<std::string> {
 protected:
  // The record's .tsv columns.
  static std::vector<std::string> Row(const TableDefinition& d, std::span<const uint8_t> record) {
    std::vector<std::string> row;
    for (size_t f : test_support::ColumnFields(d)) {
      row.push_back(test_support::FormatField(d.fields[f], record.data()));
    }
    return row;
  }

  // Reads key k forward: each entry as the table's encoder makes it from the
  // record read, which must come in strictly ascending order.
  void ExpectKeyInOrder(test_support::StoredDeclaration& declaration, size_t k) {
    SCOPED_TRACE("key " + std::to_string(k));
    FileDeclaration& file = declaration.file();
    // The table must be open here: the key encoders are reached through the driver instance of the
    // declaration.
    auto* instance = static_cast<VelmarixInstance*>(file.driverInstance);
    ASSERT_NE(instance, nullptr);
    const KeyEncoder* encoder = instance->keySet->encoder(k);
    ASSERT_NE(encoder, nullptr);
    SetKey(declaration.key(k));
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
    std::vector<std::vector<uint8_t>> entries;
    for (Next(file); ErrorCode() == 0; Next(file)) {
      OperationArguments args;
      // POINTER gives the number of the record just read, which the encoder needs besides the
      // record's fields to build the entry.
      FileOperation(kOpPOINTERfile, file, args);
      std::vector<uint8_t> entry;
      // A record reached through the key must have an entry in it, so a false answer ends the
      // check.
      ASSERT_TRUE(encoder->MakeEntry(declaration.record(), static_cast<uint32_t>(args.value), &entry));
      if (!entries.empty()) {
        // Vectors of bytes compare from the first byte on, as unsigned values. The comparison is
        // strict, so the same entry coming twice fails just as a wrong order does.
        EXPECT_LT(entries.back(), entry) << "entry " << entries.size();
      }
      entries.push_back(entry);
    }
    // The loop stops on any error; this tells the proper end of the key from a failed read.
    EXPECT_EQ(ErrorCode(), kRecordNotAvailable) << ErrorText();
    EXPECT_EQ(RecordsKey(declaration.key(k)), static_cast<int32_t>(entries.size()));
  }
};

TEST_P(StoredDefinitionSampleTest, EveryTableReadsThroughItsStoredDefinition) {
  const std::string sample = GetParam();
  CopySample(sample + ".vmx", sample + ".VMX");
  const std::vector<StoredTable> tables = TablesOf(Path(sample + ".VMX"));
  std::vector<std::string> names;
  for (const StoredTable& t : tables) names.push_back(t.name);
  // Both lists are in name order, so they can be compared directly. A table without a list fails
  // here, and so does a list without a table.
  ASSERT_EQ(names, ListedTables(sample)) << "the tables of the file are those listed";

  for (const StoredTable& t : tables) {
    SCOPED_TRACE(sample + " table " + t.name);
    std::string error;
    // The name addresses one table inside the file, for example states.VMX\!UNNAMED.
    auto declaration = test_support::StoredDeclaration::Make(t.definition, sample + ".VMX\\!" + t.name, &error);
    ASSERT_NE(declaration, nullptr) << error;
    FileDeclaration& file = declaration->file();
    Open(file, test_support::kReadOnlyDenyNone);
    ASSERT_EQ(ErrorCode(), 0) << ErrorText() << " " << FileErrorCode() << " " << FileErrorText();

    const std::vector<std::vector<std::string>> expected =
        test_support::ReadTsv(kSampleDir + sample + "." + t.name + ".tsv");
    // With no expected rows, a table that gives no records would pass unnoticed.
    ASSERT_FALSE(expected.empty());
    std::vector<std::vector<std::string>> rows;
    SetFile(file);
    for (Next(file); ErrorCode() == 0; Next(file)) rows.push_back(Row(t.definition, declaration->record()));
    EXPECT_EQ(ErrorCode(), kRecordNotAvailable) << ErrorText();
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(Records(file), static_cast<int32_t>(expected.size()));
    // An ASSERT that fails inside the helper returns from the helper alone, so the other keys are
    // still read and the table is still closed.
    for (size_t k = 0; k < t.definition.keys.size(); ++k) ExpectKeyInOrder(*declaration, k);
    Close(file);
    EXPECT_EQ(ErrorCode(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, StoredDefinitionSampleTest, ::testing::ValuesIn(SampleNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_F(VelmarixSamplesTest, AddingToASampleKeepsItsKeysInOrder) {
  CopySample("people.vmx", "PEOPLE.VMX");
  Open(people(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  const int32_t before = Records(people());
  // In plain byte order a lower-case "aardvark" would come after the names that begin with a
  // capital. Reading it first shows that the new entry was placed by the key's case-insensitive
  // order.
  SetPerson(99, "aardvark", "Al", "AK");
  Add(people());
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Records(people()), before + 1);
  SetKey(nameKey());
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
    auto* instance = static_cast<VelmarixInstance*>(c.file->driverInstance);
    ASSERT_NE(instance, nullptr);
    // This side comes from the declaration held by the open instance; the other side is read back
    // below from the definition blocks of the same table in the file.
    const TableDefinition declared = DeclaredDefinition(*instance);
    RecordTree tree(instance->physicalFile);
    std::vector<uint8_t> buffer;
    // The table number is known only after OPEN has found the table, and the keys of the
    // definition blocks are built from it.
    const uint32_t table = instance->table->number();
    const auto stored = ReadDefinitionStream([&](uint16_t block) -> std::optional<std::span<const uint8_t>> {
      const TreeRecord* found = tree.FindExact(DefinitionBlockKey(table, block));
      if (found == nullptr) return std::nullopt;
      buffer.assign(found->data().begin(), found->data().end());
      return std::span<const uint8_t>(buffer);
    });
    ASSERT_TRUE(stored.ok()) << c.sample;
    // Compares the whole definition at once, so a difference in a single attribute fails the
    // sample.
    EXPECT_EQ(stored.value().definition, declared) << c.sample;
    Close(*c.file);
  }
}

}  // namespace
}  // namespace kv::engine
