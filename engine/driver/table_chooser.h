// ChooseTable: lets the user pick the file and table a closed instance
// opens, and makes sure it can be opened.
//
//   1. A name the instance already has is tried first, without asking. A
//      name without a table separator whose file holds tables but none
//      called UNNAMED is completed with the file's table: the only one, or
//      the one the user picks from the list "Select Velmarix Table" (prompt
//      "Table &Name"). The table is then opened (read only, deny none) to
//      verify it and closed again.
//   2. When the instance has no name, or trying it failed with 2, 3, 5 or
//      36, the user is asked once for a file ("Open Velmarix File"), and step
//      1 runs on the answer.
// Every question goes through the program's window system (choice_dialog.h).
// The window-system interface has no file dialog, so the file question
// lists the files of the current directory that end in ".VMX" (in any
// case) for the user to pick from; there is no owner to enter there, so the
// instance keeps its owner.
//
// Results: 0 with the instance named by the chosen file and table (the name
// then stays, whatever the declaration names); 52 when the instance is open;
// when the user cancels (or there is no window system), the error of the
// name tried, 45 when there was none, 2 when no table was picked from the
// list; otherwise the error of the verifying open.
#pragma once

#include <cstdint>

#include "engine/driver/velmarix_instance.h"

namespace kv::engine {

inline constexpr char kChooseFileCaption[] = "Open Velmarix File";
inline constexpr char kChooseFileFilter[] = "Velmarix Files (*.vmx)|*.VMX|All Files (*.*)|*.*";
inline constexpr char kChooseTableCaption[] = "Select Velmarix Table";
inline constexpr char kChooseTablePrompt[] = "Table &Name";

int32_t ChooseTable(VelmarixInstance& instance);

}  // namespace kv::engine
