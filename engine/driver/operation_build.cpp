// BUILDfile, PACK, BUILDkey, BUILDdyn, BUILDdynfilter and BUILDevent:
// building keys in bulk, at once or step by step from the event loop.
//
// A build runs on the instance's table, which it opens itself (read/write,
// deny write) when the instance has none attached and closes again at the
// end. While a stepped build runs (state bit 0x4000) it reports progress and
// its end through the platform's build events (platform/build_events.h), and
// the program may cancel it (93).
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/collation_record.h"
#include "engine/store/faults.h"
#include "engine/table/dynamic_index.h"
#include "engine/store/engine_fault.h"
#include "engine/build/filter_parser.h"
#include "engine/build/key_builder.h"
#include "engine/driver/operation_handlers.h"
#include "engine/driver/velmarix_driver_locks.h"
#include "engine/store/record_catalogue.h"
#include "engine/table/table_declaration.h"
#include "filesvc/environment/collation_tables.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/operation_codes.h"
#include "filesvc/driver/state_rules.h"
#include "filesvc/operations/open_mode_bits.h"
#include "platform/build_events.h"

namespace kv::engine {

namespace {

using filesvc::DriverKeyEntry;
using filesvc::FileDeclaration;
using filesvc::OperationArguments;

// Read/write, deny write: how a build opens a table that is not open.
constexpr int32_t kBuildOpenMode = filesvc::kReadWriteDenyWrite;

bool SteppedBuildRunning(const VelmarixInstance& v) {
  return (v.stateWord & filesvc::kStateBuilding) != 0;
}

// How often a stepped build reports: property 29446 clamped to 1..100 gives
// the step, a larger value reporting more often.
uint32_t ProgressMask(int32_t value) {
  const uint32_t step = 101u - static_cast<uint32_t>(std::clamp(value, 1, 100));
  return step * 256u - 129u;
}

// The percentage of the whole build: the keys before this one, plus this
// key's share when the build has few keys.
int32_t PercentDone(int position, int key_count, uint32_t done, uint32_t to_do) {
  int64_t percent = 100 * int64_t{position - 1} / key_count;
  if (done > 0 && to_do > 0 && key_count <= 100) {
    percent += 100 * int64_t{done} / (int64_t{to_do} * key_count);
  }
  return static_cast<int32_t>(std::min<int64_t>(percent, 100));
}

// Progress reports of a stepped build of one key.
class SteppedProgress final : public BuildProgress {
 public:
  SteppedProgress(VelmarixInstance& v, FileDeclaration& file, int position, int key_count)
      : v_(v), file_(file), table_(v.table.get()), position_(position), key_count_(key_count),
        mask_(ProgressMask(v.steppedBuildValue)) {}

  uint32_t interval_mask() const override { return mask_; }

  int32_t Report(uint32_t done, uint32_t to_do) override {
    const int32_t percent = PercentDone(position_, key_count_, done, to_do);
    v_.progressPercent = percent;
    // The program's handler runs without the driver's locks, so that other
    // threads' operations go on meanwhile (and a handler may wait for them).
    // Only a thread's own copy lets go: no other thread reaches its file.
    bool cancel = false;
    VelmarixDriverLocks::LetGoWhile(
        [&] { cancel = platform::SendBuildEvent(platform::BuildEvent::kProgress, percent); },
        v_.threadScope());
    // The event may have closed the table (CLOSE passes a build in progress).
    if (file_.driverInstance != &v_ || !v_.attached() || v_.table.get() != table_) {
      return kBuildAbandoned;
    }
    return cancel ? filesvc::kBuildCancelled : 0;
  }

 private:
  VelmarixInstance& v_;
  FileDeclaration& file_;
  const Table* table_;
  const int position_;
  const int key_count_;
  const uint32_t mask_;
};

// Every build starts here: the table, opened for the build when none is
// attached (then *opened is set), and writable.
int32_t AttachForBuild(VelmarixInstance& v, bool* opened) {
  *opened = false;
  if (!v.attached()) {
    OperationArguments args;
    args.mode = kBuildOpenMode;
    if (const int32_t error = OpenTable(v, args, false)) return error;
    *opened = true;
  } else if ((v.openMode & kAccessMask) != 2) {
    return filesvc::kAccessDenied;
  }
  EnterWriterMode(*v.physicalFile);
  return 0;
}

// Every build ends here: a table opened for the build is closed again, and
// its error becomes the result when there was none.
int32_t ReleaseAfterBuild(VelmarixInstance& v, FileDeclaration& file, bool opened,
                          int32_t result) {
  if (!opened || result == kBuildAbandoned || file.driverInstance != &v) return result;
  const int32_t closed = CloseTable(v);
  return result == 0 ? closed : result;
}

// The end of a stepped build: the error is posted and EVENT:BuildDone sent;
// a cancel then makes the result 93.
int32_t EndBuild(VelmarixInstance& v, FileDeclaration& file, int32_t result) {
  if (result == kBuildAbandoned || !SteppedBuildRunning(v)) return result;
  if (result != 0) {
    filesvc::SetError(result);
    filesvc::SetErrorFile(&file);
  }
  const bool cancel = platform::SendBuildEvent(platform::BuildEvent::kDone, result);
  return cancel ? filesvc::kBuildCancelled : result;
}

int32_t BuildKeyAt(VelmarixInstance& v, FileDeclaration& file, size_t i,
                   const FilterExpression* filter, int position, int key_count) {
  KeyBuildOptions options;
  options.full_build = v.options.full_build;
  options.filter = filter;
  std::optional<SteppedProgress> progress;
  if (SteppedBuildRunning(v)) {
    progress.emplace(v, file, position, key_count);
    options.progress = &*progress;
  }
  KeyBuilder builder(*v.table, *v.keySet, i, v.recordBuffer, options);
  return builder.Run();
}

// FULLBUILD: the runtime's current collation becomes the table's own. The
// table and its keys are made again with it; INDEX keys, which BUILDfile
// does not build, are marked incomplete from the first record, since their
// entries follow the old order. Dynamic indexes go with the old key set.
void StoreCurrentCollation(VelmarixInstance& v) {
  filesvc::CollationTables collation;
  filesvc::GetCollationTables(&collation);
  Table& old = *v.table;
  RecordTree& tree = old.tree();
  const auto key = CollationKey(old.number());
  if (TreeRecord* found = tree.FindExact(key); found != nullptr) tree.Delete(found);
  const auto data = EncodeCollationRecord(collation, old.oem());
  std::vector<uint8_t> bytes(key.begin(), key.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  tree.Insert(TreeRecord::Make(bytes, key.size()));

  auto table = std::make_unique<Table>(v.physicalFile, old.number(), v.recordLength, old.oem(),
                                       collation, OemTextFields(v));
  std::unique_ptr<KeySet> keys = KeySet::Make(v, table.get());
  if (keys == nullptr) Fault(kFaultKeysUnusableAfterCollation);
  v.sequence.Clear();
  v.keySet = std::move(keys);
  v.table = std::move(table);
  for (size_t i = 0; i < v.keySet->size(); ++i) {
    const KeyEncoder* encoder = v.keySet->encoder(i);
    if (encoder == nullptr || (encoder->attributes() & kKeyAttrIndex) == 0) continue;
    std::optional<Statistics> stats = v.table->ReadStatistics(encoder->key_number());
    if (!stats || stats->count == 0) continue;
    stats->second = 1;
    v.table->WriteStatistics(encoder->key_number(), *stats);
  }
}

int32_t BuildAllKeys(VelmarixInstance& v, FileDeclaration& file, bool truncate) {
  if (v.options.full_build) StoreCurrentCollation(v);
  std::vector<size_t> keys;
  for (size_t i = 0; i < v.keySet->size(); ++i) {
    const KeyEncoder* encoder = v.keySet->encoder(i);
    if (encoder != nullptr && (encoder->attributes() & kKeyAttrIndex) == 0) keys.push_back(i);
  }
  const int count = static_cast<int>(keys.size());
  for (int n = 0; n < count; ++n) {
    if (const int32_t error = BuildKeyAt(v, file, keys[n], nullptr, n + 1, count)) return error;
  }
  if (!truncate) return 0;
  if (const int32_t error = v.physicalFile->Commit()) return error;
  v.physicalFile->Truncate();
  return 0;
}

// A dynamic index's entries start afresh with the components it has.
bool RenewDynamicIndex(VelmarixInstance& v, size_t i) {
  const KeyEncoder* encoder = v.keySet->encoder(i);
  if (encoder == nullptr) return false;
  std::vector<KeyComponentField> components = encoder->components();
  const uint8_t attributes = encoder->attributes();
  v.keySet->SetDynamicIndex(i, nullptr);
  v.keySet->SetDynamicIndex(
      i, DynamicIndex::Make(*v.table, static_cast<uint8_t>(i), attributes, std::move(components)));
  return v.keySet->encoder(i) != nullptr;
}

int32_t BuildOneKey(VelmarixInstance& v, FileDeclaration& file, const DriverKeyEntry& key,
                    const FilterExpression* filter) {
  const size_t i = key.number;
  if (i >= v.keySet->size()) return filesvc::kInvalidKeyFile;
  if (v.keySet->dynamic(i) && !RenewDynamicIndex(v, i)) return filesvc::kInvalidIndexString;
  if (v.keySet->encoder(i) == nullptr) return filesvc::kInvalidKeyFile;
  return BuildKeyAt(v, file, i, filter, 1, 1);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

const filesvc::DriverFieldEntry* FindField(const VelmarixInstance& v, std::string_view name) {
  for (const filesvc::DriverFieldEntry& field : v.fields) {
    if (SameName(Trim(field.externalName), name) || SameName(Trim(field.label), name)) {
      return &field;
    }
  }
  return nullptr;
}

// The components of a dynamic index from its components text: field names
// separated by commas, each with an optional "+" (ascending) or "-"
// (descending) before it; nullopt for an unknown or dimensioned field.
std::optional<std::vector<filesvc::DriverKeyComponent>> ParseDynamicComponents(
    const VelmarixInstance& v, std::string_view text) {
  std::vector<filesvc::DriverKeyComponent> components;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    std::string_view item = Trim(text.substr(from, comma == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : comma - from));
    bool descending = false;
    if (!item.empty() && (item.front() == '+' || item.front() == '-')) {
      descending = item.front() == '-';
      item = Trim(item.substr(1));
    }
    const filesvc::DriverFieldEntry* field = item.empty() ? nullptr : FindField(v, item);
    // A dimensioned field has no single value to order by.
    if (field == nullptr || field->elementCount > 1) return std::nullopt;
    components.push_back({field, descending});
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return components;
}

int32_t BuildDynamicIndex(VelmarixInstance& v, FileDeclaration& file, const DriverKeyEntry& key,
                          const std::string& field_list, const std::string* filter_text) {
  const size_t i = key.number;
  if (i >= v.keySet->size() || !v.keySet->dynamic(i)) return filesvc::kInvalidIndexString;
  std::optional<std::vector<filesvc::DriverKeyComponent>> components =
      ParseDynamicComponents(v, field_list);
  if (!components) return filesvc::kInvalidIndexString;
  std::optional<FilterParseResult> filter;
  if (filter_text != nullptr) {
    filter.emplace(ParseFilter(*filter_text, FilterFieldsOf(v.layout),
                               FilterOptions{(key.attributes & filesvc::kDriverKeyNocase) != 0}));
    if (!filter->ok()) {
      filesvc::SetFileError(std::nullopt, "Filter: " + filter->error().Describe());
      return filesvc::kInvalidIndexString;
    }
  }
  std::vector<KeyComponentField> fields;
  for (const filesvc::DriverKeyComponent& c : *components) {
    fields.push_back({c.field->type, c.field->offset, c.field->size, c.field->decimalPlaces,
                      c.descending});
  }
  std::unique_ptr<DynamicIndex> index = DynamicIndex::Make(
      *v.table, static_cast<uint8_t>(i), static_cast<uint8_t>(key.attributes), std::move(fields));
  if (index == nullptr) return filesvc::kInvalidIndexString;
  DriverKeyEntry& entry = *v.keys[i];
  entry.components = std::move(*components);
  entry.componentCount = static_cast<uint32_t>(entry.components.size());
  v.sequence.Clear();
  v.keySet->SetDynamicIndex(i, std::move(index));
  return BuildKeyAt(v, file, i, filter ? &filter->value() : nullptr, 1, 1);
}

// Runs one build operation now.
int32_t RunBuild(int32_t opcode, VelmarixInstance& v, FileDeclaration& file,
                 filesvc::KeyDeclaration* key_declaration, const std::string& field_list,
                 const std::string& filter) {
  const DriverKeyEntry* key = nullptr;
  if (opcode != filesvc::kOpBUILDfile && opcode != filesvc::kOpPACK) {
    key = v.KeyEntry(key_declaration);
    if (key == nullptr) return filesvc::kInvalidKeyFile;
  }
  bool opened = false;
  int32_t result = AttachForBuild(v, &opened);
  if (result == 0) {
    switch (opcode) {
      case filesvc::kOpBUILDfile: result = BuildAllKeys(v, file, false); break;
      case filesvc::kOpPACK: result = BuildAllKeys(v, file, true); break;
      case filesvc::kOpBUILDkey: result = BuildOneKey(v, file, *key, nullptr); break;
      case filesvc::kOpBUILDdyn:
        result = BuildDynamicIndex(v, file, *key, field_list, nullptr);
        break;
      default: result = BuildDynamicIndex(v, file, *key, field_list, &filter); break;
    }
  }
  result = ReleaseAfterBuild(v, file, opened, result);
  return EndBuild(v, file, result);
}

}  // namespace

int32_t BuildOperation(int32_t opcode, VelmarixInstance& v, FileDeclaration& file,
                       const OperationArguments& args) {
  const bool dynamic = opcode == filesvc::kOpBUILDdyn || opcode == filesvc::kOpBUILDdynfilter;
  if (dynamic && Trim(args.fieldList).empty()) return filesvc::kInvalidIndexString;
  const std::string& filter = opcode == filesvc::kOpBUILDdynfilter ? args.text : std::string();
  if ((v.stateWord & filesvc::kStateSteppedBuild) != 0) {
    v.stateWord &= ~filesvc::kStateSteppedBuild;
    v.deferredBuild = DeferredBuild{opcode, args.key, args.fieldList, filter};
    v.progressPercent = 0;
    if (platform::PostBuildMessage(platform::kMessageBuildStep, &file)) return 0;
    // No window takes the step message: the build runs now, so that it is
    // never silently lost.
    v.deferredBuild = DeferredBuild{};
  }
  return RunBuild(opcode, v, file, args.key, args.fieldList, filter);
}

int32_t RunDeferredBuild(VelmarixInstance& v, FileDeclaration& file) {
  if (!v.deferredBuild.waiting()) return 0;
  const DeferredBuild build = v.deferredBuild;
  v.deferredBuild = DeferredBuild{};
  v.stateWord |= filesvc::kStateBuilding;
  int32_t result = 0;
  try {
    result = RunBuild(build.opcode, v, file, build.key, build.fieldList, build.filter);
  } catch (...) {
    if (file.driverInstance == &v) v.stateWord &= ~filesvc::kStateBuilding;
    platform::SendBuildEvent(platform::BuildEvent::kDone, filesvc::kFileSystemError);
    throw;
  }
  if (file.driverInstance == &v) v.stateWord &= ~filesvc::kStateBuilding;
  return result;
}

}  // namespace kv::engine
