/*
 * Drives the framework property functions through GetProperty, SetProperty and GetKeyProperty on a
 * small declared file served by the recording driver. Every test starts with that driver reset,
 * the error state clear and a newly made declaration, so a text or flag set in one test does not
 * reach the next. The checks look at the returned text, the error code and, after a set, the
 * instance's own fields.
 */
#include "filesvc/driver/framework_properties.h"

#include <gtest/gtest.h>

#include <string>

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/testing/recording_driver_test.h"
#include "filesvc/driver/state_rules.h"

namespace kv::filesvc {
namespace {

using testing::RecordingDriver;

class FrameworkPropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingDriver::Instance().Reset();
    ClearError();
    people_ = testing::MakeTestPeople("FPPEOPLE", kFileCreate | kFileThread);
  }
  // Destroy needs the declaration that people_ owns; the fixture's members are released only after
  // TearDown has run.
  void TearDown() override { Destroy(file(), 0); }

  FileDeclaration& file() { return people_->file(); }

  std::unique_ptr<OwnedDeclaration> people_;
};

TEST_F(FrameworkPropertiesTest, FileProperties) {
  // The blanks around 29460 must be ignored for the number to be recognised. 31893 reads "1"
  // because SetUp passes kFileThread.
  const std::pair<const char*, std::string> cases[] = {
      {"29453", "RECORDING"}, {"29454", "1"}, {"29457", "0"}, {"29458", "4"},
      {"29462", "FPPEOPLE"},  {"31893", "1"}, {" 29460 ", ""},
  };
  for (const auto& [property, value] : cases) {
    EXPECT_EQ(GetProperty(file(), property), value) << property;
  }
  EXPECT_EQ(GetProperty(file(), "29463", 2), "PEO:SURNAME");
  // The file has four fields, so label 9 is empty, yet the property is known and the error code
  // stays 0.
  EXPECT_EQ(GetProperty(file(), "29463", 9), "");
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(FrameworkPropertiesTest, AssignedTextsReplaceTheDeclaredOnes) {
  ASSERT_EQ(SetProperty(file(), "29460", "/OPTION"), 0);
  ASSERT_EQ(SetProperty(file(), "29461", "password"), 0);
  EXPECT_EQ(GetProperty(file(), "29460"), "/OPTION");
  EXPECT_EQ(GetProperty(file(), "29461"), "");  // the owner is never read back
  EXPECT_EQ(ErrorCode(), kUnsupportedFunction);
  EXPECT_EQ(file().driverInstance->owner, "password");
  EXPECT_EQ(file().driverInstance->overridden, kOverriddenOwner | kOverriddenDriverString);
}

TEST_F(FrameworkPropertiesTest, SteppedBuildProperty) {
  ASSERT_EQ(SetProperty(file(), "29446", "25"), 0);
  EXPECT_NE(file().driverInstance->stateWord & kStateSteppedBuild, 0u);
  EXPECT_EQ(GetProperty(file(), "29446"), "25");
}

TEST_F(FrameworkPropertiesTest, AnUnknownPropertyIsTheDriversToAnswer) {
  EXPECT_EQ(GetProperty(file(), "12345"), "");
  EXPECT_EQ(ErrorCode(), kUnsupportedFunction);
  EXPECT_EQ(SetProperty(file(), "not a number", "x"), kUnsupportedFunction);
}

TEST_F(FrameworkPropertiesTest, KeyProperties) {
  KeyDeclaration& name = *people_->key(0);
  const std::pair<const char*, std::string> cases[] = {
      {"29462", ""},  {"29463", "PEO:NAMEKEY"}, {"29466", "2"}, {"29467", "1"},
      {"29468", "1"}, {"29469", "1"},           {"29470", ""},  {"29478", "1"},
      {"31745", "KEY"},
  };
  for (const auto& [property, value] : cases) {
    EXPECT_EQ(GetKeyProperty(name, property), value) << property;
  }
  // The second component of this key is field 3 of the record.
  EXPECT_EQ(GetKeyProperty(name, "29471", 2), "3");
  EXPECT_EQ(GetKeyProperty(name, "29472", 1), "1");
  // The key has two components (29466 above), so index 3 is past the end and reads as empty.
  EXPECT_EQ(GetKeyProperty(name, "29472", 3), "");
  EXPECT_EQ(GetKeyProperty(*people_->key(1), "29478"), "2");
}

}  // namespace
}  // namespace kv::filesvc
