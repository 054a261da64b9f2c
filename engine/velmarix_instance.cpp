/*
 * Clears an instance's open-table state, then gives up its PhysicalFile use; nulling that pointer
 * lets a second Detach, such as the destructor's, skip the release.
 */
#include "engine/velmarix_instance.h"

#include "engine/physical_file_registry.h"

namespace kv::engine {

VelmarixInstance::~VelmarixInstance() { Detach(true); }

void VelmarixInstance::Detach(bool discard) {
  keySet.reset();
  table.reset();
  sequence.Clear();
  currentRecord = 0;
  savedImage.clear();
  diskImage.clear();
  deferredCount = 0;
  if (physicalFile != nullptr) {
    ReleasePhysicalFile(physicalFile, threadScope(), discard);
    physicalFile = nullptr;
  }
}

}  // namespace kv::engine
