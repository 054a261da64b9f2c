// Tables of Velmarix files for the data commands.
#include "tools/vmx/vmx_table.h"

#include <algorithm>
#include <cstring>

#include "engine/driver/operation_handlers.h"
#include "engine/store/faults.h"
#include "engine/driver/table_name.h"
#include "engine/table/table_scan.h"
#include "engine/table/table_store.h"
#include "filesvc/values/data_types.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/declarations/file_name_completion.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"
#include "tools/vmx/vmx_file.h"
#include "tools/vmx/vmx_input_file.h"

namespace kv::vmx {
namespace {

// Connects table names, schemas and memo texts with the engine and the driver. A table's
// definition is found by scanning the file with the engine, without opening it through the driver,
// and SchemaOf turns it into a schema; a JSON file goes through ParseSchema instead. From a
// declaration made at run time, ColumnsOf lays out the columns, and MemoText and SetMemoText use
// those columns to move memo and blob contents as text. Blob access goes through driver
// operations, whose outcome is read from the driver's error state after the call.
constexpr char kNewerVersionMessage[] =
    "You are attempting to open a newer Velmarix file format than the driver supports";

// The engine's blob size property.
constexpr char kBlobSizeProperty[] = "31929";

// A field is overlaid if its own offset adjustment is negative or its group is overlaid. The flags
// must be filled in field order, as the group's flag is looked up here.
bool Overlaid(const filesvc::RecordLayout& layout, size_t i, std::vector<bool>& overlaid) {
  const filesvc::FieldEntry& f = layout.fields[i];
  const bool over = f.declared.offset_adjustment && *f.declared.offset_adjustment < 0;
  return over || (f.group >= 0 && overlaid[static_cast<size_t>(f.group)]);
}

// Whether a field lies in a dimensioned group: its column is the group's.
bool InDimensionedGroup(const filesvc::RecordLayout& layout, const filesvc::FieldEntry& f) {
  // Climbs through all enclosing groups, since a field may sit in a plain group that is itself
  // inside a dimensioned one. A negative index ends the chain.
  for (int g = f.group; g >= 0; g = layout.fields[static_cast<size_t>(g)].group) {
    if (layout.fields[static_cast<size_t>(g)].element_count > 1) return true;
  }
  return false;
}

}  // namespace

std::optional<VmxError> DriverError() {
  const int32_t code = filesvc::ErrorCode();
  if (code == 0) return std::nullopt;
  return VmxError{code, filesvc::FileErrorCode(), filesvc::FileErrorText(), {}, {}};
}

TableLookup LookUpTable(const std::string& name) {
  TableLookup lookup;
  const engine::TableName split = engine::SplitTableName(name);
  lookup.table = split.table;
  const CompletedName completed = CompleteVmxName(split.file);
  lookup.path = completed.path;
  if (completed.error != 0) {
    lookup.error = OpenError(completed.error, split.file);
    return lookup;
  }
  OpenedFile opened = OpenForLooking(completed.path);
  if (!opened.file) {
    // A missing file is an answer; anything else keeps it from being read.
    if (opened.error.code != filesvc::kFileNotFound) lookup.error = opened.error;
    return lookup;
  }
  lookup.file_exists = true;
  const engine::TableScan scan = engine::ScanTables(*opened.file);
  if (scan.fault != 0) {
    lookup.error = FaultError(scan.fault);
    return lookup;
  }
  for (const auto& [table, numbers] : scan.names) lookup.tables.push_back(table);
  const auto named = scan.names.find(split.table);
  if (named == scan.names.end() || named->second.empty()) return lookup;
  static const engine::TableRecords kNone;
  const auto records = scan.tables.find(named->second.front());
  auto read = engine::ReadDefinition(records == scan.tables.end() ? kNone : records->second);
  if (!read.ok()) {
    // As the driver answers: a newer definition is 47 "VERSION", one that
    // cannot be read a damaged file.
    if (read.error().fault == engine::DefinitionFault::kNewerVersion) {
      lookup.error = VmxError{filesvc::kInvalidRecordDeclaration, "VERSION", kNewerVersionMessage, {}, {}};
    } else {
      lookup.error = FaultError(engine::kFaultDefinitionUnreadable);
      lookup.error->note = "definition of table " + split.table + ": " + read.error().Describe();
    }
    return lookup;
  }
  lookup.definition = std::move(read.value().definition);
  return lookup;
}

VmxError MissingTableError(const TableLookup& lookup) {
  if (!lookup.file_exists) return OpenError(filesvc::kFileNotFound, lookup.path);
  std::string list;
  for (const std::string& t : lookup.tables) list += (list.empty() ? "" : ", ") + t;
  return VmxError{filesvc::kFileNotFound, {}, {},
                  lookup.path + " has no table " + lookup.table + "; its tables: " +
                      (list.empty() ? "none" : list), {}};
}

StoredSchema ReadStoredSchema(const std::string& name) {
  StoredSchema stored;
  TableLookup lookup = LookUpTable(name);
  if (lookup.error) {
    stored.error = lookup.error;
  } else if (!lookup.definition) {
    stored.error = MissingTableError(lookup);
  } else {
    stored.schema = SchemaOf(*lookup.definition);
  }
  return stored;
}

std::optional<Schema> ReadSchemaFile(const std::string& path, std::string* error) {
  std::string why;
  const std::optional<std::string> text = ReadInputFile(path, &why);
  if (!text) {
    *error = path + ": " + why;
    return std::nullopt;
  }
  auto parsed = ParseSchema(*text);
  if (const auto* e = std::get_if<SchemaError>(&parsed)) {
    *error = path + ": " + e->message;
    return std::nullopt;
  }
  return std::get<Schema>(std::move(parsed));
}

// Relies on layout and schema listing the same fields in the same order, because one index serves
// both.
std::vector<Column> ColumnsOf(const RuntimeDeclaration& declaration) {
  std::vector<Column> columns;
  const filesvc::RecordLayout& layout = declaration.layout();
  std::vector<bool> overlaid(layout.fields.size(), false);
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    // Set before any field is skipped, since members look up the flag of their group.
    overlaid[i] = Overlaid(layout, i, overlaid);
    const filesvc::FieldEntry& f = layout.fields[i];
    if (overlaid[i] || InDimensionedGroup(layout, f)) continue;
    // An undimensioned group's bytes are its members' columns.
    if (f.IsGroup() && f.element_count <= 1) continue;
    const std::string& name = declaration.schema().fields[i].name;
    // A BYTE field CODES with 3 elements at offset 24 gives CODES[1], CODES[2] and CODES[3] at 24,
    // 25 and 26. A dimensioned group likewise gives one column per element.
    for (uint32_t e = 0; e < f.element_count; ++e) {
      Column c;
      c.name = f.element_count > 1 ? name + "[" + std::to_string(e + 1) + "]" : name;
      c.place = {f.declared.type, f.offset + e * f.element_size, f.element_size, f.declared.places};
      if (f.IsGroup()) c.place.type = 0;  // shown as its bytes
      columns.push_back(std::move(c));
    }
  }
  const auto& memos = declaration.schema().memos;
  for (size_t m = 0; m < memos.size(); ++m) {
    Column c;
    c.name = memos[m].name;
    c.memo = true;
    c.memo_index = m;
    // A blob is marked binary too, so SetMemoText can choose the hexadecimal form by this flag
    // alone.
    c.binary = memos[m].binary || memos[m].blob;
    c.blob = memos[m].blob;
    columns.push_back(std::move(c));
  }
  return columns;
}

std::string MemoText(RuntimeDeclaration& declaration, const Column& column) {
  filesvc::FileDeclaration& file = declaration.file();
  if (column.blob) {
    filesvc::OperationArguments args;
    // Columns count memos from 0, the driver from 1.
    args.index = static_cast<int32_t>(column.memo_index + 1);
    filesvc::FileOperation(filesvc::kOpBLOB_SIZE, file, args);
    // An empty blob stops here, which also keeps value - 1 below from going negative and becoming
    // a huge unsigned end.
    if (filesvc::ErrorCode() != 0 || args.value <= 0) return "";
    filesvc::OperationArguments yield;
    yield.index = args.index;
    yield.start = 0;
    // The end is inclusive: 10 bytes are read from 0 to 9.
    yield.stop = static_cast<uint32_t>(args.value - 1);
    filesvc::FileOperation(filesvc::kOpBLOB_YIELD, file, yield);
    return ToHex({reinterpret_cast<const uint8_t*>(yield.blobData.data()), yield.blobData.size()});
  }
  const filesvc::MemoDeclaration& memo = declaration.memo(column.memo_index);
  if (memo.buffer == nullptr) return "";
  std::string bytes(reinterpret_cast<const char*>(memo.buffer), memo.size);
  if (column.binary) {
    // Removes the zero fill after the content. If the buffer is all zeros, find_last_not_of gives
    // npos, npos + 1 is 0, and everything is erased. Zeros that ended the content go too, but
    // SetMemoText fills with zeros and so restores them.
    bytes.erase(bytes.find_last_not_of('\0') + 1);
    return ToHex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
  bytes.erase(bytes.find_last_not_of(' ') + 1);
  return TextOfRecord(bytes);
}

std::optional<std::string> SetMemoText(RuntimeDeclaration& declaration, const Column& column,
                                       const std::string& text) {
  // Converted before anything is stored, so unusable text leaves the memo or blob as it was.
  std::optional<std::string> bytes = column.binary ? FromHex(text) : RecordTextOf(text);
  if (!bytes) {
    return column.binary ? "must be pairs of hexadecimal digits"
                         : "has a character that Windows-1252 lacks";
  }
  filesvc::FileDeclaration& file = declaration.file();
  if (column.blob) {
    filesvc::OperationArguments size;
    size.index = static_cast<int32_t>(column.memo_index + 1);
    // The blob is emptied first, because the new bytes are written from 0 and may be fewer than
    // the old ones.
    size.property = kBlobSizeProperty;
    size.text = "0";
    filesvc::FileOperation(filesvc::kOpBLOB_SET_PROP, file, size);
    if (const auto e = DriverError()) return "the blob cannot be emptied (error " + std::to_string(e->code) + ")";
    // Nothing is left to write, and size() - 1 below would wrap around for an empty value.
    if (bytes->empty()) return std::nullopt;
    filesvc::OperationArguments take;
    take.index = size.index;
    take.start = 0;
    take.stop = static_cast<uint32_t>(bytes->size() - 1);
    take.blobData = *bytes;
    filesvc::FileOperation(filesvc::kOpBLOB_TAKE, file, take);
    if (const auto e = DriverError()) return "the blob cannot be stored (error " + std::to_string(e->code) + ")";
    return std::nullopt;
  }
  filesvc::MemoDeclaration& memo = declaration.memo(column.memo_index);
  // Compares converted bytes, not the length of the text: hexadecimal digits take two characters
  // per byte.
  if (bytes->size() > memo.size) {
    return "longer than the memo (" + std::to_string(memo.size) + " bytes)";
  }
  if (memo.buffer == nullptr) return "the memo has no buffer";
  // Filling the whole buffer first wipes the rest of a longer old value. The fill is the one that
  // MemoText strips: zeros for binary, spaces for text.
  std::memset(memo.buffer, column.binary ? 0 : ' ', memo.size);
  std::memcpy(memo.buffer, bytes->data(), bytes->size());
  return std::nullopt;
}

}  // namespace kv::vmx
