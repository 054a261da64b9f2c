// The size limits of a Velmarix declaration, through the real program: a
// schema beyond them is refused by vmx create with the driver's declaration
// error, and no file is made; one at the limits is created, and a record of
// it filled to the last byte is stored, dumped and checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/vmx/vmx_test_util.h"

namespace kv::vmx {
namespace {

struct LimitCase {
  const char* name;
  std::string schema;
  std::string error;  // "" when the schema is within the limits
  std::vector<int> filled = {};  // within the limits: the sizes of fields A, B
};

std::string Fields(const std::string& members) { return "{\"fields\": [" + members + "]}"; }
std::string Text(const char* name, const char* type, int size, int dim = 1) {
  return std::string("{\"name\": \"") + name + "\", \"type\": \"" + type +
         "\", \"size\": " + std::to_string(size) +
         (dim > 1 ? ", \"dim\": " + std::to_string(dim) : std::string()) + "}";
}

const char kTooLarge[] = "Field is larger than the maximum supported by the file driver";
const char kStructure[] = "Component does not match physical file structure";

const LimitCase kCases[] = {
    {"TwoStringsOf40000", Fields(Text("A", "STRING", 40000) + "," + Text("B", "STRING", 40000)),
     std::string("error 47: Invalid Record Declaration (file error FIELD : 1 : SIZE : D00005: ") +
         kTooLarge + ")"},
    {"StringOf15001", Fields(Text("A", "STRING", 15001)),
     std::string("FIELD : 1 : SIZE : D00005: ") + kTooLarge},
    {"CstringOf15002", Fields(Text("A", "CSTRING", 15002)),
     std::string("FIELD : 1 : SIZE : D00005: ") + kTooLarge},
    {"PstringOf15002", Fields(Text("A", "PSTRING", 15002)),
     std::string("FIELD : 1 : SIZE : D00005: ") + kTooLarge},
    {"FieldOf15001Bytes", Fields(Text("A", "STRING", 3, 5001) ),
     std::string("FIELD : 1 : DIM : D00006: ") + kStructure},
    {"RecordOf15001Bytes", Fields(Text("A", "STRING", 10000) + "," + Text("B", "STRING", 5001)),
     std::string("FIELD : 2 : SIZE : D00006: ") + kStructure},
    {"KeyOf7527Bytes",
     "{\"fields\": [" + Text("A", "STRING", 7527) +
         "], \"keys\": [{\"name\": \"K\", \"components\": [\"+A\"]}]}",
     "KEY : 1 : SIZE : D00101: Key components are more than a total of 7526 bytes long"},
    {"StringOf60000Times60000", Fields(Text("A", "STRING", 60000, 60000)),
     "the record is 3600000000 bytes long; a table's record holds at most 15000 bytes"},
    {"StringOf15000", Fields(Text("A", "STRING", 15000)), "", {15000}},
    {"CstringOf15000", Fields(Text("A", "CSTRING", 15000)), "", {14999}},
    {"RecordOf15000Bytes", Fields(Text("A", "STRING", 10000) + "," + Text("B", "STRING", 5000)), "",
     {10000, 5000}},
    {"KeyOf7526Bytes",
     "{\"fields\": [" + Text("A", "STRING", 7526) + "," + Text("B", "STRING", 7474) +
         "], \"keys\": [{\"name\": \"K\", \"components\": [\"+A\"]}]}",
     "", {7526, 7474}},
};

class VmxLimitsTest : public testing::VmxTest, public ::testing::WithParamInterface<LimitCase> {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_P(VmxLimitsTest, CreateRefusesWhatTheEngineCannotStoreAndStoresTheRest) {
  const LimitCase& c = GetParam();
  const std::string schema = Write("schema.json", c.schema);
  const std::string file = (dir_ / "t.vmx").string();
  const auto created = Run({"create", file, "--schema", schema});
  if (!c.error.empty()) {
    EXPECT_EQ(created.status, 2);
    EXPECT_NE(created.err.find(c.error), std::string::npos) << created.err;
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing is written before the checks";
    return;
  }
  ASSERT_EQ(created.status, 0) << created.err;
  // Every text field filled to its last byte.
  std::string columns, row;
  for (size_t n = 0; n < c.filled.size(); ++n) {
    columns += std::string(n > 0 ? "," : "") + static_cast<char>('A' + n);
    row += (n > 0 ? "," : "") + std::string(static_cast<size_t>(c.filled[n]), static_cast<char>('a' + n));
  }
  const auto imported =
      Run({"import", file, "--schema", schema}, Write("in.csv", columns + "\n" + row + "\n"));
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "added 1 of 1 records\n");
  const auto dumped = Run({"dump", file});
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_EQ(testing::SplitLines(dumped.out).size(), 2u);
  const auto checked = Run({"check", file});
  EXPECT_EQ(checked.status, 0) << checked.out;
}

INSTANTIATE_TEST_SUITE_P(Schemas, VmxLimitsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A table name whose name record would not fit beside others in a page is a
// declaration error naming the limit, not a fault.
TEST_F(VmxLimitsTest, TableNameLongerThan4096BytesIsRefused) {
  const std::string schema = Write("schema.json", Fields("{\"name\": \"A\", \"type\": \"LONG\"}"));
  const std::string file = (dir_ / "t.vmx").string();
  const auto at_limit = Run({"create", file + "\\!" + std::string(4096, 'N'), "--schema", schema});
  EXPECT_EQ(at_limit.status, 0) << at_limit.err;
  const auto over = Run({"create", file + "\\!" + std::string(4097, 'N'), "--schema", schema});
  EXPECT_EQ(over.status, 2);
  EXPECT_NE(over.err.find("error 47: Invalid Record Declaration (file error FILE : 0 : NAME : "
                          "D00002: Table name is longer than 4096 bytes)"),
            std::string::npos)
      << over.err;
  EXPECT_EQ(Run({"check", file}).status, 0);
}

}  // namespace
}  // namespace kv::vmx
