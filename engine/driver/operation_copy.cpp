// COPY and RENAME: a whole file, or one table into the same or another file.
//
// Without a table separator on either side the operating-system file itself
// is copied or renamed. Otherwise the table moves as records: the source is
// opened through OpenTable (its declaration is checked as by OPEN), then
//   - renaming within its file only moves the name record: T, its records
//     and its collation stay as they are;
//   - copying, and renaming into another file, give the table a new number
//     T' and shift its record numbers by D, both issued by the target file's
//     counter (table_copy.h), so every number of the copy lies above every
//     number used in the target so far.
// Nothing is lost on a refusal: the source is checked before a table of the
// target's name is replaced, RENAME never replaces a table (5), and a table
// is never copied onto itself (5). A failed commit of the target discards
// the source's changes as well, so a moved table is never in neither file.
#include <exception>
#include <optional>
#include <string>

#include "engine/store/engine_fault.h"
#include "engine/driver/velmarix_declaration_limits.h"
#include "engine/driver/operation_handlers.h"
#include "engine/tx/physical_file_registry.h"
#include "engine/store/record_catalogue.h"
#include "engine/table/table_copy.h"
#include "engine/driver/table_name.h"
#include "engine/table/table_store.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/declarations/file_name_completion.h"
#include "filesvc/operations/open_mode_bits.h"
#include "platform/file_system.h"

namespace kv::engine {

namespace {

using filesvc::kReadOnlyDenyNone;
using filesvc::kReadWriteDenyNone;
// Read/write, deny none, created when missing: how a target file is opened.
constexpr uint32_t kTargetMode = kOpenCreate | kShareDenyNone | 2;

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The operating-system file copied or renamed as a whole: true when done.
bool CopyWholeFile(const std::string& source_name, const std::string& target, bool rename) {
  std::string source;
  if (filesvc::CompleteFileName(source_name, kVelmarixExtension, &source) != 0) return false;
  std::string destination;
  if (IsExistingDirectory(target)) {
    destination = target + "/" + BaseName(source);
  } else if (filesvc::CompleteFileName(target, kVelmarixExtension, &destination) != 0) {
    return false;
  }
  if (!rename) return platform::CopyFile(source, destination, false);
  // An open file keeps its name while this process uses it.
  if (PhysicalFileRegistry::Process().Users(source) != 0 ||
      PhysicalFileRegistry::Thread().Users(source) != 0) return false;
  return platform::RenameFile(source, destination);
}

struct Target {
  std::string path;
  std::string table;
};

// The target's completed file name and table name; 45 for a name that
// names no table.
int32_t SplitTarget(const std::string& target, Target* out) {
  const TableName split = SplitTableName(target);
  if (split.table.empty()) return filesvc::kInvalidFilename;
  if (const int32_t error = CheckTableNameLength(split.table)) return error;
  if (const int32_t error = CompleteTableFile(split.file, kVelmarixExtension, &out->path)) {
    return error;
  }
  out->table = split.table;
  return 0;
}

void InsertNameRecord(RecordTree& tree, const std::string& table, uint32_t number) {
  std::vector<uint8_t> bytes = TableNameKey(table);
  const size_t key_length = bytes.size();
  const auto data = EncodeTableNameData(number);
  bytes.insert(bytes.end(), data.begin(), data.end());
  tree.Insert(TreeRecord::Make(bytes, key_length));
}

void DeleteNameRecord(RecordTree& tree, const std::string& table) {
  if (TreeRecord* found = tree.FindExact(TableNameKey(table)); found != nullptr) {
    tree.Delete(found);
  }
}

// Moves the table's records (or copies them) and names the result in the
// target. Returns 0 or 5 (RENAME onto an existing table).
int32_t MoveRecords(PhysicalFile& source_file, uint32_t table, const std::string& source_table,
                    PhysicalFile& target_file, const std::string& target_table, bool rename) {
  RecordTree source(&source_file);
  RecordTree target(&target_file);
  EnterWriterMode(target_file);
  if (const std::optional<uint32_t> existing = FindTableNumber(target, target_table)) {
    if (rename) return filesvc::kAccessDenied;
    DeleteNameRecord(target, target_table);
    DeleteTableRecords(target, *existing);
  }
  if (rename) EnterWriterMode(source_file);
  if (rename && &source_file == &target_file) {
    DeleteNameRecord(source, source_table);
    InsertNameRecord(target, target_table, table);
    return 0;
  }
  const uint32_t number = IdValue(target_file.NextId());
  const uint32_t offset = IdValue(target_file.NextId());
  const TableCopyResult copied = CopyTableRecords(source, table, target, number, offset, rename);
  if (rename) DeleteNameRecord(source, source_table);
  if (copied.highest_record > IdValue(target_file.header().lastId)) {
    target_file.mutable_header().lastId = IdBytes(copied.highest_record);
    target_file.set_modified();
  }
  InsertNameRecord(target, target_table, number);
  return 0;
}

}  // namespace

int32_t CopyTable(VelmarixInstance& instance, const std::string& target, bool rename) {
  if (target.empty()) return filesvc::kInvalidFilename;
  if (!ContainsTableSeparator(target) && !ContainsTableSeparator(instance.name) &&
      CopyWholeFile(instance.name, target, rename)) {
    return 0;
  }
  Target to;
  if (const int32_t error = SplitTarget(target, &to)) return error;
  const TableName from = SplitTableName(instance.name);
  std::string source_path;
  if (const int32_t error = CompleteTableFile(from.file, kVelmarixExtension, &source_path)) {
    return error;
  }
  const bool same_file = source_path == to.path;
  if (same_file && from.table == to.table) return filesvc::kAccessDenied;

  // The source first: a missing or mismatching source creates no target file
  // and replaces no table. One file shared by both is opened for writing.
  filesvc::OperationArguments open;
  open.mode = rename || same_file ? kReadWriteDenyNone : kReadOnlyDenyNone;
  if (const int32_t error = OpenTable(instance, open, false)) return error;
  const uint32_t table = instance.table->number();
  instance.keySet.reset();
  instance.table.reset();

  PhysicalFileRegistry& registry = PhysicalFileRegistry::For(instance.threadScope());
  PhysicalFile* target_file = nullptr;
  if (const int error = registry.Acquire(to.path, kTargetMode, instance.owner, &target_file)) {
    CloseTable(instance);
    return error;
  }
  PhysicalFile& source_file = *instance.physicalFile;
  int32_t result = 0;
  try {
    result = MoveRecords(source_file, table, from.table, *target_file, to.table, rename);
    if (result != 0) {
      // Refused before anything changed.
      LeaveWriterMode(*target_file);
      registry.Release(target_file, false);
      CloseTable(instance);
      return result;
    }
    result = target_file->Commit();
  } catch (const EngineFault&) {
    target_file->Discard();
    registry.Release(target_file, true);
    throw;
  }
  if (result != 0) {
    target_file->Discard();
    source_file.Discard();
    registry.Release(target_file, true);
    instance.Detach(true);
    return result;
  }
  LeaveWriterMode(*target_file);
  registry.Release(target_file, false);
  return CloseTable(instance);
}

}  // namespace kv::engine
