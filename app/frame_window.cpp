/*
 * Builds the frame's definition as plain data. Small helpers fill in items, separators and menus,
 * FrameWindow nests them in one list, and a last pass over the finished tree gives out the
 * use-numbers. Since the numbers follow from position, the order of the list has to agree with the
 * constants in the header.
 */
#include "app/frame_window.h"

#include <string>
#include <utility>

namespace kv::app {

namespace {

using platform::Menu;
using platform::MenuItem;
using platform::StandardAction;

// An item given only a text and a use name, like those of Demos and Tries, keeps
// StandardAction::kNone and so is left to the program to carry out.
MenuItem Item(std::string text, std::string use_name, StandardAction action = StandardAction::kNone,
              std::string status_text = "") {
  MenuItem item;
  item.text = std::move(text);
  item.use_name = std::move(use_name);
  item.action = action;
  item.status_text = std::move(status_text);
  return item;
}

MenuItem Separator() {
  MenuItem item;
  item.separator = true;
  return item;
}

// Unlike in Item, the action and status text come last, after the items, so that a plain menu can
// leave both out.
Menu MenuOf(std::string text, std::string use_name, std::vector<MenuItem> items,
            StandardAction action = StandardAction::kNone, std::string status_text = "") {
  Menu menu;
  menu.text = std::move(text);
  menu.use_name = std::move(use_name);
  menu.action = action;
  menu.status_text = std::move(status_text);
  menu.items = std::move(items);
  return menu;
}

}  // namespace

platform::WindowDefinition FrameWindow() {
  platform::WindowDefinition frame;
  frame.caption = kFrameCaption;
  frame.kind = platform::WindowKind::kFrame;
  // Adding, removing or moving an entry with a use name shifts the numbers after it. File takes
  // -1, its two named items -2 and -3, and Demos -4, so Forced Error gets -5, which is
  // kUseForcedError. One more named item in File would make that -6, and the constants would no
  // longer match.
  frame.menus = {
      MenuOf("&File", "?FILEMENU",
             {Item("P&rint Setup...", "?PRINTSETUP", StandardAction::kPrintSetup, "Setup Printer"),
              Separator(),
              Item("E&xit", "?EXIT", StandardAction::kClose, "Exit this application")}),
      MenuOf("Demos", "?DEMOS",
             {Item("Forced Error", "?FORCEDERROR"),
              Item("\"ErrorCode\" in QVL", "?DEMOSERRORCODEINQVL"),
              Item("Another Forced Error", "?DEMOSANOTHERFORCEDERROR"),
              Item("And, another", "?DEMOSANDANOTHER")}),
      MenuOf("Tries", "?TRIES",
             {Item("Try Force", "?TRYFORCE"),
              Item("Try Force & Message", "?TRYFORCEMESSAGE"),
              Item("The QVL Way", "?TRIESTHEQVLWAY")}),
      MenuOf("&Edit", "?EDITMENU",
             {Item("Cu&t", "?CUT", StandardAction::kCut, "Remove item to Windows Clipboard"),
              Item("&Copy", "?COPY", StandardAction::kCopy, "Copy item to Windows Clipboard"),
              Item("&Paste", "?PASTE", StandardAction::kPaste,
                   "Paste contents of Windows Clipboard")}),
      MenuOf("&Window", "",
             {Item("T&ile", "?TILE", StandardAction::kTile, "Make all open windows visible"),
              Item("&Cascade", "?CASCADE", StandardAction::kCascade, "Stack all open windows"),
              Item("&Arrange Icons", "?ARRANGE", StandardAction::kArrangeIcons,
                   "Align all window icons")},
             StandardAction::kWindowList, "Create and Arrange windows"),
      MenuOf("&Help", "",
             {Item("&Contents", "?HELPINDEX", StandardAction::kHelpIndex,
                   "View the contents of the help file"),
              Item("&Search for Help On...", "?HELPSEARCH", StandardAction::kHelpSearch,
                   "Search for help on a subject"),
              Item("&How to Use Help", "?HELPONHELP", StandardAction::kHelpOnHelp,
                   "How to use Windows Help")},
             StandardAction::kNone, "Windows Help"),
  };
  // Has to come after the menus are filled in, because the numbers are given to the entries
  // already there.
  platform::AssignMenuUseNumbers(frame);
  return frame;
}

}  // namespace kv::app
