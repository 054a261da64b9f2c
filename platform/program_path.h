// The running program's own file and the files named after it.
//
// Some settings files live next to the program and carry its name with
// another extension (the environment file is "<program>.ENV"). These helpers
// find the program's full path through /proc/self/exe and form such names.
// Only the last path component is looked at for an extension, and a leading
// dot (a hidden file such as ".tool") does not start one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv::platform {

// The full path of the running program's file, or nothing when the system
// does not tell it.
std::optional<std::string> ProgramPath();

// `path` with the extension of its file name replaced by `extension`
// (which includes its dot, e.g. ".ENV"), or with `extension` appended when
// the file name has none. The folder part is kept unchanged.
std::string ReplaceExtension(std::string_view path, std::string_view extension);

// The program's path with its extension replaced by `extension`: a file of
// that name in the program's folder. Nothing when ProgramPath() fails.
std::optional<std::string> ProgramFileWithExtension(std::string_view extension);

}  // namespace kv::platform
