#include "engine/driver/table_chooser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/driver/choice_dialog.h"
#include "engine/driver/file_table_names.h"
#include "engine/store/engine_fault.h"
#include "engine/driver/operation_handlers.h"
#include "engine/tx/physical_file_registry.h"
#include "engine/store/record_catalogue.h"
#include "engine/store/record_tree.h"
#include "engine/driver/table_name.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/declarations/file_name_completion.h"

namespace kv::engine {

namespace {

bool AsksTheUser(int32_t error) {
  return error == filesvc::kFileNotFound || error == filesvc::kPathNotFound ||
         error == filesvc::kAccessDenied || error == filesvc::kInvalidDataFile;
}

// The name to open: `name` itself, or, when it names no table, with the
// file's table: its only one, or the one the user picks when it has several
// (UNNAMED among them, which adds nothing to the name). Nothing when the
// user cancels that choice.
std::optional<std::string> WithTable(const VelmarixInstance& instance, const std::string& name) {
  const TableName split = SplitTableName(name);
  std::string path;
  if (split.separated || CompleteTableFile(split.file, kVelmarixExtension, &path) != 0) {
    return name;
  }
  const std::vector<std::string> tables = FileTableNames(instance, path);
  if (tables.empty()) return name;
  std::optional<std::string> table = tables.front();
  if (tables.size() > 1) table = AskChoice(kChooseTableCaption, kChooseTablePrompt, tables);
  if (!table) return std::nullopt;
  if (*table == kUnnamedTable) return name;
  return JoinTableName(name, *table);
}

// Opens the table read only, deny none, and closes it again.
int32_t Verify(VelmarixInstance& instance, const std::string& name) {
  const std::optional<std::string> full = WithTable(instance, name);
  if (!full) return filesvc::kFileNotFound;
  instance.name = *full;
  filesvc::OperationArguments args;
  args.mode = static_cast<int32_t>(kShareDenyNone);
  if (const int32_t error = OpenTable(instance, args, false)) return error;
  return CloseTable(instance);
}

bool IsVelmarixFileName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return tail == ".VMX";
}

// The file question: the Velmarix files of the current directory.
std::optional<std::string> AskForFile() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(ec) && IsVelmarixFileName(name)) files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  // The filter's first description heads the list.
  return AskChoice(kChooseFileCaption, SplitChoices(kChooseFileFilter).front(), files);
}

int32_t Choose(VelmarixInstance& instance) {
  const std::string original = instance.name;
  int32_t error = filesvc::kInvalidFilename;
  if (!original.empty()) {
    error = Verify(instance, original);
    if (error == 0 || !AsksTheUser(error)) return error;
  }
  const std::optional<std::string> file = AskForFile();
  if (!file) return error;
  return Verify(instance, *file);
}

}  // namespace

int32_t ChooseTable(VelmarixInstance& instance) {
  // An open instance is refused with "File Already Open" (52), which says
  // what is wrong; "File Not Open" (37) would say the opposite.
  if (instance.attached()) return filesvc::kFileAlreadyOpen;
  const std::string original = instance.name;
  int32_t result = 0;
  try {
    result = Choose(instance);
  } catch (const EngineFault& fault) {
    instance.Detach(true);
    filesvc::SetFileError(std::to_string(fault.number()), FaultMessage(fault.number(), true));
    result = filesvc::kFileSystemError;
  }
  if (result != 0) {
    instance.name = original;
    return result;
  }
  // The choice is the instance's name from now on.
  instance.overridden |= filesvc::kOverriddenName;
  return 0;
}

}  // namespace kv::engine
