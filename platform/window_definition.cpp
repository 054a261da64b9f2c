/*
 * Builds and validates the plain data that describes a window before it is opened. The builders
 * make menu entries whose use-numbers are still 0, a later pass over the finished definition
 * numbers them, and the check then walks sizes, menus and controls and returns the text of the
 * first broken rule. One collector of names and numbers is handed through the whole check, so a
 * menu entry and a control cannot share a use name. The remaining functions prepare list cells and
 * labels for display and keep no state.
 */
#include "platform/window_definition.h"

#include <set>
#include <string>
#include <utility>

#include "platform/charset.h"

namespace kv::platform {

namespace {

std::string FoldCase(std::string_view text) {
  std::string out(text);
  // The cast to uint8_t keeps characters above 127 from turning negative where char is signed.
  for (char& c : out) c = static_cast<char>(SystemToLower(static_cast<uint8_t>(c)));
  return out;
}

// Collects use-numbers and use names and remembers the first clash.
class UniqueNames {
 public:
  // Zero and the empty name are skipped because many entries may have neither. Names are stored
  // folded, so "?Exit" after "?EXIT" is a clash, reported in the later spelling.
  std::string Add(std::string_view use_name, UseNumber use) {
    if (use != 0 && !numbers_.insert(use).second) {
      return "use-number " + std::to_string(use) + " occurs twice";
    }
    if (!use_name.empty() && !names_.insert(FoldCase(use_name)).second) {
      return "use name " + std::string(use_name) + " occurs twice";
    }
    return "";
  }

 private:
  std::set<UseNumber> numbers_;
  std::set<std::string> names_;
};

// Menu entries must be negative or 0 and controls positive, so the two groups can clash by use
// name but not by use-number.
std::string CheckMenuEntry(std::string_view what, std::string_view use_name, UseNumber use) {
  if (use_name.empty() && use != 0) {
    return std::string(what) + " without a use name has use-number " + std::to_string(use);
  }
  if (!use_name.empty() && use >= 0) {
    return std::string(what) + " " + std::string(use_name) + " needs a negative use-number";
  }
  return "";
}

std::string CheckItem(const MenuItem& item, UniqueNames& names) {
  if (item.separator) {
    if (!item.text.empty() || !item.use_name.empty() || item.use != 0 ||
        item.action != StandardAction::kNone) {
      return "a separator carries a text, use name or action";
    }
    return "";
  }
  std::string error = CheckMenuEntry("menu item \"" + item.text + "\"", item.use_name, item.use);
  return error.empty() ? names.Add(item.use_name, item.use) : error;
}

std::string CheckMenus(const WindowDefinition& definition, UniqueNames& names) {
  for (const Menu& menu : definition.menus) {
    std::string error = CheckMenuEntry("menu \"" + menu.text + "\"", menu.use_name, menu.use);
    if (error.empty()) error = names.Add(menu.use_name, menu.use);
    // The error test in the loop condition stops at the first bad item, so its message is not
    // overwritten by a later one.
    for (size_t i = 0; error.empty() && i < menu.items.size(); ++i) {
      error = CheckItem(menu.items[i], names);
    }
    if (!error.empty()) return error;
  }
  return "";
}

std::string CheckControls(const WindowDefinition& definition, UniqueNames& names) {
  for (const ControlDefinition& control : definition.controls) {
    if (control.use <= 0) {
      return "control \"" + control.text + "\" needs a positive use-number";
    }
    if (control.kind == ControlKind::kList && control.columns.empty()) {
      return "list " + std::to_string(control.use) + " has no column";
    }
    std::string error = names.Add(control.use_name, control.use);
    if (!error.empty()) return error;
  }
  return "";
}

// kAbsentGeometry is INT32_MIN, itself below zero, so it has to be excluded before the sign test.
bool BadSize(int32_t size) { return size != kAbsentGeometry && size <= 0; }

}  // namespace

std::string_view StandardActionName(StandardAction action) {
  switch (action) {
    case StandardAction::kNone: return "";
    case StandardAction::kClose: return "close";
    case StandardAction::kPrintSetup: return "print setup";
    case StandardAction::kCut: return "cut";
    case StandardAction::kCopy: return "copy";
    case StandardAction::kPaste: return "paste";
    case StandardAction::kTile: return "tile";
    case StandardAction::kCascade: return "cascade";
    case StandardAction::kArrangeIcons: return "arrange icons";
    case StandardAction::kWindowList: return "window list";
    case StandardAction::kHelpIndex: return "help contents";
    case StandardAction::kHelpSearch: return "help search";
    case StandardAction::kHelpOnHelp: return "help on help";
  }
  return "";
}

MenuItem MenuEntry(std::string text, std::string use_name, StandardAction action,
                   std::string status_text) {
  MenuItem item;
  item.text = std::move(text);
  item.use_name = std::move(use_name);
  item.action = action;
  item.status_text = std::move(status_text);
  return item;
}

MenuItem MenuSeparator() {
  MenuItem item;
  item.separator = true;
  return item;
}

Menu MenuOf(std::string text, std::string use_name, std::vector<MenuItem> items,
            StandardAction action, std::string status_text) {
  Menu menu;
  menu.text = std::move(text);
  menu.use_name = std::move(use_name);
  menu.action = action;
  menu.status_text = std::move(status_text);
  menu.items = std::move(items);
  return menu;
}

// Run this after the last menu change and before CheckWindowDefinition, which rejects a named
// entry still at 0. Numbers depend on position only: "?FILE" holding "?OPEN", a separator and
// "?EXIT" gives -1, -2, 0, -3, and inserting a named entry shifts all later ones.
void AssignMenuUseNumbers(WindowDefinition& definition) {
  UseNumber next = -1;
  auto number = [&next](const std::string& use_name, bool separator) -> UseNumber {
    return separator || use_name.empty() ? 0 : next--;
  };
  for (Menu& menu : definition.menus) {
    menu.use = number(menu.use_name, false);
    for (MenuItem& item : menu.items) item.use = number(item.use_name, item.separator);
  }
}

ListRows FitListRows(const std::vector<ListColumn>& columns, ListRows rows) {
  for (std::vector<std::string>& row : rows) {
    // Matching the row to the column count first makes index i valid for both vectors below.
    row.resize(columns.size());
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i].size() > columns[i].max_text) row[i].resize(columns[i].max_text);
    }
  }
  return rows;
}

std::string CheckWindowDefinition(const WindowDefinition& definition) {
  if (BadSize(definition.width) || BadSize(definition.height)) {
    return "the window's width and height must be positive";
  }
  UniqueNames names;
  std::string error = CheckMenus(definition, names);
  return error.empty() ? CheckControls(definition, names) : error;
}

std::string WithoutShortcutMarks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A pair yields one "&" and skips its second half, so "&&&x" becomes "&x". A lone mark is
    // dropped, also at the end of the text.
    if (text[i] != '&') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  return out;
}

}  // namespace kv::platform
