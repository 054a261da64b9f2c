// VelmarixInstance: the Velmarix driver's state of one file declaration.
//
// The framework's DriverInstance (filesvc/driver_instance.h) plus what the
// engine keeps for one open table: the PhysicalFile it lives in (shared
// through PhysicalFileRegistry), the Table and its KeySet, the current
// record, the saved and disk images, the sequence state, the damage left by
// an engine fault, and the engine options (velmarix_options.h).
//
// Ownership: the instance owns its Table, KeySet and images, and holds one
// use of its PhysicalFile while attached. Destroying an instance that is
// still attached releases that use and drops what the file holds uncommitted
// for it; the driver closes tables in an orderly way first (CLOSE, DESTROY).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_options.h"

#include "engine/key_sequence.h"
#include "engine/key_set.h"
#include "engine/physical_file.h"
#include "engine/table.h"
#include "filesvc/driver_instance.h"

namespace kv::engine {

struct VelmarixInstance : filesvc::DriverInstance {
  VelmarixInstance() = default;
  ~VelmarixInstance() override;

  bool attached() const { return physicalFile != nullptr; }
  // Releases the file and every table object; `discard` drops what the file
  // holds uncommitted. Nothing is committed here.
  void Detach(bool discard);

  PhysicalFile* physicalFile = nullptr;  // one use of the registry's file
  std::unique_ptr<Table> table;
  std::unique_ptr<KeySet> keySet;
  KeySequence sequence;
  uint32_t currentRecord = 0;       // 0: none
  std::vector<uint8_t> savedImage;  // the record as last read or written
  std::vector<uint8_t> diskImage;   // work buffer: the record as stored
  int damage = 0;                   // the EngineFault number, 0 when sound
  uint32_t deferredCount = 0;       // commits deferred while streaming
  // DecimalCheck and FULLBUILD (also property 29232); they outlive CLOSE,
  // and the driver string is applied over them at every OPEN and SHARE.
  EngineOptions options;
  std::string controlFile;          // TCF: the transaction control file, "" for the default
  bool inView = false;              // between INVIEW and ENDVIEW
};

}  // namespace kv::engine
