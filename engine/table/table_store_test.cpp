// Tables in one file: creating, finding, checking and removing them on a
// simulated disk, and the data records of one table.
#include "engine/table/table_store.h"
#include "engine/store/faults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/store/engine_fault.h"
#include "engine/table/key_encoding.h"
#include "engine/testing/store_test_util.h"
#include "engine/table/table.h"
#include "filesvc/values/data_types.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"

namespace kv::engine {
namespace {

using filesvc::DataType;
using testing::Contents;
using testing::OpenOn;

TableDefinition TwoStrings() {
  TableDefinition d;
  d.record_length = 6;
  for (uint16_t i = 0; i < 2; ++i) {
    DefinitionField f;
    f.type = filesvc::TypeNumber(DataType::STRING);
    f.offset = static_cast<uint16_t>(i * 3);
    f.size = 3;
    f.number = i;
    f.name = "F" + std::to_string(i);
    f.element_length = 3;
    f.picture = "@s3";
    d.fields.push_back(f);
  }
  d.keys.push_back({std::nullopt, "K0", kKeyAttrNocase, {{0, 0}}});
  return d;
}

class TableStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = OpenOn(disk_);
    ASSERT_NE(file_, nullptr);
  }
  uint32_t Create(const std::string& name, const TableDefinition& d = TwoStrings()) {
    RecordTree tree(file_.get());
    return CreateTable(tree, name, d, d.keys.size(), filesvc::InitialCollationTables(), false);
  }
  void TearDown() override {
    if (file_ == nullptr) return;
    ASSERT_EQ(file_->Commit(), 0);
    EXPECT_TRUE(CheckIntegrity(*file_).ok()) << testing::Problems(CheckIntegrity(*file_));
  }

  std::shared_ptr<SimulatedDisk> disk_ = SimulatedDisk::Create();
  std::unique_ptr<PhysicalFile> file_;
};

TEST_F(TableStoreTest, CreatedTableIsFoundWithItsStatisticsAndCollation) {
  const uint32_t t = Create("ORDERS");
  RecordTree tree(file_.get());
  EXPECT_EQ(FindTableNumber(tree, "ORDERS"), t);
  EXPECT_EQ(FindTableNumber(tree, "ITEMS"), std::nullopt);
  Table table(file_.get(), t, 6, false, filesvc::InitialCollationTables(), {});
  EXPECT_EQ(table.ReadStatistics(kDataStatisticsIndex), (Statistics{0, 0}));
  EXPECT_EQ(table.ReadStatistics(0), (Statistics{0, 0}));
  EXPECT_EQ(table.ReadStatistics(1), std::nullopt);
  const auto stored = ReadStoredCollation(tree, t);
  ASSERT_TRUE(stored.has_value());
  EXPECT_FALSE(stored->oem);
  EXPECT_EQ(CheckStoredDefinition(tree, t, TwoStrings(), true), 0);
}

TEST_F(TableStoreTest, RecreatingReplacesOnlyThatTableUnderANewNumber) {
  const uint32_t orders = Create("ORDERS");
  const uint32_t items = Create("ITEMS");
  Table table(file_.get(), orders, 6, false, filesvc::InitialCollationTables(), {});
  table.InsertDataRecord(table.NewRecordNumber(), std::vector<uint8_t>(6, 'x'));
  const uint32_t again = Create("ORDERS");
  EXPECT_NE(again, orders);
  RecordTree tree(file_.get());
  EXPECT_EQ(FindTableNumber(tree, "ORDERS"), again);
  EXPECT_EQ(FindTableNumber(tree, "ITEMS"), items);
  for (const auto& [key, data] : Contents(*file_)) {
    const auto parsed = ParseRecordKey({reinterpret_cast<const uint8_t*>(key.data()), key.size()});
    ASSERT_TRUE(parsed.has_value());
    EXPECT_NE(parsed->table, orders) << RecordKindName(parsed->kind);
  }
}

struct MismatchCase {
  const char* what;
  void (*change)(TableDefinition&);
  const char* code;
};

class DefinitionMismatchTest : public TableStoreTest,
                               public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(DefinitionMismatchTest, Gives47NamingTheAttribute) {
  const uint32_t t = Create("ORDERS");
  const auto before = Contents(*file_);
  TableDefinition declared = TwoStrings();
  GetParam().change(declared);
  RecordTree tree(file_.get());
  filesvc::ClearError();
  EXPECT_EQ(CheckStoredDefinition(tree, t, declared, true), filesvc::kInvalidRecordDeclaration);
  EXPECT_EQ(filesvc::FileErrorCode(), GetParam().code);
  EXPECT_EQ(Contents(*file_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefinitionMismatchTest,
    ::testing::Values(
        MismatchCase{"size", [](TableDefinition& d) { d.fields[1].size = 4; },
                     "FIELD : 2 : SIZE : D00001"},
        MismatchCase{"key count", [](TableDefinition& d) { d.keys.clear(); },
                     "FILE : 0 : KEYS : D00001"},
        MismatchCase{"nocase", [](TableDefinition& d) { d.keys[0].attributes = 0; },
                     "KEY : 1 : ATTRIBUTE : D00001"},
        MismatchCase{"descending", [](TableDefinition& d) { d.keys[0].components[0].descending = 1; },
                     "COMPONENT : 1001 : ASCENDING : D00001"}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

TEST_F(TableStoreTest, ANewerStreamVersionGives47Version) {
  const uint32_t t = Create("ORDERS");
  RecordTree tree(file_.get());
  TreeRecord* block = tree.FindExact(DefinitionBlockKey(t, 0));
  ASSERT_NE(block, nullptr);
  std::vector<uint8_t> bytes(block->bytes().begin(), block->bytes().end());
  const size_t key_length = block->key_length();
  bytes[key_length] = 3;  // version, u16 little-endian
  tree.Delete(block);
  tree.Insert(TreeRecord::Make(bytes, key_length));
  filesvc::ClearError();
  EXPECT_EQ(CheckStoredDefinition(tree, t, TwoStrings(), true),
            filesvc::kInvalidRecordDeclaration);
  EXPECT_EQ(filesvc::FileErrorCode(), "VERSION");
  EXPECT_EQ(filesvc::FileErrorText(),
            "You are attempting to open a newer Velmarix file format than the driver supports");
}

TEST_F(TableStoreTest, DataRecordsRoundTripAndCount) {
  const uint32_t t = Create("ORDERS");
  Table table(file_.get(), t, 6, false, filesvc::InitialCollationTables(), {});
  const uint32_t a = table.NewRecordNumber();
  const uint32_t b = table.NewRecordNumber();
  EXPECT_GT(b, a);
  table.InsertDataRecord(a, std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'});
  table.InsertDataRecord(b, std::vector<uint8_t>(6, 'z'));
  EXPECT_TRUE(table.AdjustCount(kDataStatisticsIndex, 2));
  std::vector<uint8_t> out(6);
  ASSERT_TRUE(table.ReadDataRecord(a, out.data()));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcdef");
  EXPECT_TRUE(table.ReplaceDataRecord(a, std::vector<uint8_t>(6, 'q')));
  ASSERT_TRUE(table.ReadDataRecord(a, out.data()));
  EXPECT_EQ(std::string(out.begin(), out.end()), "qqqqqq");
  EXPECT_EQ(table.DataRecordAfter(0), a);
  EXPECT_EQ(table.DataRecordAfter(a), b);
  EXPECT_EQ(table.DataRecordAfter(b), std::nullopt);
  EXPECT_EQ(table.DataRecordBefore(0xFFFFFFFF), b);
  EXPECT_TRUE(table.DeleteDataRecord(b));
  EXPECT_FALSE(table.DeleteDataRecord(b));
  EXPECT_FALSE(table.ReadDataRecord(b, out.data()));
  EXPECT_EQ(table.ReadStatistics(kDataStatisticsIndex)->count, 2u);
}

TEST_F(TableStoreTest, AStoredRecordOfTheWrongLengthIsAFault) {
  const uint32_t t = Create("ORDERS");
  Table table(file_.get(), t, 6, false, filesvc::InitialCollationTables(), {});
  const uint32_t r = table.NewRecordNumber();
  Table shorter(file_.get(), t, 4, false, filesvc::InitialCollationTables(), {});
  shorter.InsertDataRecord(r, std::vector<uint8_t>(4, 'x'));
  std::vector<uint8_t> out(6);
  try {
    table.ReadDataRecord(r, out.data());
    ADD_FAILURE() << "no fault";
  } catch (const EngineFault& fault) {
    EXPECT_EQ(fault.number(), kFaultDataRecordLength);
  }
}

TEST_F(TableStoreTest, OemTablesStoreTextInTheOemCharacterSet) {
  const uint32_t t = Create("CITIES");
  const std::vector<TextField> texts = {{filesvc::TypeNumber(DataType::STRING), 0, 3},
                                        {filesvc::TypeNumber(DataType::CSTRING), 3, 3}};
  Table table(file_.get(), t, 6, true, filesvc::InitialCollationTables(), texts);
  const uint32_t r = table.NewRecordNumber();
  const std::vector<uint8_t> record = {0xC9, 'v', 'i', 0xE9, 0, 0xE9};  // "Évi", "é", 0, é
  table.InsertDataRecord(r, record);
  const TreeRecord* stored = table.tree().FindExact(DataRecordKey(t, r));
  ASSERT_NE(stored, nullptr);
  // É is 0x90 and é 0x82 in code page 437; after the CSTRING's zero nothing changes.
  EXPECT_EQ(std::vector<uint8_t>(stored->data().begin(), stored->data().end()),
            (std::vector<uint8_t>{0x90, 'v', 'i', 0x82, 0, 0xE9}));
  std::vector<uint8_t> out(6);
  ASSERT_TRUE(table.ReadDataRecord(r, out.data()));
  EXPECT_EQ(out, record);
}

TEST_F(TableStoreTest, DeletingATableLeavesTheOthers) {
  const uint32_t orders = Create("ORDERS");
  const uint32_t items = Create("ITEMS");
  RecordTree tree(file_.get());
  DeleteTableRecords(tree, orders);
  EXPECT_EQ(ReadStoredCollation(tree, orders), std::nullopt);
  EXPECT_TRUE(ReadStoredCollation(tree, items).has_value());
  EXPECT_EQ(CheckStoredDefinition(tree, items, TwoStrings(), true), 0);
}

}  // namespace
}  // namespace kv::engine
