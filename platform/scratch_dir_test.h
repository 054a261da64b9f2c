// ScratchDirTest: a GoogleTest fixture whose test runs in a scratch directory
// of its own, the current directory while the test runs. Included by tests
// only.
//
// Files a test makes by bare name land in the directory, and it is removed
// with everything in it when the fixture ends. A fixture that derives from it
// calls ScratchDirTest::SetUp first and ScratchDirTest::TearDown last, so
// that its own set-up and clean-up run inside the directory.
#pragma once

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/test_fixtures.h"

namespace kv::platform::test_support {

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }

  void TearDown() override { ASSERT_EQ(chdir(old_cwd_.c_str()), 0); }

  ScratchDir dir_;

 private:
  std::string old_cwd_;
};

}  // namespace kv::platform::test_support
