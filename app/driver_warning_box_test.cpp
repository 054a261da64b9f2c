// The drivers' own warnings reach the running window system as a box.
#include "app/driver_warning_box.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/driver/velmarix_driver.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/declarations/system_declarations.h"
#include "filesvc/driver/driver_dispatch.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "platform/console_backend.h"
#include "platform/test_fixtures.h"
#include "platform/transcript_test_support.h"

namespace kv::app {
namespace {

using platform::test_support::EntriesOf;
using platform::test_support::TextOf;
using platform::test_support::TextsOf;

// Sends IMPORTFILE to a States declaration that is never opened, with a real console window system
// running, and checks both results: the error code left in the runtime and the one box written to
// the transcript.
TEST(DriverWarningBoxTest, ImportFileOnAClosedFileShowsTheFileImportBox) {
  platform::test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  platform::ConsoleOptions options;
  options.input_fd = -1;
  options.output_fd = open("/dev/null", O_WRONLY);
  options.transcript_path = dir.Join("t.jsonl");
  options.interactive = false;
  std::string error;
  std::unique_ptr<platform::ConsoleBackend> ws = platform::ConsoleBackend::Create(options, &error);
  ASSERT_NE(ws, nullptr) << error;
  InstallDriverWarningBox();
  // A starting value that differs from the expected code, so the check below fails if the lambda
  // never runs.
  int32_t code = -1;
  ws->Run([&] {
    std::unique_ptr<filesvc::OwnedDeclaration> states =
        filesvc::MakeStatesDeclaration(engine::VelmarixDriverEntry);
    filesvc::Send(states->file(), "IMPORTFILE");
    // Read straight after Send, because a later file operation such as Destroy may replace the
    // runtime's error.
    code = filesvc::ErrorCode();
    filesvc::Destroy(states->file(), 0);
    return 0;
  });
  // The back end is destroyed before the transcript is read, so that it can no longer be writing
  // to it.
  ws.reset();
  // The hook outlives this test unless cleared, and would affect later tests in the same process.
  filesvc::SetDriverWarningHook(nullptr);
  close(options.output_fd);
  EXPECT_EQ(code, filesvc::kFileNotOpen);
  const std::vector<platform::test_support::JsonObject> boxes =
      EntriesOf(platform::test_support::ReadTranscript(dir.Join("t.jsonl")), "message_box");
  // An assertion that stops the test, because the lines below index boxes[0].
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(TextOf(boxes[0], "caption"), "File Import");
  EXPECT_EQ(TextOf(boxes[0], "text"), "File Driver does not support File Import");
  EXPECT_EQ(TextOf(boxes[0], "icon"), "exclamation");
  EXPECT_EQ(TextsOf(boxes[0], "buttons"), std::vector<std::string>{"Ok"});
}

}  // namespace
}  // namespace kv::app
