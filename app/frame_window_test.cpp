/*
 * Checks the frame's definition in two ways. The first test flattens the menu tree into rows and
 * compares them with a full table written out by hand, so a change to a text, number, action or
 * status text shows up there. The second ties the menus to the command table: the items without a
 * standard action must be the demo commands, in the same order.
 */
#include "app/frame_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/demo_commands.h"

namespace kv::app {
namespace {

using platform::StandardAction;

// One row of the menu bar as the user and the accept handling see it.
struct Row {
  std::string menu;  // the menu's text; empty for the menu's own row
  std::string text;
  std::string use_name;
  platform::UseNumber use;
  StandardAction action;
  std::string status;
  // Compares all six fields, which lets EXPECT_EQ work on whole vectors of rows.
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this function through the namespace of Row and uses it to print rows in a
// failure message, so it has to stay in the same namespace as the type.
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.menu << " | " << r.text << " | " << r.use_name << " | " << r.use << " | "
      << platform::StandardActionName(r.action) << " | " << r.status;
}

// Walks the tree in declaration order, each menu's own row first and then its items. That is also
// the order of numbering, so the use column of the result counts down.
std::vector<Row> Rows(const platform::WindowDefinition& frame) {
  std::vector<Row> rows;
  for (const platform::Menu& menu : frame.menus) {
    rows.push_back({"", menu.text, menu.use_name, menu.use, menu.action, menu.status_text});
    for (const platform::MenuItem& item : menu.items) {
      if (item.separator) {
        // The dashes and the two empty strings are put in here, not read from the item. The number
        // and action do come from it, so a separator that was given a number would fail the
        // comparison.
        rows.push_back({menu.text, "----", "", item.use, item.action, ""});
      } else {
        rows.push_back(
            {menu.text, item.text, item.use_name, item.use, item.action, item.status_text});
      }
    }
  }
  return rows;
}

TEST(FrameWindowTest, TheMenuBarHasEveryEntryWithItsUseNameNumberActionAndStatusText) {
  const StandardAction none = StandardAction::kNone;
  // The numbers run from -1 to -22 without a gap. The three rows with 0 are the separator, Window
  // and Help, which have no use name: Paste is -16 and Tile, after the Window row, is -17.
  const std::vector<Row> expected = {
      {"", "&File", "?FILEMENU", -1, none, ""},
      {"&File", "P&rint Setup...", "?PRINTSETUP", -2, StandardAction::kPrintSetup, "Setup Printer"},
      {"&File", "----", "", 0, none, ""},
      {"&File", "E&xit", "?EXIT", -3, StandardAction::kClose, "Exit this application"},
      {"", "Demos", "?DEMOS", -4, none, ""},
      {"Demos", "Forced Error", "?FORCEDERROR", -5, none, ""},
      {"Demos", "\"ErrorCode\" in QVL", "?DEMOSERRORCODEINQVL", -6, none, ""},
      {"Demos", "Another Forced Error", "?DEMOSANOTHERFORCEDERROR", -7, none, ""},
      {"Demos", "And, another", "?DEMOSANDANOTHER", -8, none, ""},
      {"", "Tries", "?TRIES", -9, none, ""},
      {"Tries", "Try Force", "?TRYFORCE", -10, none, ""},
      {"Tries", "Try Force & Message", "?TRYFORCEMESSAGE", -11, none, ""},
      {"Tries", "The QVL Way", "?TRIESTHEQVLWAY", -12, none, ""},
      {"", "&Edit", "?EDITMENU", -13, none, ""},
      {"&Edit", "Cu&t", "?CUT", -14, StandardAction::kCut, "Remove item to Windows Clipboard"},
      {"&Edit", "&Copy", "?COPY", -15, StandardAction::kCopy, "Copy item to Windows Clipboard"},
      {"&Edit", "&Paste", "?PASTE", -16, StandardAction::kPaste,
       "Paste contents of Windows Clipboard"},
      {"", "&Window", "", 0, StandardAction::kWindowList, "Create and Arrange windows"},
      {"&Window", "T&ile", "?TILE", -17, StandardAction::kTile, "Make all open windows visible"},
      {"&Window", "&Cascade", "?CASCADE", -18, StandardAction::kCascade, "Stack all open windows"},
      {"&Window", "&Arrange Icons", "?ARRANGE", -19, StandardAction::kArrangeIcons,
       "Align all window icons"},
      {"", "&Help", "", 0, none, "Windows Help"},
      {"&Help", "&Contents", "?HELPINDEX", -20, StandardAction::kHelpIndex,
       "View the contents of the help file"},
      {"&Help", "&Search for Help On...", "?HELPSEARCH", -21, StandardAction::kHelpSearch,
       "Search for help on a subject"},
      {"&Help", "&How to Use Help", "?HELPONHELP", -22, StandardAction::kHelpOnHelp,
       "How to use Windows Help"},
  };
  const platform::WindowDefinition frame = FrameWindow();
  EXPECT_EQ(Rows(frame), expected);
  EXPECT_EQ(frame.caption, "Application");
  EXPECT_EQ(frame.kind, platform::WindowKind::kFrame);
  EXPECT_EQ(platform::CheckWindowDefinition(frame), "");
}

TEST(FrameWindowTest, EveryDemoCommandIsAMenuItemWithoutStandardAction) {
  const platform::WindowDefinition frame = FrameWindow();
  std::vector<platform::UseNumber> commands;
  for (const DemoCommand& command : DemoCommands()) commands.push_back(command.use);
  std::vector<platform::UseNumber> plain_items;
  for (const platform::Menu& menu : frame.menus) {
    for (const platform::MenuItem& item : menu.items) {
      // Looks at items only, so menus without an action of their own, such as Demos (-4), are not
      // collected.
      if (!item.separator && item.action == StandardAction::kNone) plain_items.push_back(item.use);
    }
  }
  // Compares vectors, not sets: a command listed twice or in another order than the menus fails
  // too.
  EXPECT_EQ(commands, plain_items);
  EXPECT_EQ(FindDemoCommand(-9), nullptr);  // the Tries menu itself starts nothing
  // An ASSERT, not an EXPECT, because the next line dereferences the pointer and the test must
  // stop first if it is null.
  ASSERT_NE(FindDemoCommand(kUseTheQvlWay), nullptr);
  EXPECT_STREQ(FindDemoCommand(kUseTheQvlWay)->routine_name, "TryForceFinal");
}

}  // namespace
}  // namespace kv::app
