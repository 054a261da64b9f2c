/*
 * Builds the frame's definition as plain data: caption and kind first, then the whole menu tree,
 * and last the use-numbers, which are worked out from that tree. The Demos and Tries items carry
 * no standard action, so they are the ones the program has to answer itself, by comparing
 * use-numbers with the header's constants.
 */
#include "app/frame_window.h"

namespace kv::app {

using platform::MenuEntry;
using platform::MenuOf;
using platform::MenuSeparator;
using platform::StandardAction;

platform::WindowDefinition FrameWindow() {
  platform::WindowDefinition frame;
  frame.caption = kFrameCaption;
  frame.kind = platform::WindowKind::kFrame;
  // The order of the entries matters, not just their look: adding, removing or moving a named
  // entry ahead of a demo command shifts that command's use-number, and the constants in the
  // header must then change with it.
  frame.menus = {
      MenuOf("&File", "?FILEMENU",
             {MenuEntry("P&rint Setup...", "?PRINTSETUP", StandardAction::kPrintSetup, "Setup Printer"),
              MenuSeparator(),
              MenuEntry("E&xit", "?EXIT", StandardAction::kClose, "Exit this application")}),
      MenuOf("Demos", "?DEMOS",
             {MenuEntry("Forced Error", "?FORCEDERROR"),
              MenuEntry("\"ErrorCode\" in QVL", "?DEMOSERRORCODEINQVL"),
              MenuEntry("Another Forced Error", "?DEMOSANOTHERFORCEDERROR"),
              MenuEntry("And, another", "?DEMOSANDANOTHER")}),
      MenuOf("Tries", "?TRIES",
             {MenuEntry("Try Force", "?TRYFORCE"),
              MenuEntry("Try Force & Message", "?TRYFORCEMESSAGE"),
              MenuEntry("The QVL Way", "?TRIESTHEQVLWAY")}),
      MenuOf("&Edit", "?EDITMENU",
             {MenuEntry("Cu&t", "?CUT", StandardAction::kCut, "Remove item to Windows Clipboard"),
              MenuEntry("&Copy", "?COPY", StandardAction::kCopy, "Copy item to Windows Clipboard"),
              MenuEntry("&Paste", "?PASTE", StandardAction::kPaste,
                   "Paste contents of Windows Clipboard")}),
      MenuOf("&Window", "",
             {MenuEntry("T&ile", "?TILE", StandardAction::kTile, "Make all open windows visible"),
              MenuEntry("&Cascade", "?CASCADE", StandardAction::kCascade, "Stack all open windows"),
              MenuEntry("&Arrange Icons", "?ARRANGE", StandardAction::kArrangeIcons,
                   "Align all window icons")},
             StandardAction::kWindowList, "Create and Arrange windows"),
      MenuOf("&Help", "",
             {MenuEntry("&Contents", "?HELPINDEX", StandardAction::kHelpIndex,
                   "View the contents of the help file"),
              MenuEntry("&Search for Help On...", "?HELPSEARCH", StandardAction::kHelpSearch,
                   "Search for help on a subject"),
              MenuEntry("&How to Use Help", "?HELPONHELP", StandardAction::kHelpOnHelp,
                   "How to use Windows Help")},
             StandardAction::kNone, "Windows Help"),
  };
  // Runs after the menus are complete, as the numbers depend on position. File, Print Setup and
  // Exit take -1 to -3, the separator none, Demos -4, so Forced Error gets -5; Tries takes -9 and
  // Try Force -10, matching kUseForcedError and kUseTryForce.
  platform::AssignMenuUseNumbers(frame);
  return frame;
}

}  // namespace kv::app
