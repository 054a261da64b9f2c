/*
 * Checks that a raised fault carries its number as a value and inside its text, and that the fault
 * message depends on two things: whether a file is being operated on, and the override stored
 * under 4101.
 */
#include "engine/store/engine_fault.h"
#include "engine/store/faults.h"

#include <gtest/gtest.h>

#include <string>

#include "filesvc/errors/message_overrides.h"

namespace kv::engine {
namespace {

class EngineFaultTest : public ::testing::Test {
 protected:
  // Overrides are set through static calls, not on the fixture, so one left behind could change
  // the message a later test expects.
  void TearDown() override { filesvc::MessageOverrides::Clear(); }
};

TEST_F(EngineFaultTest, FaultThrowsItsNumber) {
  for (int number : {kFaultLiteralOverrun, kFaultRecordsMismatch, kFaultSeekFailed}) {
    try {
      Fault(number);
      FAIL() << "no fault";
    } catch (const EngineFault& f) {
      EXPECT_EQ(f.number(), number);
      EXPECT_NE(std::string(f.what()).find(std::to_string(number)), std::string::npos);
    }
  }
}

TEST_F(EngineFaultTest, MessageNamesCorruptionOnlyWhileAFileIsOperatedOn) {
  EXPECT_EQ(FaultMessage(true), "Possible data corruption in file");
  EXPECT_EQ(FaultMessage(false), "");
}

TEST_F(EngineFaultTest, Override4101ReplacesTheMessage) {
  filesvc::MessageOverrides::Set(4101, "Datei beschaedigt");
  EXPECT_EQ(FaultMessage(true), "Datei beschaedigt");
  // FaultMessage returns empty before it looks up an override, so the replacement text cannot
  // appear without a file.
  EXPECT_EQ(FaultMessage(false), "");
  // Overrides of other codes leave it alone.
  filesvc::MessageOverrides::Clear();
  filesvc::MessageOverrides::Set(4100, "not this one");
  filesvc::MessageOverrides::Set(90, "nor this one");
  EXPECT_EQ(FaultMessage(true), "Possible data corruption in file");
}

}  // namespace
}  // namespace kv::engine
