#include "engine/driver/velmarix_options.h"

#include <optional>
#include <utility>
#include <vector>

#include "engine/driver/file_table_names.h"
#include "engine/driver/operation_handlers.h"
#include "engine/driver/table_name.h"
#include "engine/store/cache_budget.h"
#include "engine/store/record_catalogue.h"
#include "engine/store/record_tree.h"
#include "engine/table/table.h"
#include "engine/tx/transaction_set.h"
#include "engine/store/tree_record.h"
#include "filesvc/driver/name_queue.h"
#include "filesvc/environment/collation_tables.h"

namespace kv::engine {

bool VelmarixOptionHost::TableOpen() const {
  return instance_.attached() && instance_.table != nullptr;
}

uint32_t VelmarixOptionHost::TableFlags() {
  const std::optional<Statistics> stats = instance_.table->ReadStatistics(kDataStatisticsIndex);
  return stats ? stats->second : 0;
}

void VelmarixOptionHost::SetTableFlags(uint32_t flags) {
  Table& table = *instance_.table;
  std::optional<Statistics> stats = table.ReadStatistics(kDataStatisticsIndex);
  // A table without its data statistics cannot take records either (ADD
  // refuses it); FLAGS does not make the record up.
  if (!stats || stats->second == flags) return;
  EnterWriterMode(table.file());
  stats->second = flags;
  table.WriteStatistics(kDataStatisticsIndex, *stats);
}

std::string VelmarixOptionHost::TableNameAfter(std::string_view name) {
  // Table names are stored upper case, so the given one is compared so too.
  std::string upper(name);
  filesvc::ToUpperText(upper.data(), static_cast<ptrdiff_t>(upper.size()));
  RecordTree tree(instance_.physicalFile);
  const std::vector<uint8_t> key = TableNameKey(upper);
  const TreeRecord* next = tree.FindFirstAbove(KeyView(key));
  if (next == nullptr) return {};
  const KeyView found = next->key();
  if (found.empty() || found[0] != kTableNameTag) return {};
  return std::string(found.begin() + 1, found.end());
}

void VelmarixOptionHost::FillTableNameQueue(uint64_t queue) {
  // Only a queue the program got from the runtime is filled: a number that
  // names none changes nothing and opens no file.
  if (!filesvc::IsNameQueue(queue)) return;
  std::string path;
  if (CompleteTableFile(SplitTableName(instance_.name).file, kVelmarixExtension, &path) != 0) return;
  for (const std::string& name : FileTableNames(instance_, path)) {
    filesvc::AppendToNameQueue(queue, name);
  }
}

std::string VelmarixOptionHost::ControlFile() const { return TransactionSet::Process().tcf(); }

void VelmarixOptionHost::SetControlFile(std::string name) {
  TransactionSet::Process().set_tcf(std::move(name));
}

size_t VelmarixOptionHost::CacheSize() const { return CacheBudget::Process().limit(); }

void VelmarixOptionHost::SetCacheSize(size_t bytes) { CacheBudget::Process().set_limit(bytes); }

std::string SendOption(VelmarixInstance& instance, std::string_view text) {
  VelmarixOptionHost host(instance);
  return ApplyOption(instance.options, host, text);
}

void ApplyInstanceDriverString(VelmarixInstance& instance) {
  VelmarixOptionHost host(instance);
  ApplyDriverString(instance.options, host, instance.driverString);
}

}  // namespace kv::engine
