// TableChecker: a sound file passes; each kind of damage planted into a
// STATES file through the raw tree is found and named.
#include "engine/tx/transactional_file.h"
#include "engine/check/table_checker.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/store/record_catalogue.h"
#include "engine/store/record_tree.h"
#include "engine/table/table_store.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::kReadWriteDenyNone;

// The result is kept as a signed number; MakeStates casts it to uint32_t for use as a record
// number in the tree keys.
int32_t PointerFile(FileDeclaration& file) {
  OperationArguments args;
  return FileOperation(kOpPOINTERfile, file, args);
}

// What a damage step gets: the raw tree of STATES.VMX and the table's
// number and records by state code.
struct Planted {
  // The tree is a reference to the one DamageIsFound opened, so changes made here reach the file
  // with that test's Commit.
  RecordTree& tree;
  uint32_t table;
  // Looked up with operator[], which adds a 0 for a code that is not there: use only AK, CA and
  // TX.
  std::map<std::string, uint32_t> records;
};

// Puts new data under an existing key by deleting the record and inserting another with the same
// key. The key must be present, as the result of FindExact goes straight to Delete. It is read
// again after the deletion, so it should be the caller's own bytes, not a view into the record
// being replaced.
void Replace(RecordTree& tree, std::span<const uint8_t> key, std::span<const uint8_t> data) {
  tree.Delete(tree.FindExact(key));
  std::vector<uint8_t> bytes(key.begin(), key.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  tree.Insert(TreeRecord::Make(bytes, key.size()));
}

// The bytes are the key followed at once by the data; key_length marks where the one ends and the
// other begins.
void Insert(RecordTree& tree, std::vector<uint8_t> bytes, size_t key_length) {
  tree.Insert(TreeRecord::Make(bytes, key_length));
}

// The entry key of key 0 (STA:STATEKEY, unique: key = T, 0, components) of
// the record with this code, found in the tree.
std::vector<uint8_t> EntryOf(Planted& p, const std::string& code) {
  const auto prefix = KeyEntryPrefix(p.table, 0);
  // Walks upwards from the prefix, each step starting at the record just seen, until an entry
  // names the wanted record or the tree runs out. The key is returned as a copy, so it stays
  // usable after the entry is deleted.
  for (TreeRecord* r = p.tree.FindFirstAbove(KeyView(prefix)); r != nullptr;
       r = p.tree.FindFirstAbove(r)) {
    const auto owner = KeyEntryRecordNumber(r->key(), r->data());
    if (owner && *owner == p.records[code]) return {r->key().begin(), r->key().end()};
  }
  // This failure does not stop the test: the caller goes on with an empty key.
  ADD_FAILURE() << "no entry for " << code;
  return {};
}

struct DamageCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits
  // only.
  const char* name;
  std::function<void(Planted&)> damage;
  const char* problem;  // a part of the line the check must report
};

// Serves both TEST_F and TEST_P tests. Only the TEST_P ones have a DamageCase, so the others must
// not call GetParam.
class TableCheckerTest : public test_support::VelmarixTest,
                         public ::testing::WithParamInterface<DamageCase> {
 protected:
  // STATES.VMX with AK, CA, TX; the numbers of their records.
  std::map<std::string, uint32_t> MakeStates() {
    CreateAndOpen(states());
    std::map<std::string, uint32_t> records;
    for (const char* code : {"AK", "CA", "TX"}) {
      SetState(code);
      Add(states());
      EXPECT_EQ(ErrorCode(), 0);
      // Must follow its own Add directly, while the file still stands on the record just added.
      records[code] = static_cast<uint32_t>(PointerFile(states()));
    }
    Close(states());
    return records;
  }

  // Opens the file afresh, so it judges what was committed. Damage has to leave the tree itself
  // sound, because CheckFile goes on to the tables only then.
  std::vector<std::string> Check() {
    TransactionalFile file;
    EXPECT_EQ(file.Open(Path("STATES.VMX"), kShareDenyNone, ""), 0);
    return CheckFile(file).problems;
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
};

// Changing CA to NV alters the key value, so Put has to replace the key entry along with the data.
// Deleting TX has to take away its entry and lower the counts. AK and NV remain.
TEST_F(TableCheckerTest, FileWrittenThroughTheDriverIsSound) {
  MakeStates();
  Open(states(), kReadWriteDenyNone);
  SetState("CA");
  GetFileKey(states(), stateKey());
  SetState("NV");
  Put(states());
  SetState("TX");
  GetFileKey(states(), stateKey());
  Delete(states());
  EXPECT_EQ(ErrorCode(), 0);
  Close(states());
  EXPECT_EQ(Check(), std::vector<std::string>{});
}

TEST_P(TableCheckerTest, DamageIsFound) {
  std::map<std::string, uint32_t> records = MakeStates();
  {
    // The block ends the raw file's and the tree's lifetime before Check opens the same file.
    TransactionalFile raw;
    ASSERT_EQ(raw.Open(Path("STATES.VMX"), kShareDenyNone | 2, ""), 0);
    RecordTree tree(&raw);
    const auto table = FindTableNumber(tree, "UNNAMED");
    ASSERT_TRUE(table.has_value());
    Planted planted{tree, *table, records};
    GetParam().damage(planted);
    ASSERT_EQ(raw.Commit(), 0);
  }
  ExpectDamaged("STATES.VMX");
  const std::vector<std::string> problems = Check();
  // Looks for the expected text anywhere in the list, because one kind of damage may cause further
  // problems.
  EXPECT_NE(Joined(problems).find(GetParam().problem), std::string::npos) << Joined(problems);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, TableCheckerTest,
    ::testing::Values(
        DamageCase{"DataCountOff",
                   [](Planted& p) {
                     // The first number is the count, the second the completeness mark. A mark of
                     // 0 excuses no entry, as EntryMissing shows.
                     Replace(p.tree, StatisticsKey(p.table, kDataStatisticsIndex),
                             EncodeStatistics({7, 0}));
                   },
                   "data records: statistics count 7, but 3 in the file"},
        DamageCase{"KeyCountOff",
                   [](Planted& p) {
                     Replace(p.tree, StatisticsKey(p.table, 0), EncodeStatistics({2, 0}));
                   },
                   "key 0: statistics count 2, but 3 in the file"},
        DamageCase{"EntryMissing",
                   [](Planted& p) {
                     const std::vector<uint8_t> key = EntryOf(p, "CA");
                     p.tree.Delete(p.tree.FindExact(key));
                     // Lowers the count to the two entries left, so that the missing entry is the
                     // only disagreement.
                     Replace(p.tree, StatisticsKey(p.table, 0), EncodeStatistics({2, 0}));
                   },
                   "key 0 has no entry for it"},
        DamageCase{"EntryOfAMissingRecord",
                   [](Planted& p) {
                     p.tree.Delete(p.tree.FindExact(DataRecordKey(p.table, p.records["TX"])));
                     // The data count follows the deletion, while the entry of TX stays behind and
                     // key 0 still rightly counts three.
                     Replace(p.tree, StatisticsKey(p.table, kDataStatisticsIndex),
                             EncodeStatistics({2, 0}));
                   },
                   "does not exist"},
        DamageCase{"RecordChangedUnderItsEntry",
                   [](Planted& p) {
                     // Two bytes, as the definition requires, so the length check passes and only
                     // the comparison with the entry for AK can fail.
                     const uint8_t zz[] = {'Z', 'Z'};
                     Replace(p.tree, DataRecordKey(p.table, p.records["AK"]), zz);
                   },
                   "does not match record"},
        DamageCase{"RecordOfTheWrongLength",
                   [](Planted& p) {
                     const uint8_t three[] = {'A', 'K', '!'};
                     Replace(p.tree, DataRecordKey(p.table, p.records["AK"]), three);
                   },
                   ": 3 bytes, the definition says 2"},
        DamageCase{"EntryOfTheWrongLength",
                   [](Planted& p) {
                     std::vector<uint8_t> key = EntryOf(p, "AK");
                     p.tree.Delete(p.tree.FindExact(key));
                     // Lengthens the key itself: key.size() is taken after this, so the extra byte
                     // counts as key and not as data. The record number follows as the entry's
                     // data, and the number of entries stays three.
                     key.push_back('!');
                     const auto r = IdBytes(p.records["AK"]);
                     std::vector<uint8_t> bytes = key;
                     bytes.insert(bytes.end(), r.begin(), r.end());
                     Insert(p.tree, bytes, key.size());
                   },
                   "wrong length for the key"},
        DamageCase{"SegmentOfAMemoTheTableLacks",
                   [](Planted& p) {
                     // The segment belongs to an existing record, so what is wrong is the memo,
                     // which STATES does not declare.
                     const auto key = MemoSegmentKey(p.table, p.records["AK"], 0, 0);
                     std::vector<uint8_t> bytes(key.begin(), key.end());
                     bytes.push_back('x');
                     Insert(p.tree, bytes, key.size());
                   },
                   "segments of a memo the definition lacks"},
        DamageCase{"RecordAboveLastId",
                   [](Planted& p) {
                     // One above lastId is the smallest number that breaks the rule. The raw
                     // insert adjusts neither the statistics nor key 0, so other problems may be
                     // listed too.
                     const uint32_t above = IdValue(p.tree.file()->header().lastId) + 1;
                     const auto key = DataRecordKey(p.table, above);
                     std::vector<uint8_t> bytes(key.begin(), key.end());
                     bytes.insert(bytes.end(), {'W', 'A'});
                     Insert(p.tree, bytes, key.size());
                   },
                   "lies above the last identifier issued (lastId "},
        DamageCase{"OverlaidFlagNeitherZeroNorOne",
                   [](Planted& p) {
                     const auto key = DefinitionBlockKey(p.table, 0);
                     const TreeRecord* block = p.tree.FindExact(key);
                     // Copied because Replace below deletes the record that block points to.
                     const std::vector<uint8_t> stream(block->data().begin(), block->data().end());
                     auto read = ReadDefinitionStream(BlocksOf(stream));
                     // Inside the lambda a failed ASSERT leaves only the lambda; DamageIsFound
                     // still goes on to commit and check.
                     ASSERT_TRUE(read.ok());
                     TableDefinition d = read.value().definition;
                     d.fields.at(0).overlaid = 2;
                     const auto written = EncodeDefinitionStream(d);
                     ASSERT_TRUE(written.ok());
                     // Only block 0 is rewritten, so the whole stream has to fit into one block.
                     ASSERT_LE(written.value().size(), kDefinitionBlockSize);
                     Replace(p.tree, key, written.value());
                   },
                   "definition unreadable: item 0 at byte 10: flag neither 0 nor 1"},
        DamageCase{"DefinitionGone",
                   [](Planted& p) { p.tree.Delete(p.tree.FindExact(DefinitionBlockKey(p.table, 0))); },
                   "no definition"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Entries at or above a key's completeness mark may be missing: the key is
// waiting for a build, which is not damage.
TEST_F(TableCheckerTest, EntriesAboveTheCompletenessMarkMayBeMissing) {
  std::map<std::string, uint32_t> records = MakeStates();
  {
    TransactionalFile raw;
    ASSERT_EQ(raw.Open(Path("STATES.VMX"), kShareDenyNone | 2, ""), 0);
    RecordTree tree(&raw);
    const uint32_t table = *FindTableNumber(tree, "UNNAMED");
    Planted planted{tree, table, records};
    tree.Delete(tree.FindExact(EntryOf(planted, "TX")));
    // The mark is TX's own number, the lowest one that is excused, and the count of 2 matches the
    // entries of AK and CA. With a mark of 0 the same loss is reported, as in EntryMissing.
    Replace(tree, StatisticsKey(table, 0), EncodeStatistics({2, records["TX"]}));
    ASSERT_EQ(raw.Commit(), 0);
  }
  EXPECT_EQ(Check(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kv::engine
