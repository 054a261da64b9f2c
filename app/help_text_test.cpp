/*
 * Ties the built-in help to the menus, so that a demo command cannot be added or renamed without
 * its entry in the help, and checks that installing hands over the whole text.
 */
#include "app/help_text.h"

#include <gtest/gtest.h>

#include <string>

#include "app/frame_window.h"
#include "platform/program_help.h"

namespace kv::app {
namespace {

TEST(HelpTextTest, TheHelpDescribesEveryCommandOfTheDemosAndTriesMenus) {
  const std::string help(HelpText());
  const platform::WindowDefinition frame = FrameWindow();
  int described = 0;
  for (const platform::Menu& menu : frame.menus) {
    if (menu.text != "Demos" && menu.text != "Tries") continue;
    EXPECT_NE(help.find("## " + menu.text), std::string::npos) << menu.text;
    for (const platform::MenuItem& item : menu.items) {
      // The item's text must fill a line by itself, exactly as in the menu.
      EXPECT_NE(help.find("\n" + item.text + "\n"), std::string::npos) << item.text;
      ++described;
    }
  }
  // Four items in Demos and three in Tries. Without the count, a renamed menu would be skipped
  // above and the test would still pass.
  EXPECT_EQ(described, 7);
}

TEST(HelpTextTest, InstallingGivesTheTextToTheWindowSystem) {
  platform::SetProgramHelp("");
  InstallHelpText();
  EXPECT_EQ(platform::ProgramHelp(), std::string(HelpText()));
  EXPECT_EQ(platform::ProgramHelp().rfind("# kelvardo help", 0), 0u);
}

}  // namespace
}  // namespace kv::app
