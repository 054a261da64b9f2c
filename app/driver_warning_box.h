// The box in which the program shows the file drivers' own warnings (such as
// SEND "IMPORTFILE" on a closed file, "File Driver does not support File
// Import" titled "File Import"): a message box of the running window system
// with the exclamation icon and an Ok button. Without a running window
// system the warning goes to standard error, as before the program starts.
#pragma once

namespace kv::app {

// Installs the box as the runtime's driver warning hook.
void InstallDriverWarningBox();

}  // namespace kv::app
