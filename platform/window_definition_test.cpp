/*
 * Tests the numbering and checking of definitions, the removal of shortcut marks and the fitting
 * of list rows. The first two tests share the menu bar from FrameLike, whose use-numbers are all 0
 * until AssignMenuUseNumbers has run. The broken-rule cases reach into that menu bar by position,
 * so its order is part of what they rely on.
 */
#include "platform/window_definition.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kv::platform {
namespace {

MenuItem Item(std::string text, std::string use_name) {
  MenuItem item;
  item.text = std::move(text);
  item.use_name = std::move(use_name);
  return item;
}

MenuItem Separator() {
  MenuItem item;
  item.separator = true;
  return item;
}

Menu MenuOf(std::string text, std::string use_name, std::vector<MenuItem> items) {
  Menu menu;
  menu.text = std::move(text);
  menu.use_name = std::move(use_name);
  menu.items = std::move(items);
  return menu;
}

// A menu bar of the shape the demo's frame has: menus with and without use
// names, separators, items.
WindowDefinition FrameLike() {
  WindowDefinition frame;
  frame.caption = "Application";
  frame.kind = WindowKind::kFrame;
  // Positions matter to the cases below: menus[0].items[1] is the separator, menus[0].items[2] is
  // "?EXIT", and menus[2] has no use name.
  frame.menus = {
      MenuOf("&File", "?FILEMENU", {Item("P&rint Setup...", "?PRINTSETUP"), Separator(),
                                     Item("E&xit", "?EXIT")}),
      MenuOf("Demos", "?DEMOS", {Item("Forced Error", "?FORCEDERROR")}),
      MenuOf("&Window", "", {Item("T&ile", "?TILE"), Item("&Cascade", "?CASCADE")}),
      MenuOf("&Help", "", {Item("&Contents", "?HELPINDEX")}),
  };
  return frame;
}

TEST(WindowDefinitionTest, MenuUseNumbersCountDownInDeclarationOrder) {
  WindowDefinition frame = FrameLike();
  AssignMenuUseNumbers(frame);
  // Pairs each text with its number in declaration order, so a failure shows which entry got the
  // wrong one.
  std::vector<std::pair<std::string, UseNumber>> got;
  for (const Menu& menu : frame.menus) {
    got.emplace_back(menu.text, menu.use);
    for (const MenuItem& item : menu.items) got.emplace_back(item.text, item.use);
  }
  // "&Window" and "&Help" get 0 without using up a number, so "T&ile" follows the -5 of "Forced
  // Error" with -6.
  const std::vector<std::pair<std::string, UseNumber>> expected = {
      {"&File", -1}, {"P&rint Setup...", -2}, {"", 0},     {"E&xit", -3},
      {"Demos", -4}, {"Forced Error", -5},    {"&Window", 0}, {"T&ile", -6},
      {"&Cascade", -7}, {"&Help", 0},         {"&Contents", -8},
  };
  EXPECT_EQ(got, expected);
  EXPECT_EQ(CheckWindowDefinition(frame), "");
}

TEST(WindowDefinitionTest, CheckFindsEveryBrokenRule) {
  // Each function breaks one rule of a sound definition. For the doubled number, "Forced Error"
  // moves from -5 to -3, which "E&xit" already holds; "?TILE" on a button shows that menus and
  // controls share one set of names. The test asks only for a non-empty error, so messages can be
  // reworded freely.
  const struct {
    const char* what;
    std::function<void(WindowDefinition&)> spoil;
  } cases[] = {
      {"item with a use name but no number", [](WindowDefinition& d) { d.menus[0].items[0].use = 0; }},
      {"item with a positive number", [](WindowDefinition& d) { d.menus[0].items[0].use = 4; }},
      {"menu without use name but a number", [](WindowDefinition& d) { d.menus[2].use = -30; }},
      {"two items with one number", [](WindowDefinition& d) { d.menus[1].items[0].use = -3; }},
      {"use names differing in case only",
       [](WindowDefinition& d) { d.menus[1].items[0].use_name = "?exit"; }},
      {"separator with a text", [](WindowDefinition& d) { d.menus[0].items[1].text = "x"; }},
      {"separator with an action",
       [](WindowDefinition& d) { d.menus[0].items[1].action = StandardAction::kClose; }},
      {"control without a number", [](WindowDefinition& d) { d.controls[0].use = 0; }},
      {"control with a negative number", [](WindowDefinition& d) { d.controls[0].use = -1; }},
      {"control sharing a use name",
       [](WindowDefinition& d) { d.controls[0].use_name = "?TILE"; }},
      {"list without columns", [](WindowDefinition& d) { d.controls[1].columns.clear(); }},
      {"zero width", [](WindowDefinition& d) { d.width = 0; }},
      {"negative height", [](WindowDefinition& d) { d.height = -5; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so that one case's damage doesn't carry over into the next.
    WindowDefinition definition = FrameLike();
    AssignMenuUseNumbers(definition);
    ControlDefinition button;
    button.text = "&Close";
    button.use_name = "?CLOSE";
    button.use = 1;
    ControlDefinition list;
    list.kind = ControlKind::kList;
    list.use = 2;
    list.columns = {ListColumn{"Message", 217, 255}};
    // The cases address the button as controls[0] and the list as controls[1].
    definition.controls = {button, list};
    // Proves the definition sound before it is spoiled; otherwise the refusal below could come
    // from the setup instead of the broken rule.
    ASSERT_EQ(CheckWindowDefinition(definition), "");
    c.spoil(definition);
    EXPECT_NE(CheckWindowDefinition(definition), "");
  }
}

TEST(WindowDefinitionTest, ShortcutMarksAreDropped) {
  // A mark before a space is dropped like any other, which leaves two spaces in "Try Force
  // Message".
  const std::pair<const char*, const char*> cases[] = {
      {"E&xit", "Exit"},         {"&&Co", "&Co"},          {"Try Force & Message", "Try Force  Message"},
      {"no marks", "no marks"},  {"trailing&", "trailing"}, {"", ""},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(WithoutShortcutMarks(text), shown) << text;
}

TEST(WindowDefinitionTest, ListRowsFitTheirColumns) {
  const std::vector<ListColumn> columns = {{"Message", 217, 5}, {"Category", 42, 3}};
  // The rows cover a cell cut from eight characters to five, a missing cell filled with an empty
  // one, and a surplus cell dropped.
  const ListRows fitted = FitListRows(columns, {{"abcdefgh", "xy"}, {"one"}, {"a", "b", "extra"}});
  const ListRows expected = {{"abcde", "xy"}, {"one", ""}, {"a", "b"}};
  EXPECT_EQ(fitted, expected);
}

}  // namespace
}  // namespace kv::platform
