// vmx import onto a real full file system: a tmpfs of 2 MB, too small for
// the 20000 rows. The import stops at the first failed commit and says how
// many rows are in the file and from which row to resume; what it reports as
// added is exactly what the file holds, the first rows of the input, and the
// file passes the check. Mounting needs root; elsewhere the test is skipped.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>

#include "tools/vmx/vmx_test_util.h"

namespace kv::vmx {
namespace {

constexpr int kRows = 20000;

struct FullDiskCase {
  const char* name;
  std::vector<std::string> flags;
};

class VmxFullDiskTest : public testing::VmxTest,
                        public ::testing::WithParamInterface<FullDiskCase> {
 protected:
  void SetUp() override {
    VmxTest::SetUp();
    mount_ = dir_ / "small";
    std::filesystem::create_directory(mount_);
    if (geteuid() != 0 ||
        mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=2m") != 0) {
      GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root): the full-disk import is "
                      "not tried";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
    VmxTest::TearDown();
  }

  // Rows of random letters (they do not compress), outside the small disk.
  std::string WriteRows() {
    const std::string path = (dir_ / "rows.csv").string();
    std::ofstream out(path);
    std::mt19937 random(7);
    auto letters = [&](int n) {
      std::string s;
      for (int i = 0; i < n; ++i) s += static_cast<char>('a' + random() % 26);
      return s;
    };
    out << "ID,NAME,CITY\n";
    for (int i = 1; i <= kRows; ++i) {
      out << i << ',' << letters(30 + static_cast<int>(random() % 60)) << ',' << letters(30) << '\n';
    }
    return path;
  }

  std::filesystem::path mount_;
  bool mounted_ = false;
};

TEST_P(VmxFullDiskTest, ImportStopsAtTheFirstFailedCommitAndReportsWhatTheFileHolds) {
  const std::string schema = (dir_ / "schema.json").string();
  std::ofstream(schema) << R"({"fields": [{"name": "ID", "type": "LONG"},
      {"name": "NAME", "type": "STRING", "size": 100}, {"name": "CITY", "type": "STRING", "size": 40}],
      "keys": [{"name": "IDKEY", "components": ["+ID"]}]})";
  const std::string file = (mount_ / "t.vmx").string();
  ASSERT_EQ(Run({"create", file, "--schema", schema}).status, 0);
  std::vector<std::string> args = {"import", file, "--schema", schema, "--csv", WriteRows()};
  args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
  const auto imported = Run(args);
  EXPECT_EQ(imported.status, 1) << imported.out << imported.err;

  std::smatch added;
  ASSERT_TRUE(std::regex_search(imported.out, added, std::regex("added (\\d+) of 20000 records")))
      << imported.out;
  const int reported = std::stoi(added[1]);
  std::smatch resume;
  ASSERT_TRUE(std::regex_search(imported.err, resume,
                                std::regex("import stopped: the file holds (\\d+) of the rows "
                                           "before row (\\d+); resume from row (\\d+)")))
      << imported.err;
  EXPECT_EQ(std::stoi(resume[1]), reported);
  EXPECT_EQ(std::stoi(resume[3]), reported + 1);
  EXPECT_GT(reported, 0);
  EXPECT_LT(reported, kRows);
  std::cout << GetParam().name << ": reported " << reported << " of " << kRows << " added\n";

  // The file holds exactly the first `reported` rows.
  const auto dumped = Run({"dump", file});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  const std::vector<std::string> lines = testing::SplitLines(dumped.out);
  ASSERT_EQ(static_cast<int>(lines.size()), reported + 1);
  for (int i = 1; i <= reported; ++i) {
    ASSERT_EQ(lines[i].substr(0, lines[i].find(',')), std::to_string(i)) << "row " << i;
  }
  std::cout << GetParam().name << ": the file holds " << lines.size() - 1 << " rows\n";
  EXPECT_EQ(Run({"check", file}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, VmxFullDiskTest,
                         ::testing::Values(FullDiskCase{"AppendStream", {"--append", "--stream"}},
                                           FullDiskCase{"Stream", {"--stream"}},
                                           FullDiskCase{"OneCommitPerRow", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::vmx
