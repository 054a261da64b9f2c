// TableName: which table of which file a name opens.
//
// One Velmarix file holds many tables. A name opens table ORDERS of file
// data.vmx as "data.vmx\!orders": the name is split at the separator "\!"
// (backslash, exclamation mark) and the part after it, in upper case, is the
// table name; a name without the separator opens the table "UNNAMED". The
// part before it is the file name, which the runtime's name check then
// completes (default extension ".VMX"); that is not done here.
//
// The separator can also occur inside directory names. An occurrence is
// therefore skipped when the text before it names an existing directory, or
// when it lies inside a directory's own name: the text up to the next "/"
// after it names an existing directory. The first occurrence left is the
// separator.
//
// After an open the instance is known by the completed file name, followed
// by "\!" and the table name unless that is "UNNAMED" (JoinTableName).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kv::engine {

inline constexpr std::string_view kTableSeparator = "\\!";
inline constexpr std::string_view kUnnamedTable = "UNNAMED";

struct TableName {
  std::string file;     // the file name as given, not yet completed
  std::string table;    // upper case; "UNNAMED" without a separator
  bool separated = false;  // whether the name held the separator
  bool operator==(const TableName&) const = default;
};

// Whether a path names an existing directory.
using DirectoryTest = std::function<bool(const std::string& path)>;

// The file system's answer (a directory, or a link to one).
bool IsExistingDirectory(const std::string& path);

// Splits a declared or assigned name (see above). The table part is made
// upper case by the runtime's case table (filesvc ToUpperText). A separator
// with nothing after it gives the empty table name.
TableName SplitTableName(std::string_view name,
                         const DirectoryTest& is_directory = IsExistingDirectory);

// Whether the name holds the separator anywhere (the file-level COPY and
// RENAME apply to names without it).
bool ContainsTableSeparator(std::string_view name);

// The name an open table is known by: file, then "\!" and the table unless
// the table is "UNNAMED".
std::string JoinTableName(std::string_view file, std::string_view table);

// Completes the file part of a split name (TableName::file) by the
// runtime's name check (filesvc/declarations/file_name_completion.h) with the default
// extension: 0 or the check's error. A separator left in the file part
// lies inside a directory's name and stays part of the path: the runtime's
// check, which would take it for a table name, never sees it. The path comes
// back without "." and ".." components: one spelling per file.
int32_t CompleteTableFile(const std::string& file, std::string_view extension, std::string* path);

}  // namespace kv::engine
