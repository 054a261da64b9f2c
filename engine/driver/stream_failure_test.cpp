// A failed deferred commit of a stream, on the simulated disk: the operation
// whose commit failed, and every later one of the stream, report the
// failure; nothing more is written until FLUSH or CLOSE, which report it
// too; the file keeps what its last good commit holds.
#include "engine/driver/stream_failure.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/store/block_device.h"
#include "engine/testing/simulated_disk.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "platform/os_error.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::kReadWriteDenyNone;

constexpr uint32_t kDiskFull = platform::kOsHandleDiskFull;
constexpr int kRowsBefore = 3;

class StreamFailureTest : public test_support::VelmarixTest {
 protected:
  // PEOPLE with kRowsBefore rows, then its file moved onto a simulated disk
  // whose first write from now fails with a full disk.
  void SetUp() override {
    VelmarixTest::SetUp();
    CreateAndOpen(people());
    for (int i = 1; i <= kRowsBefore; ++i) AddPerson(i);
    Close(people());
    ASSERT_EQ(ErrorCode(), 0);
    std::ifstream in(Path("PEOPLE.VMX"), std::ios::binary);
    disk_ = SimulatedDisk::Create({std::istreambuf_iterator<char>(in), {}});
    SetDeviceSubstitute([disk = disk_](const std::string& name) -> std::unique_ptr<BlockDevice> {
      if (name.size() < 10 || name.compare(name.size() - 10, 10, "PEOPLE.VMX") != 0) return nullptr;
      return disk->OpenHandle();
    });
    Open(people(), kReadWriteDenyNone);
    ASSERT_EQ(ErrorCode(), 0);
    Stream(people());
    ASSERT_EQ(ErrorCode(), 0);
    disk_->FailWrite(1, kDiskFull);
  }
  void TearDown() override {
    SetDeviceSubstitute(nullptr);
    VelmarixTest::TearDown();
  }

  void AddPerson(int id) {
    SetPerson(id, "surname" + std::to_string(id), "given", "AK");
    Add(people());
  }

  // Adds rows until one fails; the number that succeeded before it.
  int AddUntilTheCommitFails() {
    for (int id = 100; id < 100000; ++id) {
      AddPerson(id);
      if (ErrorCode() != 0) {
        EXPECT_EQ(ErrorCode(), static_cast<int32_t>(kDiskFull));
        return id - 100;
      }
    }
    ADD_FAILURE() << "no deferred commit happened";
    return 0;
  }

  // The records of PEOPLE as a new open finds them.
  int32_t RecordsOnDisk() {
    Close(people());
    Open(people(), kReadWriteDenyNone);
    EXPECT_EQ(ErrorCode(), 0) << ErrorText();
    return Records(people());
  }

  std::shared_ptr<SimulatedDisk> disk_;
};

TEST_F(StreamFailureTest, EveryLaterOperationReportsTheFailureAndWritesNothingUntilFlush) {
  const int deferred = AddUntilTheCommitFails();
  EXPECT_GT(deferred, 0) << "the failed commit held rows answered with success";
  const size_t written = disk_->op_count();
  // Adds, reads and counts of the stream all report the lost commit.
  AddPerson(1);
  EXPECT_EQ(ErrorCode(), static_cast<int32_t>(kDiskFull));
  SetFile(people());
  EXPECT_EQ(ErrorCode(), static_cast<int32_t>(kDiskFull));
  Next(people());
  EXPECT_EQ(ErrorCode(), static_cast<int32_t>(kDiskFull));
  GetFilePointer(people(), 1);
  EXPECT_EQ(ErrorCode(), static_cast<int32_t>(kDiskFull));
  EXPECT_EQ(disk_->op_count(), written) << "the stream wrote after its failure";
  Flush(people());
  EXPECT_EQ(ErrorCode(), static_cast<int32_t>(kDiskFull));
  // FLUSH ended it: the file is usable again and holds its last good commit.
  EXPECT_EQ(Records(people()), kRowsBefore);
  AddPerson(2000);
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  Flush(people());
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(RecordsOnDisk(), kRowsBefore + 1);
}

TEST_F(StreamFailureTest, CloseReportsTheFailureAndClosesTheFile) {
  AddUntilTheCommitFails();
  Close(people());
  EXPECT_EQ(ErrorCode(), static_cast<int32_t>(kDiskFull));
  Open(people(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(Records(people()), kRowsBefore);
  // A new stream of the reopened file starts clean.
  Stream(people());
  AddPerson(3000);
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  Close(people());
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(RecordsOnDisk(), kRowsBefore + 1);
}

}  // namespace
}  // namespace kv::engine
