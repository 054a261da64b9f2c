// KeySet on a simulated disk: entries made, moved and removed with the
// records, clashes undone, DUP, OPT, NOCASE and INDEX keys.
#include "engine/table/key_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/testing/store_test_util.h"
#include "engine/table/table_store.h"
#include "filesvc/values/data_types.h"
#include "filesvc/errors/error_codes.h"

namespace kv::engine {
namespace {

using filesvc::DriverFieldEntry;
using filesvc::DriverKeyEntry;

// Records of two 3-byte STRING fields.
constexpr uint32_t kLength = 6;

class KeySetTest : public ::testing::Test {
 protected:
  // Keys: one per entry of `attributes`, key i on field i % 2.
  void Build(std::vector<uint32_t> attributes) {
    file_ = testing::OpenOn(disk_);
    ASSERT_NE(file_, nullptr);
    instance_.recordLength = kLength;
    for (uint32_t i = 0; i < 2; ++i) {
      DriverFieldEntry f;
      f.type = filesvc::TypeNumber(filesvc::DataType::STRING);
      f.offset = i * 3;
      f.size = f.elementSize = 3;
      f.number = i;
      instance_.fields.push_back(f);
    }
    for (uint32_t k = 0; k < attributes.size(); ++k) {
      auto key = std::make_unique<DriverKeyEntry>();
      key->number = k;
      key->attributes = attributes[k];
      key->components.push_back({&instance_.fields[k % 2], false});
      key->componentCount = 1;
      instance_.keys.push_back(std::move(key));
    }
    RecordTree tree(file_.get());
    const uint32_t t = CreateTable(tree, "T", {}, attributes.size(),
                                   filesvc::InitialCollationTables(), false);
    table_ = std::make_unique<Table>(file_.get(), t, kLength, false,
                                     filesvc::InitialCollationTables(), std::vector<TextField>{});
    keys_ = KeySet::Make(instance_, table_.get());
    ASSERT_NE(keys_, nullptr);
  }

  void TearDown() override {
    if (file_ == nullptr) return;
    ASSERT_EQ(file_->Commit(), 0);
    EXPECT_TRUE(CheckIntegrity(*file_).ok());
  }

  static std::vector<uint8_t> Rec(const std::string& six) { return {six.begin(), six.end()}; }

  int32_t Add(const std::string& six, uint32_t r) {
    const std::vector<uint8_t> record = Rec(six);
    return keys_->UpdateKeys(record.data(), nullptr, r, false);
  }

  // Record numbers of key i's entries, in key order.
  std::vector<uint32_t> Entries(size_t i) {
    std::vector<uint32_t> out;
    const auto prefix = KeyEntryPrefix(table_->number(), static_cast<uint8_t>(i));
    std::vector<uint8_t> from(prefix.begin(), prefix.end());
    while (auto e = keys_->EntryAfter(i, from)) {
      out.push_back(e->record);
      from = e->key;
    }
    return out;
  }

  std::shared_ptr<SimulatedDisk> disk_ = SimulatedDisk::Create();
  std::unique_ptr<PhysicalFile> file_;
  filesvc::DriverInstance instance_;
  std::unique_ptr<Table> table_;
  std::unique_ptr<KeySet> keys_;
};

TEST_F(KeySetTest, AClashUndoesTheKeysAlreadyChanged) {
  Build({0, 0});
  ASSERT_EQ(Add("aaabbb", 10), 0);
  EXPECT_EQ(Add("cccbbb", 11), filesvc::kDuplicateKey);
  EXPECT_EQ(Entries(0), (std::vector<uint32_t>{10}));
  EXPECT_EQ(Entries(1), (std::vector<uint32_t>{10}));
  EXPECT_EQ(keys_->CountEntries(0), 1u);
  EXPECT_EQ(keys_->CountEntries(1), 1u);
}

TEST_F(KeySetTest, NocaseMakesCaseVariantsClash) {
  Build({kKeyAttrNocase, 0});
  ASSERT_EQ(Add("SMIxxx", 10), 0);
  EXPECT_EQ(Add("smiyyy", 11), filesvc::kDuplicateKey);
  EXPECT_EQ(keys_->FindByValue(0, Rec("sMizzz")), 10u);
  EXPECT_TRUE(keys_->IsDuplicate(0, Rec("smizzz"), 0));
  EXPECT_FALSE(keys_->IsDuplicate(0, Rec("smizzz"), 10));
}

TEST_F(KeySetTest, DupKeysOrderEqualValuesByRecordNumber) {
  Build({kKeyAttrDup});
  ASSERT_EQ(Add("bbb...", 30), 0);
  ASSERT_EQ(Add("aaa...", 20), 0);
  ASSERT_EQ(Add("bbb...", 12), 0);
  EXPECT_EQ(Entries(0), (std::vector<uint32_t>{20, 12, 30}));
  EXPECT_EQ(keys_->FindByValue(0, Rec("bbbzzz")), 12u);
  EXPECT_FALSE(keys_->IsDuplicate(0, Rec("bbb..."), 0));
}

TEST_F(KeySetTest, OptLeavesEmptyComponentsOut) {
  Build({kKeyAttrOpt});
  ASSERT_EQ(Add("   xxx", 10), 0);
  ASSERT_EQ(Add("   yyy", 11), 0);
  ASSERT_EQ(Add("aaazzz", 12), 0);
  EXPECT_EQ(Entries(0), (std::vector<uint32_t>{12}));
  EXPECT_FALSE(keys_->IsDuplicate(0, Rec("   zzz"), 0));
}

TEST_F(KeySetTest, ChangesMoveEntriesAndDeletionRemovesThem) {
  Build({0, kKeyAttrNocase});
  ASSERT_EQ(Add("aaabbb", 10), 0);
  const std::vector<uint8_t> old_image = Rec("aaabbb");
  const std::vector<uint8_t> new_image = Rec("cccBBB");  // key 1 unchanged under NOCASE
  ASSERT_EQ(keys_->UpdateKeys(new_image.data(), old_image.data(), 10, false), 0);
  EXPECT_EQ(keys_->FindByValue(0, Rec("aaa...")), std::nullopt);
  EXPECT_EQ(keys_->FindByValue(0, Rec("ccc...")), 10u);
  ASSERT_EQ(keys_->UpdateKeys(nullptr, new_image.data(), 10, false), 0);
  EXPECT_TRUE(Entries(0).empty());
  EXPECT_TRUE(Entries(1).empty());
  EXPECT_EQ(keys_->CountEntries(0), 0u);
}

TEST_F(KeySetTest, IndexesAndAppendsOnlyLowerTheCompletenessMark) {
  Build({kKeyAttrIndex, 0});
  ASSERT_EQ(Add("aaabbb", 20), 0);
  ASSERT_EQ(Add("cccddd", 15), 0);
  EXPECT_TRUE(Entries(0).empty());
  EXPECT_EQ(table_->ReadStatistics(0)->second, 15u);
  const std::vector<uint8_t> appended = Rec("eeefff");
  ASSERT_EQ(keys_->UpdateKeys(appended.data(), nullptr, 30, true), 0);
  EXPECT_EQ(Entries(1), (std::vector<uint32_t>{20, 15}));
  EXPECT_EQ(table_->ReadStatistics(1)->second, 30u);
}

}  // namespace
}  // namespace kv::engine

namespace kv::engine {
namespace {

// Records of a LONG number and a STRING(6) name, each a unique key: entry
// keys long enough for a reader to find them through the key's leaf
// directory.
constexpr uint32_t kNumberedLength = 10;
constexpr uint32_t kNumbered = 12000;  // a few hundred leaves of each key

class NumberedKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = testing::OpenOn(disk_);
    ASSERT_NE(file_, nullptr);
    instance_.recordLength = kNumberedLength;
    const filesvc::DataType types[] = {filesvc::DataType::LONG, filesvc::DataType::STRING};
    const uint32_t offsets[] = {0, 4};
    const uint32_t sizes[] = {4, 6};
    for (uint32_t i = 0; i < 2; ++i) {
      DriverFieldEntry f;
      f.type = filesvc::TypeNumber(types[i]);
      f.offset = offsets[i];
      f.size = f.elementSize = sizes[i];
      f.number = i;
      instance_.fields.push_back(f);
    }
    for (uint32_t k = 0; k < 2; ++k) {
      auto key = std::make_unique<DriverKeyEntry>();
      key->number = k;
      key->components.push_back({&instance_.fields[k], false});
      key->componentCount = 1;
      instance_.keys.push_back(std::move(key));
    }
    RecordTree tree(file_.get());
    const uint32_t t = CreateTable(tree, "N", {}, 2, filesvc::InitialCollationTables(), false);
    auto table = [&] {
      return std::make_unique<Table>(file_.get(), t, kNumberedLength, false,
                                     filesvc::InitialCollationTables(), std::vector<TextField>{});
    };
    writer_table_ = table();
    reader_table_ = table();
    writer_ = KeySet::Make(instance_, writer_table_.get());
    reader_ = KeySet::Make(instance_, reader_table_.get());
    ASSERT_NE(writer_, nullptr);
    ASSERT_NE(reader_, nullptr);
  }

  // The record of number n (negative ones too) and a name made from it.
  static std::vector<uint8_t> Record(int32_t n, uint32_t salt = 0) {
    std::vector<uint8_t> record(kNumberedLength, ' ');
    std::memcpy(record.data(), &n, 4);
    const uint32_t v = static_cast<uint32_t>(n) * 2654435761u + salt;
    for (int i = 0; i < 6; ++i) record[4 + i] = static_cast<uint8_t>('a' + (v >> (4 * i)) % 16);
    return record;
  }

  void Add(int32_t n, uint32_t r, uint32_t salt = 0) {
    const std::vector<uint8_t> record = Record(n, salt);
    ASSERT_EQ(writer_->UpdateKeys(record.data(), nullptr, r, false), 0) << n;
    model_[n] = {r, salt};
  }
  void Remove(int32_t n) {
    const auto [r, salt] = model_.at(n);
    const std::vector<uint8_t> record = Record(n, salt);
    ASSERT_EQ(writer_->UpdateKeys(nullptr, record.data(), r, false), 0) << n;
    model_.erase(n);
  }

  // In read mode, every number from `low` to `high` and every name of the
  // model found by value as the model says, twice: the second pass goes
  // through the leaves the first learnt.
  std::vector<std::string> Mismatches(int32_t low, int32_t high) {
    LeaveWriterMode(*file_);
    std::vector<std::string> wrong;
    for (int pass = 0; pass < 2; ++pass) {
      for (int32_t n = low; n <= high; ++n) {
        // Record numbers start at 1: 0 stands for no entry.
        const auto it = model_.find(n);
        const uint32_t expected = it == model_.end() ? 0 : it->second.first;
        const std::vector<uint8_t> record = Record(n, it == model_.end() ? 0 : it->second.second);
        if (reader_->FindByValue(0, record).value_or(0) != expected) {
          wrong.push_back("number " + std::to_string(n));
        }
        if (expected != 0 && reader_->FindByValue(1, record).value_or(0) != expected) {
          wrong.push_back("name of " + std::to_string(n));
        }
      }
    }
    return wrong;
  }

  // The same through the writer itself, in writer mode, before any commit.
  std::vector<std::string> WriterMismatches(int32_t low, int32_t high) {
    std::vector<std::string> wrong;
    for (int32_t n = low; n <= high; ++n) {
      const auto it = model_.find(n);
      const uint32_t expected = it == model_.end() ? 0 : it->second.first;
      const std::vector<uint8_t> record = Record(n, it == model_.end() ? 0 : it->second.second);
      if (writer_->FindByValue(0, record).value_or(0) != expected) {
        wrong.push_back("number " + std::to_string(n));
      }
    }
    return wrong;
  }

  std::shared_ptr<SimulatedDisk> disk_ = SimulatedDisk::Create();
  std::unique_ptr<PhysicalFile> file_;
  filesvc::DriverInstance instance_;
  std::unique_ptr<Table> writer_table_;
  std::unique_ptr<Table> reader_table_;
  std::unique_ptr<KeySet> writer_;
  std::unique_ptr<KeySet> reader_;
  std::map<int32_t, std::pair<uint32_t, uint32_t>> model_;  // number: record, salt
};

// A reader's finds by value through the leaves it learnt see every change
// the writer commits between two passes: entries removed from the middle
// of leaves and in stretches, added in between (splitting leaves), moved
// to another record, and numbers on both sides of zero.
TEST_F(NumberedKeysTest, ReadsThroughLearntLeavesSeeEveryCommittedChange) {
  for (int32_t n = -200; n < static_cast<int32_t>(kNumbered); n += 2) Add(n, 1 + static_cast<uint32_t>(n + 200));
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Step> steps = {
      {"nothing", [] {}},
      {"removed from the middle of leaves", [&] {
         for (int32_t n = 14; n < static_cast<int32_t>(kNumbered); n += 14) Remove(n);
       }},
      {"a stretch removed", [&] {
         for (int32_t n = 4000; n <= 7000; ++n) if (model_.count(n)) Remove(n);
       }},
      {"added in between", [&] {
         for (int32_t n = -199; n < static_cast<int32_t>(kNumbered); n += 4) Add(n, 50000 + static_cast<uint32_t>(n + 200));
       }},
      {"moved to other records, names changed", [&] {
         for (int32_t n = 3; n < static_cast<int32_t>(kNumbered); n += 40) {
           if (model_.count(n) == 0) continue;
           Remove(n);
           Add(n, 90000 + static_cast<uint32_t>(n), 7);
         }
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    ASSERT_EQ(file_->Commit(), 0);
    EXPECT_EQ(Mismatches(-210, static_cast<int32_t>(kNumbered) + 10), std::vector<std::string>{});
  }
}

// A writer finds entries by value through the leaves it learnt as well:
// inside one transaction, between its own removals (which empty the entries
// of their leaves), additions that split leaves and entries moved to other
// records, every find answers as the tree does; the file stays sound.
TEST_F(NumberedKeysTest, AWritersFindsThroughLearntLeavesSeeItsOwnChanges) {
  for (int32_t n = 0; n < static_cast<int32_t>(kNumbered); n += 2) Add(n, 1 + static_cast<uint32_t>(n));
  ASSERT_EQ(file_->Commit(), 0);
  EnterWriterMode(*file_);
  const int32_t high = static_cast<int32_t>(kNumbered) + 10;
  EXPECT_EQ(WriterMismatches(-10, high), std::vector<std::string>{});
  for (int32_t n = 10; n < static_cast<int32_t>(kNumbered); n += 10) Remove(n);
  EXPECT_EQ(WriterMismatches(-10, high), std::vector<std::string>{});
  for (int32_t n = 1; n < static_cast<int32_t>(kNumbered); n += 6) Add(n, 40000 + static_cast<uint32_t>(n));
  EXPECT_EQ(WriterMismatches(-10, high), std::vector<std::string>{});
  for (int32_t n = 4; n < static_cast<int32_t>(kNumbered); n += 30) {
    if (model_.count(n) == 0) continue;
    Remove(n);
    Add(n, 80000 + static_cast<uint32_t>(n), 3);
  }
  EXPECT_EQ(WriterMismatches(-10, high), std::vector<std::string>{});
  ASSERT_EQ(file_->Commit(), 0);
  EXPECT_TRUE(CheckIntegrity(*file_).ok());
  EXPECT_EQ(Mismatches(-10, high), std::vector<std::string>{});
}

}  // namespace
}  // namespace kv::engine
