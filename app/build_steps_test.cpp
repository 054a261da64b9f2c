// Stepped key builds in the program: a build started with property 29446 set
// runs from the event loop of the window the thread runs, after the code
// that started it has returned, and shows the wait cursor while it runs.
#include "framework/build_steps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/driver/velmarix_driver.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/declarations/system_declarations.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"
#include "framework/window_procedure.h"
#include "framework/window_test_support.h"
#include "platform/build_events.h"

namespace kv::app {
namespace {

using framework::test_support::EntriesOf;
using framework::test_support::TextOf;

// A window whose opening starts a stepped build of STATES' key and then asks
// for the window to close.
class BuildingProcedure : public framework::WindowProcedure {
 public:
  BuildingProcedure(platform::WindowSystem& ws, filesvc::OwnedDeclaration& states, int& progress)
      : WindowProcedure(ws), states_(states), progress_(progress) {}

  uint8_t Init() override {
    const uint8_t level = WindowProcedure::Init();
    if (level != 0) return level;
    platform::WindowDefinition window;
    window.caption = "Builder";
    OpenWindow(window, 0);
    return 0;
  }

  void OnOpened() override {
    WindowProcedure::OnOpened();
    filesvc::SetProperty(states_.file(), "29446", "100");
    filesvc::BuildKey(*states_.key(filesvc::kStaStateKey));
    build_result = filesvc::ErrorCode();
    progress_at_return = progress_;
    platform::WindowEvent close;
    close.code = platform::kEventCloseWindow;
    window_system().PostEvent(MYWINDOW, close);
  }

  int32_t build_result = -1;
  int progress_at_return = -1;

 private:
  filesvc::OwnedDeclaration& states_;
  int& progress_;
};

class BuildStepsTest : public framework::test_support::ConsoleFixture {
 protected:
  void TearDown() override {
    platform::SetBuildMessagePoster({});
    platform::SetBuildEventSender({});
    ConsoleFixture::TearDown();
  }
};

TEST_F(BuildStepsTest, AStepBuildRunsFromTheWindowsEventLoopWithTheWaitCursor) {
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  framework::InstallBuildSteps();
  const platform::BuildEventSender installed = platform::SetBuildEventSender({});
  int progress = 0;
  int done = 0;
  platform::SetBuildEventSender([&](platform::BuildEvent event, int32_t value) {
    (event == platform::BuildEvent::kProgress ? progress : done) += 1;
    return installed(event, value);
  });
  std::unique_ptr<platform::ConsoleBackend> ws = Backend("");
  int32_t build_result = -1;
  int progress_at_return = -1;
  int32_t entries = -1;
  ws->Run([&] {
    std::unique_ptr<filesvc::OwnedDeclaration> states =
        filesvc::MakeStatesDeclaration(engine::VelmarixDriverEntry);
    filesvc::FileDeclaration& file = states->file();
    filesvc::Create(file);
    filesvc::Open(file, 0x22);  // read/write, deny write: a build needs the file to itself
    for (int i = 0; i < 400; ++i) {
      file.recordBuffer[0] = static_cast<uint8_t>('A' + i / 26);
      file.recordBuffer[1] = static_cast<uint8_t>('A' + i % 26);
      filesvc::OperationArguments append;  // APPEND: no key entries, the build makes them
      filesvc::FileOperation(filesvc::kOpAPPEND, file, append);
    }
    {
      BuildingProcedure procedure(*ws, *states, progress);
      procedure.Run();
      build_result = procedure.build_result;
      progress_at_return = procedure.progress_at_return;
    }
    entries = filesvc::RecordsKey(*states->key(filesvc::kStaStateKey));
    filesvc::Close(file);
    filesvc::Destroy(file, 0);
    return 0;
  });
  ws.reset();
  EXPECT_EQ(build_result, 0);
  EXPECT_EQ(progress_at_return, 0) << "the build ran before BUILDkey returned";
  EXPECT_GT(progress, 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(entries, 400);
  std::vector<std::string> cursors;
  for (const auto& entry : EntriesOf(Transcript(), "cursor")) cursors.push_back(TextOf(entry, "cursor"));
  ASSERT_FALSE(cursors.empty());
  EXPECT_EQ(cursors.front(), "wait");
  EXPECT_EQ(cursors.back(), "normal");
}

}  // namespace
}  // namespace kv::app
