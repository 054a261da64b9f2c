/*
 * Walks a file's tree by key with the table-name tag as starting point, and returns what follows
 * the tag in each key found; the file is acquired before the walk and released after it.
 */
#include "engine/driver/file_table_names.h"

#include <cstdint>

#include "engine/store/record_catalogue.h"
#include "engine/store/record_tree.h"
#include "engine/tx/physical_file_registry.h"

namespace kv::engine {

std::vector<std::string> FileTableNames(const VelmarixInstance& instance, const std::string& path) {
  PhysicalFileRegistry& registry = PhysicalFileRegistry::For(instance.threadScope());
  PhysicalFile* file = nullptr;
  if (registry.Acquire(path, kShareDenyNone, instance.owner, &file) != 0) return {};
  std::vector<std::string> names;
  RecordTree tree(file);
  std::vector<uint8_t> after = {kTableNameTag};
  // Each search starts from a copy of the last key, so the walk moves on until a key with another
  // tag ends it.
  for (const TreeRecord* r; (r = tree.FindFirstAbove(after)) != nullptr && !r->key().empty() &&
                            r->key()[0] == kTableNameTag;) {
    after.assign(r->key().begin(), r->key().end());
    names.emplace_back(after.begin() + 1, after.end());
  }
  registry.Release(file, false);
  return names;
}

}  // namespace kv::engine
