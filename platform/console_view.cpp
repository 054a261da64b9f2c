/*
 * Builds each drawing by appending to one string, which the caller gets back and prints or stores
 * itself. Texts from definitions and requests stay in Windows-1252 until they are appended, and
 * each is converted exactly once on the way. The small helpers write the parts that menus, items,
 * controls and windows share, so a change in one of them shows in several drawings.
 */
#include "platform/console_view.h"

#include "platform/charset.h"
#include "platform/icon_code.h"

namespace kv::platform {

namespace {

std::string Utf8(std::string_view text) { return Windows1252ToUtf8(text); }

std::string Quoted(std::string_view text) { return "\"" + Utf8(text) + "\""; }

// Writes the tail of a menu, item or control line, leaving out the parts that are not set. Use
// name "?EXIT", use-number -3, no action and status "Leave" give "  ?EXIT -3  -- Leave".
// Use-number 0 counts as unset.
std::string Entry(std::string_view use_name, UseNumber use, StandardAction action,
                  std::string_view status) {
  std::string out;
  if (!use_name.empty()) out += "  " + Utf8(use_name);
  if (use != 0) out += " " + std::to_string(use);
  if (action != StandardAction::kNone) out += "  (" + std::string(StandardActionName(action)) + ")";
  if (!status.empty()) out += "  -- " + Utf8(status);
  return out;
}

// Position, size, then the unusual states: a window at 10,20 of 300 by 200 that cannot be resized
// gives "10,20 300x200 fixed size".
std::string Placement(const WindowPlacement& p) {
  std::string out = std::to_string(p.x) + "," + std::to_string(p.y) + " " +
                    std::to_string(p.width) + "x" + std::to_string(p.height);
  if (p.maximized) out += " maximized";
  if (p.minimized) out += " minimized";
  if (!p.resizable) out += " fixed size";
  return out;
}

// The frame test comes first, so mdi_child has no effect on a frame's name.
std::string_view KindName(const WindowDefinition& definition) {
  if (definition.kind == WindowKind::kFrame) return "frame";
  return definition.mdi_child ? "child window" : "window";
}

std::string DrawControl(const ControlDefinition& control) {
  std::string out;
  switch (control.kind) {
    case ControlKind::kButton: out = "  button " + Quoted(control.text); break;
    case ControlKind::kList: {
      out = "  list";
      for (const ListColumn& column : control.columns) {
        out += " [" + Utf8(column.header) + " " + std::to_string(column.width) + "]";
      }
      break;
    }
    case ControlKind::kImage: out = "  image " + Utf8(IconName(control.icon)); break;
  }
  // Controls pass no status text, so their lines end with the flags below instead.
  out += Entry(control.use_name, control.use, control.action, "");
  if (control.hidden) out += "  hidden";
  if (control.disabled) out += "  disabled";
  if (control.default_button) out += "  default";
  return out + "\n";
}

}  // namespace

// The result is still in the program's character set, so the drawing functions convert it. A
// standard number without a name falls through to the code as given.
std::string IconName(std::string_view icon) {
  if (const std::optional<uint16_t> number = StandardIconNumber(icon)) {
    const std::string_view name = StandardIconName(*number);
    if (!name.empty()) return std::string(name);
  }
  return std::string(icon);
}

std::string DrawWindowLine(const ConsoleWindowView& window) {
  // The definition is dereferenced without a check, so the view must have one set, although its
  // default is null.
  return "#" + std::to_string(window.id) + " " + Quoted(window.caption) + " " +
         std::string(KindName(*window.definition)) + ", thread " + std::to_string(window.thread) +
         ", " + Placement(window.placement);
}

std::string DrawWindow(const ConsoleWindowView& window) {
  std::string out = "[window " + DrawWindowLine(window) + "]\n";
  for (const Menu& menu : window.definition->menus) {
    out += "  menu " + Quoted(menu.text) +
           Entry(menu.use_name, menu.use, menu.action, menu.status_text) + "\n";
    for (const MenuItem& item : menu.items) {
      if (item.separator) {
        out += "    ----\n";
      } else {
        out += "    " + Quoted(item.text) +
               Entry(item.use_name, item.use, item.action, item.status_text) + "\n";
      }
    }
  }
  for (const ControlDefinition& control : window.definition->controls) out += DrawControl(control);
  return out;
}

std::string DrawMessageBox(int32_t thread, const MessageBoxRequest& request,
                           const ResolvedMessageBox& box, bool halt) {
  std::string out = std::string(halt ? "+-- halt box" : "+-- message box") + " of thread " +
                    std::to_string(thread) + ": " + Quoted(request.caption);
  const std::string icon = IconName(request.icon);
  if (!icon.empty()) out += " [" + Utf8(icon) + "]";
  out += "\n";
  for (const std::string& line : box.lines) out += "| " + Utf8(line) + "\n";
  out += "+--";
  for (const BoxButton& button : box.buttons) {
    // The default button is found by value, not position: "Yes" with value 1, "No" with value 2
    // and default 2 give "+-- [Yes] [No*]".
    out += " [" + Utf8(button.label) + (button.value == box.default_value ? "*]" : "]");
  }
  return out + "\n";
}

std::string DrawListRows(WindowId window, UseNumber list, const ListRows& rows) {
  std::string out = "[list " + std::to_string(list) + " of window #" + std::to_string(window) +
                    ": " + std::to_string(rows.size()) + " rows]\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows are numbered from 1, as the select command counts them.
    out += "  " + std::to_string(i + 1) + ".";
    for (const std::string& cell : rows[i]) out += " | " + Utf8(cell);
    out += "\n";
  }
  return out;
}

}  // namespace kv::platform
