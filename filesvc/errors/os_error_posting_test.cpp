// A failed platform call followed by SetError(0) posts 300 + the system's
// error number with its text: the path by which every driver reports an
// operating-system failure.
#include <gtest/gtest.h>

#include <string>

#include "filesvc/errors/error_state.h"
#include "platform/file.h"
#include "platform/file_system.h"

namespace kv::filesvc {
namespace {

using platform::Access;
using platform::Disposition;
using platform::File;
using platform::Share;

class OsErrorPostingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv-oserr-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ClearError();
  }
  void TearDown() override {
    platform::DeleteFile(dir_ + "/data");
    rmdir(dir_.c_str());
  }
  std::string dir_;
};

TEST_F(OsErrorPostingTest, FailedOpensPostTheirSystemCodes) {
  struct Case {
    const char* what;
    std::string path;
    Disposition disposition;
    int32_t code;
    const char* text;
  };
  ASSERT_NE(File::Open(dir_ + "/data", Access::kReadWrite, Share::kDenyAll,
                       Disposition::kCreateNew),
            nullptr);
  const Case cases[] = {
      {"missing file", dir_ + "/absent", Disposition::kOpenExisting, 302, "File Not Found"},
      {"missing folder", dir_ + "/no/such", Disposition::kOpenExisting, 303, "Path Not Found"},
      {"create over existing", dir_ + "/data", Disposition::kCreateNew, 380,
       "File Already Exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(File::Open(c.path, Access::kReadWrite, Share::kDenyNone, c.disposition), nullptr);
    SetError(0);
    EXPECT_EQ(ErrorCode(), c.code);
    EXPECT_EQ(ErrorText(), c.text);
  }
}

TEST_F(OsErrorPostingTest, OpenForbiddenByShareModePostsAccessDenied) {
  auto holder = File::Open(dir_ + "/data", Access::kReadWrite, Share::kDenyAll,
                           Disposition::kCreateAlways);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(File::Open(dir_ + "/data", Access::kRead, Share::kDenyNone,
                       Disposition::kOpenExisting),
            nullptr);
  SetError(0);
  EXPECT_EQ(ErrorCode(), 305);
  EXPECT_EQ(ErrorText(), "Access Denied");
}

}  // namespace
}  // namespace kv::filesvc
