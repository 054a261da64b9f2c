// The close of the process's files at its end: what a fault there does. (That
// the close keeps what a program streamed before exit(0) is shown by the
// sharing tests, with a real child process.)
#include "engine/store/faults.h"
#include "engine/driver/process_end.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/store/engine_fault.h"
#include "engine/store/record_tree.h"
#include "engine/testing/store_test_util.h"
#include "engine/tx/physical_file_registry.h"
#include "platform/test_fixtures.h"

namespace kv::engine {
namespace {

// A fault in the commit at the process's end has no operation to fail: it is
// a fatal runtime error naming the fault, and the program still ends (once).
TEST(ProcessEndTest, AFaultWhileClosingTheProcessFilesIsAFatalRuntimeError) {
  constexpr int kAnyFault = kFaultRegions;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  platform::test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string name = dir.Join("p.vmx");
  EXPECT_EXIT(
      {
        CloseProcessFilesAtEnd();
        PhysicalFile* file = nullptr;
        if (PhysicalFileRegistry::Process().Acquire(name, kOpenCreate | kShareDenyNone | 2, "",
                                                    &file) != 0) {
          std::_Exit(10);
        }
        RecordTree(file).Insert(testing::Rec("cached"));
        file->set_commit_preparation([](PhysicalFile&) { Fault(kAnyFault); });
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "Runtime error: Possible data corruption in file \\(1781\\)");
}

}  // namespace
}  // namespace kv::engine
