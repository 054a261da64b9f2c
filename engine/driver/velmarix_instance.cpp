/*
 * Takes an open table apart, on request or at destruction, which drops uncommitted changes. A
 * repeated detach finds the path empty and the file null, so neither is given back twice.
 */
#include "engine/driver/velmarix_instance.h"

#include "engine/driver/open_tables.h"
#include "engine/tx/physical_file_registry.h"
#include "engine/driver/stored_layout.h"

namespace kv::engine {

VelmarixInstance::~VelmarixInstance() { Detach(true); }

void VelmarixInstance::Detach(bool discard) {
  // The table objects go first, while the file is still held.
  keySet.reset();
  table.reset();
  sequence.Clear();
  currentRecord = 0;
  savedImage.clear();
  diskImage.clear();
  deferredCount = 0;
  if (!openTablePath.empty()) {
    OpenTables::Closed(openTablePath, openTableNumber);
    openTablePath.clear();
  }
  if (physicalFile != nullptr) {
    ReleasePhysicalFile(physicalFile, threadScope(), discard);
    physicalFile = nullptr;
  }
  // Tables read from a stored definition belong to this open only.
  DropStoredLayout(*this);
}

}  // namespace kv::engine
