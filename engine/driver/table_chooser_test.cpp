// ChooseTable with the console back end of the window system answering its
// questions from a script, and without any window system: the table of a
// file with several is picked from a list, a file from the Velmarix files of
// the current directory, and a cancelled question leaves the instance as it
// was.
#include "engine/driver/table_chooser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/choice_dialog.h"
#include "engine/driver/velmarix_instance.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/driver/driver_instance.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "platform/console_backend.h"

namespace kv::engine {
namespace {

using namespace filesvc;

class TableChooserTest : public test_support::VelmarixTest {
 protected:
  void TearDown() override {
    for (int fd : fds_) close(fd);
    VelmarixTest::TearDown();
  }

  // demo.VMX with tables A and B, STATES.VMX with its UNNAMED table.
  void MakeFiles() {
    for (const char* name : {"demo\\!a", "demo\\!b"}) {
      FileDeclaration& f = Declared(false, name);
      Create(f);
      ASSERT_EQ(ErrorCode(), 0) << ErrorText();
    }
    Create(states());
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  }

  // The engine's instance of a closed declaration.
  VelmarixInstance& InstanceOf(FileDeclaration& file) {
    Name(file);  // builds the instance
    EXPECT_NE(file.driverInstance, nullptr);
    return *static_cast<VelmarixInstance*>(file.driverInstance);
  }

  // Runs ChooseTable under a console back end reading `script`.
  int32_t ChooseWithScript(VelmarixInstance& instance, const std::string& script) {
    const std::string script_path = Path("script.txt");
    std::ofstream(script_path) << script;
    platform::ConsoleOptions options;
    options.input_fd = open(script_path.c_str(), O_RDONLY | O_CLOEXEC);
    options.output_fd = open(Path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    fds_.push_back(options.input_fd);
    fds_.push_back(options.output_fd);
    options.interactive = false;
    options.wait_seconds = 5;
    std::string error;
    std::unique_ptr<platform::ConsoleBackend> ws = platform::ConsoleBackend::Create(options, &error);
    EXPECT_NE(ws, nullptr) << error;
    if (ws == nullptr) return -1;
    int32_t result = -1;
    ws->Run([&] {
      result = ChooseTable(instance);
      return 0;
    });
    return result;
  }

  std::vector<int> fds_;
};

TEST_F(TableChooserTest, TheTableIsPickedFromTheListOfTheFilesTables) {
  MakeFiles();
  VelmarixInstance& instance = InstanceOf(Declared(false, "demo"));
  const int32_t result = ChooseWithScript(
      instance, "wait window \"Select Velmarix Table\"\nwait idle\nselect ?CHOICES 2\npress ?OK\n");
  EXPECT_EQ(result, 0) << ErrorText();
  EXPECT_EQ(instance.name, Path("demo.VMX") + "\\!B");
  EXPECT_FALSE(instance.attached());
}

// A file name without a table lists the file's tables also when one of them
// is UNNAMED; choosing that one leaves the name as it is.
TEST_F(TableChooserTest, AFileWithAnUnnamedTableAndOthersOffersThemAll) {
  for (const char* name : {"demo", "demo\\!b"}) {
    Create(Declared(false, name));
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  }
  const struct {
    int choice;  // in key order: B, UNNAMED
    std::string name;
  } cases[] = {{1, Path("demo.VMX") + "\\!B"}, {2, Path("demo.VMX")}};
  for (const auto& c : cases) {
    VelmarixInstance& instance = InstanceOf(Declared(false, "demo"));
    const int32_t result = ChooseWithScript(
        instance, "wait window \"Select Velmarix Table\"\nwait idle\nselect ?CHOICES " +
                      std::to_string(c.choice) + "\npress ?OK\n");
    EXPECT_EQ(result, 0) << ErrorText();
    EXPECT_EQ(instance.name, c.name) << c.choice;
  }
}

TEST_F(TableChooserTest, AMissingFileIsPickedFromTheVelmarixFilesOfTheDirectory) {
  MakeFiles();
  std::ofstream(Path("notes.txt")) << "not a data file";
  VelmarixInstance& instance = InstanceOf(Declared(false, "missing"));
  // The files in name order: STATES.VMX, demo.VMX.
  const int32_t result = ChooseWithScript(
      instance, "wait window \"Open Velmarix File\"\nwait idle\nselect ?CHOICES 1\npress ?OK\n");
  EXPECT_EQ(result, 0) << ErrorText();
  EXPECT_EQ(instance.name, Path("STATES.VMX"));
}

TEST_F(TableChooserTest, CancellingKeepsTheNameAndGivesTheErrorOfTheNameTried) {
  MakeFiles();
  VelmarixInstance& instance = InstanceOf(Declared(false, "missing"));
  EXPECT_EQ(ChooseWithScript(instance, "wait window \"Open Velmarix File\"\npress ?CANCEL\n"),
            kFileNotFound);
  EXPECT_EQ(instance.name, "missing");
  // The end of the script closes the questions down: also a cancel.
  VelmarixInstance& listing = InstanceOf(Declared(false, "demo"));
  EXPECT_EQ(ChooseWithScript(listing, ""), kFileNotFound);
  EXPECT_EQ(listing.name, "demo");
}

TEST_F(TableChooserTest, WithoutAWindowSystemOnlyAWorkingNameIsTaken) {
  MakeFiles();
  VelmarixInstance& named = InstanceOf(Declared(false, "demo\\!a"));
  EXPECT_EQ(ChooseTable(named), 0);
  EXPECT_EQ(named.name, Path("demo.VMX") + "\\!A");
  // STATES.VMX has a single table: it is taken without a question.
  VelmarixInstance& single = InstanceOf(Declared(false, "STATES"));
  EXPECT_EQ(ChooseTable(single), 0);
  EXPECT_EQ(single.name, Path("STATES.VMX"));
  // demo.VMX has two: the unanswered question counts as cancelled.
  VelmarixInstance& several = InstanceOf(Declared(false, "demo"));
  EXPECT_EQ(ChooseTable(several), kFileNotFound);
  EXPECT_EQ(several.name, "demo");
  // A mismatching declaration is not something a dialog can mend.
  VelmarixInstance& wrong = InstanceOf(Declared(true, "demo\\!a"));
  EXPECT_EQ(ChooseTable(wrong), kInvalidRecordDeclaration);
}

TEST_F(TableChooserTest, AnOpenFileGives52) {
  CreateAndOpen(states());
  EXPECT_EQ(ChooseTable(*static_cast<VelmarixInstance*>(states().driverInstance)), kFileAlreadyOpen);
}

TEST(ChoiceDialogTest, ItemsAreSplitAtBars) {
  EXPECT_EQ(SplitChoices(""), std::vector<std::string>{});
  EXPECT_EQ(SplitChoices("A"), std::vector<std::string>{"A"});
  EXPECT_EQ(SplitChoices("A|B||C"), (std::vector<std::string>{"A", "B", "", "C"}));
}

TEST(ChoiceDialogTest, WithoutAWindowSystemNothingIsChosen) {
  ASSERT_EQ(platform::ActiveWindowSystem(), nullptr);
  EXPECT_EQ(AskChoice("Select Velmarix Table", "Table &Name", {"A", "B"}), std::nullopt);
}

}  // namespace
}  // namespace kv::engine
