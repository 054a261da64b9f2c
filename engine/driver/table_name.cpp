// Table names: splitting a name at the table separator and joining it again.
#include "engine/driver/table_name.h"

#include <filesystem>
#include <system_error>

#include "filesvc/environment/collation_tables.h"
#include "filesvc/declarations/file_name_completion.h"

namespace kv::engine {

bool IsExistingDirectory(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

TableName SplitTableName(std::string_view name, const DirectoryTest& is_directory) {
  TableName out;
  size_t at = name.find(kTableSeparator);
  while (at != std::string_view::npos) {
    const std::string left(name.substr(0, at));
    const size_t slash = name.find('/', at + kTableSeparator.size());
    const bool inside_directory =
        slash != std::string_view::npos && is_directory(std::string(name.substr(0, slash)));
    if (!inside_directory && !is_directory(left)) break;
    at = name.find(kTableSeparator, at + 1);
  }
  if (at == std::string_view::npos) {
    out.file = std::string(name);
    out.table = std::string(kUnnamedTable);
    return out;
  }
  out.file = std::string(name.substr(0, at));
  out.table = std::string(name.substr(at + kTableSeparator.size()));
  if (!out.table.empty()) {
    filesvc::ToUpperText(out.table.data(), static_cast<ptrdiff_t>(out.table.size()));
  }
  out.separated = true;
  return out;
}

bool ContainsTableSeparator(std::string_view name) {
  return name.find(kTableSeparator) != std::string_view::npos;
}

std::string JoinTableName(std::string_view file, std::string_view table) {
  std::string out(file);
  if (table != kUnnamedTable) {
    out += kTableSeparator;
    out += table;
  }
  return out;
}

namespace {

// Stands in for the separator while the runtime completes a name: two
// characters, like the separator, so that the length limits count the same.
constexpr std::string_view kSeparatorStandIn = "\x01\x02";

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

int32_t CompleteTableFile(const std::string& file, std::string_view extension, std::string* path) {
  std::string completed;
  if (!ContainsTableSeparator(file) || file.find(kSeparatorStandIn) != std::string::npos) {
    if (const int32_t error = filesvc::CompleteFileName(file, extension, &completed)) return error;
  } else {
    const int32_t error = filesvc::CompleteFileName(
        ReplaceAll(file, kTableSeparator, kSeparatorStandIn), extension, &completed);
    if (error != 0) return error;
    completed = ReplaceAll(completed, kSeparatorStandIn, kTableSeparator);
  }
  // One spelling per file: "." and ".." are taken out, so that "./PEOPLE"
  // and "PEOPLE" name one file to the registry, the open tables and the
  // transaction control files.
  *path = std::filesystem::path(completed).lexically_normal().string();
  return 0;
}

}  // namespace kv::engine
