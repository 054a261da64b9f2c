// What vmx check says beyond plain damage: a record number that the next
// ADD would be given again (a problem the check must not pass, since every
// ADD then fails), and a pending area with what recovery will do with it (a
// sound state: a note, exit 0).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/store/file_header.h"
#include "tools/vmx/vmx_test_util.h"

namespace kv::vmx {
namespace {

using testing::ReadText;

class VmxCheckFindingsTest : public testing::VmxTest {};

TEST_F(VmxCheckFindingsTest, RecordAboveTheLastIdentifierIsAProblem) {
  // people.vmx numbers its table 1 and its records 2 to 301; lastId 301.
  const std::string path = CopySample("people.vmx");
  std::string bytes = ReadText(path);
  engine::FileHeader header;
  ASSERT_TRUE(engine::DecodeHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                   &header));
  ASSERT_EQ(header.lastId, (std::array<uint8_t, 4>{0, 0, 1, 0x2D}));
  header.lastId = {0, 0, 1, 0x2B};  // 299: records 300 and 301 lie above it
  engine::EncodeHeader(header, reinterpret_cast<uint8_t*>(bytes.data()));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  const auto checked = Run({"check", path});
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.out.find("record 300: lies above the last identifier issued (lastId 299)"),
            std::string::npos)
      << checked.out;
  EXPECT_NE(checked.out.find("record 301: lies above"), std::string::npos) << checked.out;
  EXPECT_EQ(checked.out.find("record 299:"), std::string::npos) << checked.out;
}

// tx_open holds the pending area of a transaction whose control file still
// lists it; recovery discards such an area, and the check says so.
TEST_F(VmxCheckFindingsTest, PendingAreaOfAnUnfinishedTransactionIsANote) {
  const std::string path = CopySample("tx_open/states.vmx");
  CopySample("tx_open/velmarix.tcf");
  const std::string before = ReadText(path);
  const auto checked = Run({"check", path});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out,
            "note: pending area 1536..3072 belongs to a transaction that did not complete (its "
            "control file says so, or cannot be read): recovery will discard it\n"
            "consistent: " + path + "\n");
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(ReadText(path), before);
}

TEST_F(VmxCheckFindingsTest, CompletePendingAreaIsANoteThatRecoveryAppliesIt) {
  for (const char* sample : {"pending.vmx", "tx_done/states.vmx"}) {
    const std::string path = CopySample(sample);
    if (std::string(sample).rfind("tx_done/", 0) == 0) CopySample("tx_done/velmarix.tcf");
    const auto checked = Run({"check", path});
    EXPECT_EQ(checked.status, 0) << sample << checked.out;
    EXPECT_EQ(checked.out,
              "note: a complete pending area: recovery will apply it (checked as the file will "
              "be then)\nconsistent: " + path + "\n")
        << sample;
  }
}

}  // namespace
}  // namespace kv::vmx
