// OPEN, SHARE, CREATE, CLOSE, FLUSH and BYTES: attaching an instance to its
// table and letting it go.
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "engine/store/engine_fault.h"
#include "engine/store/faults.h"
#include "engine/driver/open_tables.h"
#include "engine/driver/operation_handlers.h"
#include "engine/tx/physical_file_registry.h"
#include "engine/store/record_catalogue.h"
#include "engine/driver/stored_layout.h"
#include "engine/table/table_declaration.h"
#include "engine/driver/table_name.h"
#include "engine/driver/velmarix_declaration_limits.h"
#include "engine/table/table_store.h"
#include "engine/driver/velmarix_options.h"
#include "filesvc/environment/collation_tables.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/declarations/file_name_completion.h"

namespace kv::engine {

namespace {

// Read/write, deny none, created when missing: how CREATE opens a file.
constexpr uint32_t kCreateMode = kOpenCreate | kShareDenyNone | 2;

bool DeclaresRecord(const VelmarixInstance& instance) {
  if (instance.storedLayout) return false;
  return instance.recordLength != 0 || !instance.memos.empty();
}

// The table objects for table T once it was found or made.
void AttachTable(VelmarixInstance& instance, uint32_t table) {
  RecordTree tree(instance.physicalFile);
  filesvc::CollationTables collation;
  bool oem = (instance.attributes & filesvc::kInstanceOem) != 0;
  if (std::optional<StoredCollation> stored = ReadStoredCollation(tree, table)) {
    collation = stored->tables;
    oem = stored->oem;
    if (oem) {
      instance.attributes |= filesvc::kInstanceOem;
    } else {
      instance.attributes &= ~filesvc::kInstanceOem;
    }
  } else {
    filesvc::GetCollationTables(&collation);
  }
  instance.table = std::make_unique<Table>(instance.physicalFile, table, instance.recordLength,
                                           oem, collation, OemTextFields(instance));
  instance.keySet = KeySet::Make(instance, instance.table.get());
  if (instance.keySet == nullptr) Fault(kFaultKeysUnusable);
  instance.savedImage.assign(instance.recordLength, 0);
  instance.diskImage.assign(instance.recordLength, 0);
}

// REMOVE's check of the declaration against table T's stored definition:
// 0 when they match (or no record is declared), else 47 with the difference
// posted. A definition too damaged to be read does not keep its table from
// being removed.
int32_t CheckDeclarationForRemove(VelmarixInstance& instance, RecordTree& tree, uint32_t table) {
  if (!DeclaresRecord(instance)) return 0;
  ApplyInstanceDriverString(instance);
  try {
    return CheckStoredDefinition(tree, table, DeclaredDefinition(instance),
                                 instance.options.decimal_check);
  } catch (const EngineFault&) {
    return 0;
  }
}

}  // namespace

int32_t OpenTable(VelmarixInstance& instance, const filesvc::OperationArguments& args,
                  bool create) {
  if (!create && (args.mode & kAccessMask) == 1) return filesvc::kAccessDenied;
  // The driver string's options count from here on, even when the open then
  // fails (the process-wide TCF among them); DecimalCheck decides the
  // comparison of the definition below.
  if (!create) ApplyInstanceDriverString(instance);
  const TableName split = SplitTableName(instance.name);
  if (const int32_t error = CheckTableNameLength(split.table)) return error;
  std::string path;
  if (const int32_t error = CompleteTableFile(split.file, kVelmarixExtension, &path)) {
    return error;
  }
  const uint32_t mode = create ? kCreateMode : static_cast<uint32_t>(args.mode) & 0xFF;
  PhysicalFile* file = nullptr;
  if (const int error = AcquirePhysicalFile(path, instance.owner, mode, instance.threadScope(), &file)) {
    return error;
  }
  // Attached from here on, so that a fault still lets the file go.
  instance.physicalFile = file;
  RecordTree tree(file);
  uint32_t table = 0;
  if (create) {
    // Replacing a table that another open of this process is using would
    // pull it from under that open: refused like a sharing violation.
    if (const std::optional<uint32_t> existing = FindTableNumber(tree, split.table);
        existing && OpenTables::Users(path, *existing) > 0) {
      instance.Detach(false);
      return filesvc::kAccessDenied;
    }
    EnterWriterMode(*file);
    filesvc::CollationTables collation;
    filesvc::GetCollationTables(&collation);
    table = engine::CreateTable(tree, split.table, DeclaredDefinition(instance),
                                instance.keys.size(), collation,
                                (instance.attributes & filesvc::kInstanceOem) != 0);
  } else {
    const std::optional<uint32_t> found = FindTableNumber(tree, split.table);
    int32_t error = found ? 0 : filesvc::kFileNotFound;
    if (error == 0 && DeclaresRecord(instance)) {
      error = CheckStoredDefinition(tree, *found, DeclaredDefinition(instance),
                                    instance.options.decimal_check);
    } else if (error == 0) {
      // The program declares no record: the table describes itself, and
      // the instance reads into a buffer of its own of the stored length.
      error = AdoptStoredLayout(instance, tree, *found);
    }
    if (error != 0) {
      instance.Detach(false);
      return error;
    }
    table = *found;
  }
  AttachTable(instance, table);
  instance.name = JoinTableName(path, split.table);
  OpenTables::Opened(path, table);
  instance.openTablePath = path;
  instance.openTableNumber = table;
  return 0;
}

int32_t CreateTable(VelmarixInstance& instance) {
  if ((instance.attributes & filesvc::kInstanceCreate) == 0) return filesvc::kNoCreateAttribute;
  filesvc::OperationArguments none;
  if (const int32_t error = OpenTable(instance, none, true)) return error;
  return CloseTable(instance);
}

int32_t CloseTable(VelmarixInstance& instance) {
  if (!instance.attached()) return 0;
  if (instance.damage != 0) {
    // What the cache holds may be the half of a change that faulted.
    instance.damage = 0;
    instance.Detach(true);
    return 0;
  }
  PhysicalFile& file = *instance.physicalFile;
  int32_t result = file.Commit();
  if (result == 0) {
    file.Truncate();
    LeaveWriterMode(file);
  }
  instance.Detach(result != 0);
  return result;
}

int32_t FlushTable(VelmarixInstance& instance) {
  if (!instance.attached()) return filesvc::kFileNotOpen;
  instance.deferredCount = 0;
  const int32_t result = instance.physicalFile->Commit();
  if (result == 0) LeaveWriterMode(*instance.physicalFile);
  return result;
}

int32_t FileBytes(VelmarixInstance& instance, filesvc::OperationArguments& args) {
  if (!instance.attached()) return filesvc::kFileNotOpen;
  if (instance.currentRecord != 0) {
    args.value = static_cast<int32_t>(instance.recordLength);
    return 0;
  }
  uint64_t size = 0;
  OsFile* os = instance.physicalFile->os_file();
  if (os != nullptr && os->device() != nullptr) os->device()->Size(&size);
  args.value = static_cast<int32_t>(size);
  return 0;
}

int32_t EmptyTable(VelmarixInstance& instance) {
  Table& table = *instance.table;
  EnterWriterMode(table.file());
  DeleteTableRecords(table.tree(), table.number());
  // The collation goes back too: the keys built later must keep the order
  // the table was made with.
  WriteTableRecords(table.tree(), table.number(), DeclaredDefinition(instance),
                    instance.keys.size(), table.collation(), table.oem());
  instance.currentRecord = 0;
  instance.sequence.Clear();
  return 0;
}

int32_t RemoveTable(VelmarixInstance& instance) {
  const TableName split = SplitTableName(instance.name);
  if (const int32_t error = CheckTableNameLength(split.table)) return error;
  std::string path;
  if (const int32_t error = CompleteTableFile(split.file, kVelmarixExtension, &path)) {
    return error;
  }
  PhysicalFileRegistry& registry = PhysicalFileRegistry::For(instance.threadScope());
  PhysicalFile* file = nullptr;
  if (const int error = registry.Acquire(path, kShareDenyNone | 2, instance.owner, &file)) {
    return error;
  }
  instance.physicalFile = file;
  RecordTree tree(file);
  const std::optional<uint32_t> table = FindTableNumber(tree, split.table);
  if (!table) {
    instance.Detach(false);
    return filesvc::kFileNotFound;
  }
  // Only the table the program declares is removed: a declaration that
  // does not match the stored definition removes nothing.
  if (const int32_t error = CheckDeclarationForRemove(instance, tree, *table)) {
    instance.Detach(false);
    return error;
  }
  EnterWriterMode(*file);
  tree.Delete(tree.FindExact(TableNameKey(split.table)));
  DeleteTableRecords(tree, *table);
  const uint8_t names = kTableNameTag;
  const TreeRecord* other = tree.FindFirstAbove(std::span<const uint8_t>(&names, 1));
  const bool last_table = other == nullptr || other->key().empty() || other->key()[0] != kTableNameTag;
  // The file goes with its last table, unless another instance of this
  // process still has it open.
  if (last_table && registry.Users(path) == 1) {
    instance.Detach(true);
    return std::remove(path.c_str()) == 0 ? 0 : filesvc::kAccessDenied;
  }
  const int32_t result = file->Commit();
  if (result == 0) LeaveWriterMode(*file);
  instance.Detach(result != 0);
  return result;
}

}  // namespace kv::engine
