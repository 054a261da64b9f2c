// Key builds end to end: BUILDfile, BUILDkey, PACK, BUILDdyn, BUILDdynfilter
// and stepped builds through BUILDevent, on real files through
// FileOperation, with the sorter's temporary file in a scratch directory.
#include "engine/build/key_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/store/record_catalogue.h"
#include "engine/store/record_tree.h"
#include "engine/table/table_store.h"
#include "engine/build/temp_spill_file.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"
#include "platform/build_events.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::VelmarixTest;

// Builds need write access and exclusive use.

// Fields of the PEOPLE record, numbered from 1.
constexpr int32_t kSurnameAndGiven[] = {+2, +3};
constexpr int32_t kSurname[] = {+2};
constexpr int32_t kState[] = {+4};

KeyDeclaration MakeKey(const char* label, uint32_t attributes, const int32_t* components,
                       uint8_t count) {
  KeyDeclaration key;
  key.label = label;
  key.labelLength = static_cast<int32_t>(std::strlen(label));
  key.attributes = attributes;
  key.components = components;
  key.componentCount = count;
  return key;
}

// The keys of the BUILDS table, by position.
enum : size_t { kNameKey, kSurnameKey, kStateIndex, kDynamicIndex };

// Restores the hooks a test installs.
class HookGuard {
 public:
  ~HookGuard() {
    platform::SetBuildMessagePoster({});
    platform::SetBuildEventSender({});
    SetKeyBuildSpillOpener({});
  }
};

class KeyBuilderTest : public VelmarixTest {
 protected:
  // A PEOPLE record in file BUILDS.VMX whose keys are: the names (DUP,
  // NOCASE), the surname alone (unique), an INDEX on the state, and a
  // dynamic index.
  FileDeclaration& builds() {
    if (builds_ == nullptr) {
      FileDeclaration f = people();
      f.name = "builds";
      f.nameLength = 6;
      f.driverString = driver_string_;
      f.driverStringLength = static_cast<int32_t>(std::strlen(driver_string_));
      builds_ = std::make_unique<OwnedDeclaration>(
          f,
          std::vector<KeyDeclaration>{
              MakeKey("BLD:NAMEKEY", kKeyDup | kKeyNocase, kSurnameAndGiven, 2),
              MakeKey("BLD:SURNAMEKEY", 0, kSurname, 1),
              MakeKey("BLD:STATEINDEX", kKeyIndex, kState, 1),
              MakeKey("BLD:DYNAMIC", kKeyIndex, nullptr, 0)},
          std::vector<MemoDeclaration>{});
    }
    return builds_->file();
  }
  KeyDeclaration& key(size_t i) { return *builds_->key(i); }

  int32_t Op(int32_t opcode) {
    OperationArguments args;
    return FileOperation(opcode, builds(), args);
  }
  int32_t PointerFile() { return Op(kOpPOINTERfile); }
  void CreateAndOpenBuilds() {
    Create(builds());
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
    Open(builds(), kReadWriteDenyWrite);
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  }

  void TearDown() override {
    if (builds_ != nullptr) Destroy(builds_->file(), 0);
    VelmarixTest::TearDown();
  }

  void Fill(int32_t id, const char* surname, const char* given, const char* state) {
    std::span<uint8_t> r = builds_->record();
    std::memcpy(r.data() + kPeoSysIdOffset, &id, sizeof id);
    test_support::SetText(r, kPeoSurnameOffset, kPeoSurnameLength, surname);
    test_support::SetText(r, kPeoGivenNameOffset, kPeoGivenNameLength, given);
    test_support::SetText(r, kPeoStateOffset, kPeoStateLength, state);
  }
  void Store(int32_t id, const char* surname, const char* given, const char* state,
             bool append) {
    Fill(id, surname, given, state);
    if (append) {
      Op(kOpAPPEND);
    } else {
      Add(builds());
    }
    ASSERT_EQ(ErrorCode(), 0) << surname << ": " << ErrorText();
  }
  // n records with distinct surnames (so that the unique key allows them).
  void AppendMany(int n, int first_id = 1) {
    Stream(builds());
    for (int i = 0; i < n; ++i) {
      const int32_t id = first_id + i;
      const std::string surname = "S" + std::to_string(7919 * id % 100003);
      Fill(id, surname.c_str(), "given", i % 2 == 0 ? "TX" : "CA");
      Op(kOpAPPEND);
      ASSERT_EQ(ErrorCode(), 0) << ErrorText();
    }
    Flush(builds());
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  }

  std::string Surname() {
    return test_support::GetText(builds_->record(), kPeoSurnameOffset, kPeoSurnameLength);
  }
  std::string Given() {
    return test_support::GetText(builds_->record(), kPeoGivenNameOffset, kPeoGivenNameLength);
  }
  int32_t Id() {
    int32_t id = 0;
    std::memcpy(&id, builds_->record().data() + kPeoSysIdOffset, sizeof id);
    return id;
  }

  // "surname given" of every record in the order of key i.
  std::vector<std::string> InKeyOrder(size_t i) {
    SetKey(key(i));
    EXPECT_EQ(ErrorCode(), 0) << ErrorText();
    return ReadAll(builds(), true, [&] { return Surname() + " " + Given(); });
  }

  // Key statistics as stored in the file, read while no instance has it open.
  Statistics StoredStatistics(size_t i) {
    PhysicalFile raw;
    EXPECT_EQ(raw.Open(Path("builds.VMX"), kShareDenyNone, ""), 0);
    RecordTree tree(&raw);
    const std::optional<uint32_t> table = FindTableNumber(tree, "UNNAMED");
    EXPECT_TRUE(table.has_value());
    if (!table) return {};
    Table view(&raw, *table, kPeopleRecordLength, false, filesvc::CollationTables{}, {});
    return view.ReadStatistics(static_cast<uint8_t>(i)).value_or(Statistics{9999, 9999});
  }
  // Entries of key number i that the file holds.
  size_t StoredEntries(uint8_t i) {
    PhysicalFile raw;
    EXPECT_EQ(raw.Open(Path("builds.VMX"), kShareDenyNone, ""), 0);
    RecordTree tree(&raw);
    const std::optional<uint32_t> table = FindTableNumber(tree, "UNNAMED");
    if (!table) return 0;
    const auto prefix = KeyEntryPrefix(*table, i);
    std::vector<uint8_t> at(prefix.begin(), prefix.end());
    size_t n = 0;
    for (const TreeRecord* r = tree.FindFirstAbove(at);
         r != nullptr && r->key().size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), r->key().begin());
         r = tree.FindFirstAbove(at)) {
      at.assign(r->key().begin(), r->key().end());
      ++n;
    }
    return n;
  }

  int32_t BuildDynamic(const std::string& fields, const std::string* filter = nullptr) {
    OperationArguments args;
    args.key = &key(kDynamicIndex);
    args.fieldList = fields;
    if (filter != nullptr) args.text = *filter;
    return FileOperation(filter != nullptr ? kOpBUILDdynfilter : kOpBUILDdyn, builds(), args);
  }

  // Drops the first entry of key i from the file, behind the engine's back.
  void DropFirstEntry(uint8_t i) {
    PhysicalFile raw;
    ASSERT_EQ(raw.Open(Path("builds.VMX"), kShareDenyNone | 2, ""), 0);
    RecordTree tree(&raw);
    const auto table = FindTableNumber(tree, "UNNAMED");
    ASSERT_TRUE(table.has_value());
    const auto prefix = KeyEntryPrefix(*table, i);
    TreeRecord* first = tree.FindFirstAbove(std::vector<uint8_t>(prefix.begin(), prefix.end()));
    ASSERT_NE(first, nullptr);
    tree.Delete(first);
    ASSERT_EQ(raw.Commit(), 0);
  }

  HookGuard hooks_;
  const char* driver_string_ = "";
  std::unique_ptr<OwnedDeclaration> builds_;
};

TEST_F(KeyBuilderTest, AppendThenBuildKeyEntersExactlyTheAppendedRecords) {
  CreateAndOpenBuilds();
  Store(1, "Moss", "Ann", "TX", false);
  Store(2, "adams", "Bo", "CA", false);
  const uint32_t first_appended = static_cast<uint32_t>(PointerFile()) + 1;
  for (int i = 0; i < 10; ++i) {
    Store(10 + i, ("N" + std::to_string(9 - i)).c_str(), "x", "TX", true);
  }
  EXPECT_EQ(RecordsKey(key(kNameKey)), 2);
  EXPECT_EQ(Records(builds()), 12);

  BuildKey(key(kNameKey));
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(RecordsKey(key(kNameKey)), 12);
  const std::vector<std::string> order = InKeyOrder(kNameKey);
  ASSERT_EQ(order.size(), 12u);
  EXPECT_EQ(order.front(), "adams Bo");
  EXPECT_EQ(order[1], "Moss Ann");
  EXPECT_EQ(order[2], "N0 x");
  EXPECT_EQ(order.back(), "N9 x");
  Close(builds());
  EXPECT_EQ(StoredStatistics(kNameKey), (Statistics{12, 0}));
  // The unique key was left alone by BUILDkey of another key.
  EXPECT_EQ(StoredStatistics(kSurnameKey), (Statistics{2, first_appended}));
}

TEST_F(KeyBuilderTest, BuildFileWithTwoEqualUniqueValuesGives40AndEntersTheFirst) {
  CreateAndOpenBuilds();
  Store(1, "Smith", "Ann", "TX", true);
  Store(2, "Jones", "Bo", "CA", true);
  Store(3, "Smith", "Cy", "NY", true);
  // APPEND leaves no current record: the numbers come from reading.
  SetFile(builds());
  Next(builds());
  const uint32_t first = static_cast<uint32_t>(PointerFile());
  Next(builds());
  Next(builds());
  const uint32_t clash = static_cast<uint32_t>(PointerFile());
  ASSERT_EQ(Id(), 3);

  BuildFile(builds());
  EXPECT_EQ(ErrorCode(), kDuplicateKey);
  EXPECT_EQ(ErrorText(), "Creates Duplicate Key");
  EXPECT_EQ(RecordsKey(key(kSurnameKey)), 2);
  EXPECT_EQ(Records(builds()), 3);
  // The entry of Smith belongs to the first record.
  Fill(0, "Smith", "", "");
  GetFileKey(builds(), key(kSurnameKey));
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(PointerFile(), static_cast<int32_t>(first));
  EXPECT_EQ(Given(), "Ann");
  // The NAMEKEY before it was built completely.
  EXPECT_EQ(RecordsKey(key(kNameKey)), 3);
  Close(builds());
  EXPECT_EQ(StoredStatistics(kSurnameKey), (Statistics{2, clash}));
  EXPECT_EQ(StoredStatistics(kNameKey), (Statistics{3, 0}));
}

TEST_F(KeyBuilderTest, BuildFileOnAClosedFileOpensBuildsAndClosesIt) {
  CreateAndOpenBuilds();
  AppendMany(30);
  Close(builds());
  ASSERT_EQ(ErrorCode(), 0);
  BuildFile(builds());
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(StoredStatistics(kNameKey), (Statistics{30, 0}));
  EXPECT_EQ(StoredStatistics(kSurnameKey), (Statistics{30, 0}));
  // BUILDfile leaves the INDEX alone.
  EXPECT_EQ(StoredEntries(kStateIndex), 0u);
  // The build let the file go: another instance may open it deny-all.
  Open(builds(), kReadWriteDenyAll);
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
}

TEST_F(KeyBuilderTest, BuildKeyOfAnIndexReplacesItsStaleEntries) {
  CreateAndOpenBuilds();
  Store(1, "A", "a", "TX", false);
  Store(2, "B", "b", "CA", false);
  BuildKey(key(kStateIndex));
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  ASSERT_EQ(InKeyOrder(kStateIndex), (std::vector<std::string>{"B b", "A a"}));
  // A change is not entered into an INDEX: it lowers the mark instead.
  Fill(1, "A", "a", "AK");
  SetFile(builds());
  Next(builds());
  Fill(1, "A", "a", "AK");
  Put(builds());
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  BuildKey(key(kStateIndex));
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(InKeyOrder(kStateIndex), (std::vector<std::string>{"A a", "B b"}));
  EXPECT_EQ(RecordsKey(key(kStateIndex)), 2);
  Close(builds());
  EXPECT_EQ(StoredEntries(kStateIndex), 2u);
  EXPECT_EQ(StoredStatistics(kStateIndex), (Statistics{2, 0}));
}

TEST_F(KeyBuilderTest, FullBuildRemovesAndRecreatesEveryEntryOfACompleteKey) {
  CreateAndOpenBuilds();
  Store(1, "Ames", "a", "TX", false);
  Store(2, "Berg", "b", "TX", false);
  Store(3, "Cole", "c", "TX", false);
  Close(builds());
  // Damage the complete key behind the engine's back: drop one entry and
  // plant one for a record that does not exist.
  {
    PhysicalFile raw;
    ASSERT_EQ(raw.Open(Path("builds.VMX"), kShareDenyNone | 2, ""), 0);
    RecordTree tree(&raw);
    const auto table = FindTableNumber(tree, "UNNAMED");
    ASSERT_TRUE(table.has_value());
    const auto prefix = KeyEntryPrefix(*table, kNameKey);
    TreeRecord* first = tree.FindFirstAbove(std::vector<uint8_t>(prefix.begin(), prefix.end()));
    ASSERT_NE(first, nullptr);
    std::vector<uint8_t> planted(first->key().begin(), first->key().end());
    planted[planted.size() - 5] ^= 0x01;  // another value, still before "Berg"
    StoreBE32(planted.data() + planted.size() - 4, 0x00FFFFFF);
    tree.Delete(first);
    tree.Insert(TreeRecord::Make(planted, planted.size()));
    ASSERT_EQ(raw.Commit(), 0);
  }
  Open(builds(), kReadWriteDenyWrite);
  // Without FULLBUILD a complete key is not built again.
  BuildKey(key(kNameKey));
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(InKeyOrder(kNameKey), (std::vector<std::string>{"Berg b", "Cole c"}));
  EXPECT_EQ(Send(builds(), "FULLBUILD=on"), "OFF");
  BuildKey(key(kNameKey));
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(InKeyOrder(kNameKey), (std::vector<std::string>{"Ames a", "Berg b", "Cole c"}));
  EXPECT_EQ(RecordsKey(key(kNameKey)), 3);
  Close(builds());
  EXPECT_EQ(StoredEntries(kNameKey), 3u);
}

TEST_F(KeyBuilderTest, FullBuildInTheDriverStringRebuildsEveryKeyAndMarksIndexesIncomplete) {
  driver_string_ = "/FULLBUILD=ON";
  CreateAndOpenBuilds();
  Store(1, "Ames", "a", "TX", false);
  Store(2, "Berg", "b", "CA", false);
  Store(3, "Cole", "c", "NY", false);
  BuildKey(key(kStateIndex));
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  Close(builds());
  EXPECT_EQ(StoredStatistics(kStateIndex), (Statistics{3, 0}));
  DropFirstEntry(kNameKey);
  Open(builds(), kReadWriteDenyWrite);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(GetProperty(builds(), "29232"), "1");
  BuildFile(builds());
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(InKeyOrder(kNameKey), (std::vector<std::string>{"Ames a", "Berg b", "Cole c"}));
  Close(builds());
  EXPECT_EQ(StoredStatistics(kNameKey), (Statistics{3, 0}));
  // The table's collation was stored again, so the index, which BUILDfile
  // does not build, must be built again before it is complete.
  EXPECT_EQ(StoredStatistics(kStateIndex), (Statistics{3, 1}));
  Open(builds(), kReadWriteDenyWrite);
  BuildKey(key(kStateIndex));
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(InKeyOrder(kStateIndex), (std::vector<std::string>{"Berg b", "Cole c", "Ames a"}));
  Close(builds());
  EXPECT_EQ(StoredStatistics(kStateIndex), (Statistics{3, 0}));
}

TEST_F(KeyBuilderTest, PackKeepsEveryRecordAndBuildsTheKeys) {
  CreateAndOpenBuilds();
  AppendMany(400);
  BuildFile(builds());
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  // Delete every other record, in record order.
  SetFile(builds());
  std::vector<int32_t> kept;
  for (int n = 0;; ++n) {
    Next(builds());
    if (ErrorCode() != 0) break;
    if (n % 2 == 0) {
      Delete(builds());
      ASSERT_EQ(ErrorCode(), 0) << ErrorText();
    } else {
      kept.push_back(Id());
    }
  }
  Close(builds());
  const auto size_before = std::filesystem::file_size(Path("builds.VMX"));
  Open(builds(), kReadWriteDenyAll);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  Op(kOpPACK);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(Records(builds()), 200);
  EXPECT_EQ(RecordsKey(key(kNameKey)), 200);
  EXPECT_EQ(RecordsKey(key(kSurnameKey)), 200);
  SetFile(builds());
  std::vector<std::string> expected;
  for (int32_t id : kept) expected.push_back(std::to_string(id));
  EXPECT_EQ(ReadAll(builds(), true, [&] { return std::to_string(Id()); }), expected);
  Close(builds());
  EXPECT_LE(std::filesystem::file_size(Path("builds.VMX")), size_before);
}

TEST_F(KeyBuilderTest, DynamicIndexOrdersByTheComponentsGivenAtRunTime) {
  CreateAndOpenBuilds();
  // Appended, since the unique surname key would refuse the second Smith.
  Store(1, "Smith", "Zed", "TX", true);
  Store(2, "Brown", "Gus", "CA", true);
  Store(3, "Smith", "Ann", "NY", true);
  Store(4, "Jones", "Hana", "TX", true);
  Store(5, "Smith", "Max", "TX", true);
  ASSERT_EQ(BuildDynamic("-PEO:SURNAME, +peo:givenname"), 0) << ErrorText();
  EXPECT_EQ(InKeyOrder(kDynamicIndex),
            (std::vector<std::string>{"Smith Ann", "Smith Max", "Smith Zed", "Jones Hana",
                                      "Brown Gus"}));
  EXPECT_EQ(RecordsKey(key(kDynamicIndex)), 5);
  EXPECT_EQ(GetKeyProperty(key(kDynamicIndex), "29466"), "2");
  // Reading backwards gives the reverse order.
  SetKey(key(kDynamicIndex));
  Previous(builds());
  EXPECT_EQ(Surname() + " " + Given(), "Brown Gus");
  // A record added later is not in it until it is built again; BUILDkey
  // builds it anew with the components it has.
  Store(6, "Adams", "Zoe", "CA", true);
  EXPECT_EQ(RecordsKey(key(kDynamicIndex)), 5);
  BuildKey(key(kDynamicIndex));
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(RecordsKey(key(kDynamicIndex)), 6);
  SetKey(key(kDynamicIndex));
  Previous(builds());
  EXPECT_EQ(Surname() + " " + Given(), "Adams Zoe");
  SetFile(builds());
  for (Next(builds()); ErrorCode() == 0; Next(builds())) {
    if (Id() == 6) Delete(builds());
  }
  // A new build replaces the components and the entries.
  ASSERT_EQ(BuildDynamic("PEO:GIVENNAME"), 0) << ErrorText();
  EXPECT_EQ(InKeyOrder(kDynamicIndex),
            (std::vector<std::string>{"Smith Ann", "Brown Gus", "Jones Hana", "Smith Max",
                                      "Smith Zed"}));
  // EMPTY discards the entries.
  Op(kOpEMPTY);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(RecordsKey(key(kDynamicIndex)), 0);
  Close(builds());
  // Nothing of the dynamic index reached the file.
  EXPECT_EQ(StoredEntries(kDynamicIndex), 0u);
}

TEST_F(KeyBuilderTest, DynamicIndexRefusesWhatItCannotUse) {
  CreateAndOpenBuilds();
  Store(1, "Smith", "Zed", "TX", false);
  // A dynamic index that was never given components cannot be built.
  BuildKey(key(kDynamicIndex));
  EXPECT_EQ(ErrorCode(), kInvalidIndexString);
  const std::string bad_filter = "PEO:STATE = ";
  const struct {
    const char* fields;
    const std::string* filter;
  } cases[] = {
      {"", nullptr},                        // no components
      {"   ", nullptr},                     // blanks only
      {"PEO:NOSUCH", nullptr},              // unknown field
      {"PEO:SURNAME,", nullptr},            // an empty name after a comma
      {"PEO:SURNAME", &bad_filter},         // a filter that does not parse
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildDynamic(c.fields, c.filter), kInvalidIndexString) << "[" << c.fields << "]";
    EXPECT_EQ(ErrorText(), "Invalid Index String");
  }
  EXPECT_NE(FileErrorText().find("column"), std::string::npos) << FileErrorText();
  // A file key is not a dynamic index.
  OperationArguments args;
  args.key = &key(kNameKey);
  args.fieldList = "PEO:STATE";
  EXPECT_EQ(FileOperation(kOpBUILDdyn, builds(), args), kInvalidIndexString);
  EXPECT_EQ(InKeyOrder(kNameKey), (std::vector<std::string>{"Smith Zed"}));
}

TEST_F(KeyBuilderTest, DynamicIndexOverAFilterHoldsOnlyTheRecordsItAccepts) {
  CreateAndOpenBuilds();
  Store(1, "Smith", "Zed", "TX", false);
  Store(2, "Brown", "Gus", "CA", false);
  Store(3, "Adams", "Ann", "TX", false);
  Store(4, "Jones", "Hana", "tx", false);
  Store(5, "Kent", "Max", "NY", false);
  const struct {
    std::string filter;
    std::vector<std::string> expected;
  } cases[] = {
      {"PEO:STATE = 'TX'", {"Adams Ann", "Smith Zed"}},
      {"PEO:STATE = 'TX' OR PEO:SYSID >= 5", {"Adams Ann", "Kent Max", "Smith Zed"}},
      {"NOT (PEO:STATE = 'TX') AND PEO:SYSID < 5", {"Brown Gus", "Jones Hana"}},
      {"PEO:SYSID > 100", {}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(BuildDynamic("PEO:SURNAME", &c.filter), 0) << c.filter << ": " << ErrorText();
    EXPECT_EQ(InKeyOrder(kDynamicIndex), c.expected) << c.filter;
    EXPECT_EQ(RecordsKey(key(kDynamicIndex)), static_cast<int32_t>(c.expected.size()));
  }
  EXPECT_EQ(Records(builds()), 5);
}

// Whether any descriptor of this process still names the file at `path`.
bool HeldOpen(const std::string& path) {
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && target.rfind(path, 0) == 0) return true;
  }
  return false;
}

// Enough records that the name key's items pass a megabyte.
constexpr int kSpillingRecords = 23500;

TEST_F(KeyBuilderTest, BuildBeyondAMegabyteSpillsToATemporaryFileAndDeletesIt) {
  CreateAndOpenBuilds();
  AppendMany(kSpillingRecords);
  platform::test_support::ScratchDir spill_dir;
  ASSERT_TRUE(spill_dir.ok());
  std::vector<std::string> created;
  bool open_while_building = false;
  SetKeyBuildSpillOpener([&]() -> std::unique_ptr<SpillFile> {
    std::unique_ptr<TempSpillFile> file = TempSpillFile::Create(spill_dir.path());
    if (file != nullptr) {
      created.push_back(file->path());
      open_while_building = HeldOpen(file->path());
    }
    return file;
  });
  BuildKey(key(kNameKey));
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_TRUE(open_while_building);
  EXPECT_FALSE(HeldOpen(created[0]));
  EXPECT_FALSE(std::filesystem::exists(created[0]));
  EXPECT_TRUE(std::filesystem::is_empty(spill_dir.path()));
  EXPECT_EQ(RecordsKey(key(kNameKey)), kSpillingRecords);
  // Every entry came out of the merge in order.
  const std::vector<std::string> order = InKeyOrder(kNameKey);
  ASSERT_EQ(order.size(), static_cast<size_t>(kSpillingRecords));
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << order.front();
  Close(builds());
  EXPECT_EQ(StoredStatistics(kNameKey), (Statistics{kSpillingRecords, 0}));
}

// A temporary spill file whose reads fail after a number of them, so that
// a build fails in the middle of its merge.
class ReadsRunOut : public SpillFile {
 public:
  ReadsRunOut(std::unique_ptr<TempSpillFile> file, int reads) : file_(std::move(file)), left_(reads) {}
  bool Write(uint64_t offset, const uint8_t* data, size_t len) override {
    return file_->Write(offset, data, len);
  }
  bool Read(uint64_t offset, uint8_t* buf, size_t len, size_t* bytes_read) override {
    if (left_-- <= 0) return false;
    return file_->Read(offset, buf, len, bytes_read);
  }

 private:
  std::unique_ptr<TempSpillFile> file_;
  int left_;
};

TEST_F(KeyBuilderTest, SorterFailureLeavesTheMarkAtTheScanStartAndReportsAnError) {
  CreateAndOpenBuilds();
  Store(1, "Moss", "Ann", "TX", false);
  const uint32_t start = static_cast<uint32_t>(PointerFile()) + 1;
  AppendMany(kSpillingRecords, 2);
  const std::string missing_dir = Path("no-such-directory");
  const struct {
    const char* what;
    SpillFileOpener opener;
    bool some_entered;
  } cases[] = {
      // The temporary file cannot be made in a directory that does not exist.
      {"no temporary file", TempSpillFileOpener(missing_dir), false},
      // The merge stops halfway, after part of the entries went in.
      {"reads fail in the merge",
       []() -> std::unique_ptr<SpillFile> {
         return std::make_unique<ReadsRunOut>(TempSpillFile::Create(""), 1500);
       },
       true},
  };
  for (const auto& c : cases) {
    SetKeyBuildSpillOpener(c.opener);
    BuildKey(key(kNameKey));
    EXPECT_EQ(ErrorCode(), kFileSystemError) << c.what;
    EXPECT_EQ(FileErrorText(), "The temporary sort file could not be written or read back") << c.what;
    const int32_t entered = RecordsKey(key(kNameKey));
    if (c.some_entered) {
      EXPECT_GT(entered, 1) << c.what;
      EXPECT_LT(entered, kSpillingRecords) << c.what;
    } else {
      EXPECT_EQ(entered, 1) << c.what;
    }
    Close(builds());
    EXPECT_EQ(StoredStatistics(kNameKey), (Statistics{static_cast<uint32_t>(entered), start}))
        << c.what;
    Open(builds(), kReadWriteDenyWrite);
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  }
  // With a usable temporary file the next build starts there again and
  // completes the key.
  SetKeyBuildSpillOpener({});
  BuildKey(key(kNameKey));
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(RecordsKey(key(kNameKey)), kSpillingRecords + 1);
  Close(builds());
  EXPECT_EQ(StoredStatistics(kNameKey), (Statistics{kSpillingRecords + 1, 0}));
}

// What a program sees of a stepped build through the platform's hooks.
struct SteppedBuildWatch {
  std::vector<uint32_t> messages;
  std::vector<void*> parameters;
  std::vector<int32_t> percents;
  std::vector<int32_t> done;
  int cancel_at_report = -1;  // cancel the n-th progress report (from 0)
  bool cancel_done = false;

  void Install() {
    platform::SetBuildMessagePoster([this](uint32_t message, void* parameter) {
      messages.push_back(message);
      parameters.push_back(parameter);
      return true;
    });
    platform::SetBuildEventSender([this](platform::BuildEvent event, int32_t value) {
      if (event == platform::BuildEvent::kDone) {
        done.push_back(value);
        return cancel_done;
      }
      percents.push_back(value);
      return static_cast<int>(percents.size()) - 1 == cancel_at_report;
    });
  }
};

TEST_F(KeyBuilderTest, SteppedBuildRunsThroughBuildEventToCompletion) {
  CreateAndOpenBuilds();
  AppendMany(1000);
  SteppedBuildWatch watch;
  watch.Install();
  // 100: the finest step, a report every 128 records.
  ASSERT_EQ(SetProperty(builds(), "29446", "100"), 0) << ErrorText();
  BuildKey(key(kNameKey));
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  // Nothing was built yet: the step message went to the window.
  ASSERT_EQ(watch.messages, std::vector<uint32_t>{platform::kMessageBuildStep});
  EXPECT_EQ(watch.parameters[0], &builds());
  EXPECT_EQ(RecordsKey(key(kNameKey)), 0);
  EXPECT_TRUE(watch.percents.empty());

  EXPECT_EQ(BuildEvent(builds()), 0);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  // Reports after records 128, 256, ... 896.
  ASSERT_EQ(watch.percents.size(), 7u);
  EXPECT_TRUE(std::is_sorted(watch.percents.begin(), watch.percents.end()));
  EXPECT_EQ(watch.percents.front(), 12);
  EXPECT_EQ(watch.percents.back(), 89);
  EXPECT_EQ(watch.done, std::vector<int32_t>{0});
  EXPECT_EQ(RecordsKey(key(kNameKey)), 1000);
  // The build is over: other operations pass again, and a second BUILDevent
  // has nothing to do.
  Store(5000, "After", "build", "TX", false);
  EXPECT_EQ(BuildEvent(builds()), 0);
  EXPECT_EQ(watch.done.size(), 1u);
  Close(builds());
  EXPECT_EQ(StoredStatistics(kNameKey), (Statistics{1001, 0}));
}

TEST_F(KeyBuilderTest, CancelledSteppedBuildGives93) {
  CreateAndOpenBuilds();
  Store(1, "Moss", "Ann", "TX", false);
  const uint32_t start = static_cast<uint32_t>(PointerFile()) + 1;
  AppendMany(1000, 2);
  const struct {
    int cancel_at_report;
    bool cancel_done;
    size_t reports;
    Statistics stored;  // cancelled in the scan: nothing entered, the mark kept
  } cases[] = {
      {2, false, 3, {1, start}},
      {-1, true, 7, {1001, 0}},
  };
  for (const auto& c : cases) {
    SteppedBuildWatch watch;
    watch.cancel_at_report = c.cancel_at_report;
    watch.cancel_done = c.cancel_done;
    watch.Install();
    ASSERT_EQ(SetProperty(builds(), "29446", "100"), 0);
    BuildKey(key(kNameKey));
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
    BuildEvent(builds());
    EXPECT_EQ(ErrorCode(), kBuildCancelled);
    EXPECT_EQ(ErrorText(), "BUILD Cancelled");
    EXPECT_EQ(watch.percents.size(), c.reports);
    EXPECT_EQ(watch.done.size(), 1u);
    Close(builds());
    EXPECT_EQ(StoredStatistics(kNameKey), c.stored) << c.cancel_at_report;
    Open(builds(), kReadWriteDenyWrite);
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  }
}

TEST_F(KeyBuilderTest, ClosingTheTableDuringAProgressEventAbandonsTheBuild) {
  CreateAndOpenBuilds();
  Store(1, "Moss", "Ann", "TX", false);
  const uint32_t start = static_cast<uint32_t>(PointerFile()) + 1;
  AppendMany(1000, 2);
  SteppedBuildWatch watch;
  watch.Install();
  int reports = 0;
  platform::SetBuildEventSender([&](platform::BuildEvent event, int32_t) {
    if (event == platform::BuildEvent::kDone) {
      watch.done.push_back(0);
      return false;
    }
    if (++reports == 2) Close(builds());  // the program closes the file meanwhile
    return false;
  });
  ASSERT_EQ(SetProperty(builds(), "29446", "100"), 0);
  BuildKey(key(kNameKey));
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  OperationArguments args;
  EXPECT_EQ(FileOperation(kOpBUILDevent, builds(), args), -1);
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(reports, 2);
  EXPECT_TRUE(watch.done.empty());
  // Nothing of the abandoned build reached the file.
  EXPECT_EQ(StoredStatistics(kNameKey), (Statistics{1, start}));
  Open(builds(), kReadWriteDenyWrite);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(RecordsKey(key(kNameKey)), 1);
}

// A progress event runs without the driver's locks: another thread's
// operations on Velmarix files go on meanwhile, so a handler that waits for
// such a thread does not wait for ever.
TEST_F(KeyBuilderTest, AnotherThreadsOperationsRunWhileAProgressEventRuns) {
  CreateAndOpen(states());
  Close(states());
  CreateAndOpenBuilds();
  AppendMany(300);
  HookGuard guard;
  int reports = 0;
  bool other_finished = false;
  int32_t other_result = -1;
  std::thread other;
  std::promise<int32_t> done;
  std::future<int32_t> finished = done.get_future();
  platform::SetBuildEventSender([&](platform::BuildEvent event, int32_t) {
    if (event != platform::BuildEvent::kProgress || ++reports != 1) return false;
    other = std::thread([&done, this] {
      Open(states(), test_support::kReadWriteDenyNone);
      const int32_t opened = ErrorCode();
      Close(states());
      done.set_value(opened);
    });
    // Bounded: a thread kept out by the build would never answer.
    other_finished = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (other_finished) other_result = finished.get();
    return false;
  });
  platform::SetBuildMessagePoster([](uint32_t, void*) { return true; });
  ASSERT_EQ(SetProperty(builds(), "29446", "100"), 0) << ErrorText();
  BuildKey(key(kNameKey));
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(BuildEvent(builds()), 0);
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  if (other.joinable()) other.join();
  EXPECT_GE(reports, 1);
  EXPECT_TRUE(other_finished) << "the other thread's OPEN waited for the progress event";
  EXPECT_EQ(other_result, 0);
  EXPECT_EQ(RecordsKey(key(kNameKey)), 300);
}

TEST_F(KeyBuilderTest, SteppedBuildWithoutAWindowRunsAtOnce) {
  CreateAndOpenBuilds();
  AppendMany(20);
  ASSERT_EQ(SetProperty(builds(), "29446", "50"), 0);
  BuildKey(key(kNameKey));
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(RecordsKey(key(kNameKey)), 20);
}

}  // namespace
}  // namespace kv::engine
