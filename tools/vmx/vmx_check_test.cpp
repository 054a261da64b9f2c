// vmx check: 0 on every sample, 1 with problem lines on a damaged copy, 2 on
// a file that is no Velmarix file; the file is never changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "engine/tx/transactional_file.h"
#include "engine/store/physical_file.h"
#include "engine/store/record_catalogue.h"
#include "engine/store/record_tree.h"
#include "engine/table/table_store.h"

#include "engine/check/table_checker.h"
#include "tools/vmx/vmx_file.h"
#include "tools/vmx/vmx_test_util.h"
#include "platform/test_names.h"

namespace kv::vmx {
namespace {

using testing::SplitLines;

class VmxCheckSampleTest : public testing::VmxTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(VmxCheckSampleTest, SampleIsConsistentAndUnchanged) {
  const std::string sample = GetParam();
  const std::string path = CopySample(sample);
  // A file of a transaction is judged with its transaction control file.
  const size_t slash = sample.rfind('/');
  if (slash != std::string::npos) CopySample(sample.substr(0, slash + 1) + "velmarix.tcf");
  const std::string before = testing::ReadText(path);
  const auto result = Run({"check", path});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // Notes alone (a pending area and what recovery does with it), then the
  // verdict.
  const std::vector<std::string> lines = SplitLines(result.out);
  ASSERT_FALSE(lines.empty());
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("note: ", 0), 0u) << lines[i];
  }
  EXPECT_EQ(lines.back(), "consistent: " + path);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing::ReadText(path), before);
}

INSTANTIATE_TEST_SUITE_P(Samples, VmxCheckSampleTest,
                         ::testing::Values("collation.vmx", "deep.vmx", "memo.vmx", "oem.vmx",
                                           "pending.vmx", "people.vmx", "plain.vmx",
                                           "states.vmx", "two_tables.vmx",
                                           "tx_done/states.vmx"),
    [](const auto& info) { return kv::platform::test_support::TestName(info.param); });

// A file whose pending area belongs to a transaction its control file still
// lists: a look at it reads the old state and leaves the area for recovery to
// discard. vmx check reads it without error and changes nothing; whether the
// area left open counts as a problem is the storage check's to say.
TEST_F(VmxCheckSampleTest, OpenTransactionIsReadAndLeftAsItIs) {
  const std::string path = CopySample("tx_open/states.vmx");
  CopySample("tx_open/velmarix.tcf");
  const std::string before = testing::ReadText(path);
  const auto result = Run({"check", path});
  EXPECT_NE(result.status, 2) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing::ReadText(path), before);
}

class VmxCheckTest : public testing::VmxTest {
 protected:
  uint32_t record_ = 0;
};

// Flips the bits of one byte at `offset` of the file.
void FlipByte(const std::string& path, uint64_t offset) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(offset));
  const char c = static_cast<char>(f.get() ^ 0xFF);
  f.seekp(static_cast<std::streamoff>(offset));
  f.put(c);
}

TEST_F(VmxCheckTest, CorruptedPageByteIsAProblem) {
  const std::string path = CopySample("two_tables.vmx");
  const engine::FileHeader h = HeaderOf(path);
  // The second byte of the root page's home offset: the page no longer says
  // where it lies.
  FlipByte(path, engine::PageOffset(h.rootPage) + 1);
  const std::string before = testing::ReadText(path);
  const auto result = Run({"check", path});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_FALSE(SplitLines(result.out).empty());
  EXPECT_EQ(testing::ReadText(path), before);
}

// Table-level damage on a sound tree: a key entry taken away from a sample
// is named, with the record that lacks it.
TEST_F(VmxCheckTest, MissingKeyEntryIsAProblem) {
  const std::string path = CopySample("two_tables.vmx");
  {
    engine::TransactionalFile raw;
    ASSERT_EQ(raw.Open(path, engine::kShareDenyNone | 2, ""), 0);
    engine::RecordTree tree(&raw);
    const auto table = engine::FindTableNumber(tree, "ORDERS");
    ASSERT_TRUE(table.has_value());
    // The first entry of key 0 (ORD:NUMBERKEY, unique: R is its data).
    const auto prefix = engine::KeyEntryPrefix(*table, 0);
    engine::TreeRecord* entry = tree.FindFirstAbove(engine::KeyView(prefix));
    ASSERT_NE(entry, nullptr);
    const uint32_t r = *engine::KeyEntryRecordNumber(entry->key(), entry->data());
    tree.Delete(entry);
    ASSERT_EQ(raw.Commit(), 0);
    record_ = r;
  }
  const auto result = Run({"check", path});
  EXPECT_EQ(result.status, 1) << result.err;
  const std::vector<std::string> lines = SplitLines(result.out);
  const std::string missing =
      "table ORDERS record " + std::to_string(record_) + ": key 0 has no entry for it";
  EXPECT_NE(std::find(lines.begin(), lines.end(), missing), lines.end()) << result.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "table ORDERS key 0: statistics count 5, but 4 in the file"),
            lines.end())
      << result.out;
}

// The progress of a check is the bytes read through the file opened for
// looking: every read is told, counting up to at least the whole file.
TEST_F(VmxCheckTest, EveryReadOfTheCheckIsCounted) {
  const std::string path = CopySample("two_tables.vmx");
  OpenedFile opened = OpenForLooking(path);
  ASSERT_NE(opened.file, nullptr) << opened.error.code;
  EXPECT_EQ(opened.size, std::filesystem::file_size(path));
  uint64_t last = 0;
  size_t calls = 0;
  bool rising = true;
  *opened.on_read = [&](uint64_t read) {
    rising = rising && read >= last;
    last = read;
    ++calls;
  };
  EXPECT_TRUE(engine::CheckFile(*opened.file).ok());
  EXPECT_GT(calls, 1u);
  EXPECT_TRUE(rising);
  EXPECT_GE(last, opened.size);
}

TEST_F(VmxCheckTest, ShortFileCannotBeRead) {
  const std::string path = (dir_ / "short.vmx").string();
  const std::string sample = testing::ReadText(testing::kSampleDir + "states.vmx");
  std::ofstream(path, std::ios::binary) << sample.substr(0, 100);
  const auto result = Run({"check", path});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(result.err.empty());
}

}  // namespace
}  // namespace kv::vmx
