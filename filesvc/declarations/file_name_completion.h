// File name completion: the full name a driver creates or opens.
//
// Drivers complete a declared name before they create or open the file,
// each with its own default extension. On Linux a name is completed so:
//   - the part from a "\!" on (a Velmarix table name) is not part of the
//     path: it is set aside and attached again after the completed path;
//   - a name not starting with "/" is relative: the runtime's data path, when
//     one is set, is put in front of it ("data/" + name), and a name still
//     relative then is made absolute against the current directory;
//   - when the last component of the path has no extension (no "." after its
//     first character), the default extension is added with a "." (the
//     extension may be given with or without its dot); a name
//     ending in "." keeps its empty extension and stays as it is;
//   - nothing else changes: "/" separates, there are no drive letters, a ":"
//     is an ordinary character, case is kept, "." and ".." stay as written.
// A name of 260 characters or more, an empty name, or a result of 261
// characters or more gives 45 ("Invalid Filename"). Trailing blanks of the
// name are not part of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::filesvc {

inline constexpr size_t kMaxFileNameLength = 259;
inline constexpr size_t kMaxCompletedNameLength = 260;

// The separator of a table name inside a file name.
inline constexpr std::string_view kTableSeparator = "\\!";

// Completes `name` into `*completed`; returns 0 or 45 (then `*completed` is
// unchanged).
int32_t CompleteFileName(std::string_view name, std::string_view defaultExtension,
                         std::string* completed);

// The runtime's data path ("" for none); process-wide, safe from any thread.
void SetDataPath(std::string_view path);
std::string DataPath();

}  // namespace kv::filesvc
