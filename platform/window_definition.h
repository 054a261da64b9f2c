// WindowDefinition: what a window is made of, before it is opened.
//
// A definition is plain data that a procedure builds (or loads) once and opens
// as often as it likes; opening never changes it. It holds the caption, the
// window's kind, its initial geometry, a menu bar of menus with items, and the
// controls (buttons, lists, images). Every menu, item and control that the
// program wants to recognise has a use name ("?EXIT") and a use-number, by
// which events name it. An entry with a standard action (close, tile, help...)
// is carried out by the window system itself and reaches no procedure.
//
// Texts are in the program's character set (Windows-1252); a "&" marks the
// next character as the entry's keyboard shortcut and is not shown.
//
// CheckWindowDefinition states the rules every back end relies on; OpenWindow
// refuses a definition that breaks them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_event.h"

namespace kv::platform {

// The actions a window system carries out by itself.
enum class StandardAction : uint8_t {
  kNone,
  kClose,        // ask the window to close (kEventCloseWindow)
  kPrintSetup,   // printer setup dialog
  kCut,          // clipboard
  kCopy,
  kPaste,
  kTile,         // arrange the frame's child windows side by side
  kCascade,      // stack the frame's child windows
  kArrangeIcons, // line up the frame's minimised child windows
  kWindowList,   // the list of the frame's open child windows
  kHelpIndex,    // help contents
  kHelpSearch,
  kHelpOnHelp,
};

// A short lower-case name of the action ("close", "tile", ...), "" for kNone.
std::string_view StandardActionName(StandardAction action);

enum class WindowKind : uint8_t {
  kFrame,   // the application frame: the main window, hosts child windows
  kWindow,  // an ordinary window
};

// Marks an absent coordinate or size: the window system chooses.
inline constexpr int32_t kAbsentGeometry = INT32_MIN;

struct MenuItem {
  bool separator = false;
  std::string text;
  std::string use_name;  // empty: the item has no use name and no use-number
  UseNumber use = 0;
  StandardAction action = StandardAction::kNone;
  std::string status_text;  // shown while the item is highlighted
};

struct Menu {
  std::string text;
  std::string use_name;
  UseNumber use = 0;
  StandardAction action = StandardAction::kNone;
  std::string status_text;
  std::vector<MenuItem> items;
};

// Builders for menu definitions: an item, a separator and a menu, as a
// definition lists them (use-numbers are assigned afterwards, by
// AssignMenuUseNumbers).
MenuItem MenuEntry(std::string text, std::string use_name,
                   StandardAction action = StandardAction::kNone, std::string status_text = "");
MenuItem MenuSeparator();
Menu MenuOf(std::string text, std::string use_name, std::vector<MenuItem> items,
            StandardAction action = StandardAction::kNone, std::string status_text = "");

enum class ControlKind : uint8_t { kButton, kList, kImage };

struct ListColumn {
  std::string header;
  int32_t width = 0;          // in the window's units
  uint32_t max_text = 255;    // longer cell texts are cut to this many characters
};

struct ControlDefinition {
  ControlKind kind = ControlKind::kButton;
  std::string text;      // button label
  std::string use_name;
  UseNumber use = 0;
  StandardAction action = StandardAction::kNone;
  bool hidden = false;
  bool disabled = false;
  bool default_button = false;
  std::vector<ListColumn> columns;  // lists only
  std::string icon;                 // images only: an icon code (icon_code.h)
};

struct WindowDefinition {
  std::string caption;
  WindowKind kind = WindowKind::kWindow;
  bool mdi_child = false;  // opened inside the application frame when one is open
  bool resizable = true;
  int32_t x = kAbsentGeometry;
  int32_t y = kAbsentGeometry;
  int32_t width = kAbsentGeometry;
  int32_t height = kAbsentGeometry;
  std::vector<Menu> menus;
  std::vector<ControlDefinition> controls;
};

// A list's rows, each a list of cell texts in column order.
using ListRows = std::vector<std::vector<std::string>>;

// The rows as a list with these columns shows them: each row has one cell per
// column (cells beyond the columns are dropped, missing ones are empty) and a
// cell longer than its column's max_text is cut to it.
ListRows FitListRows(const std::vector<ListColumn>& columns, ListRows rows);

// Numbers the menu bar: every menu and item that has a use name gets the next
// use-number counting down from -1, in the order in which they are declared;
// separators and entries without a use name get 0.
void AssignMenuUseNumbers(WindowDefinition& definition);

// "" when the definition is sound, else what is wrong with it. The rules:
// every control has a positive use-number; a menu or item with a use name has
// a negative one and one without a use name has 0; no use-number and no use
// name (compared without regard to case) occurs twice; a separator has no
// text, use name or action; every list has a column; a width or height, when
// given, is positive.
std::string CheckWindowDefinition(const WindowDefinition& definition);

// The text without its shortcut marks: "E&xit" -> "Exit"; "&&" stands for
// one "&".
std::string WithoutShortcutMarks(std::string_view text);

}  // namespace kv::platform
