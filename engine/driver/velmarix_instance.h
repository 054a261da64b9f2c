// VelmarixInstance: the Velmarix driver's state of one file declaration.
//
// The framework's DriverInstance (filesvc/driver/driver_instance.h) plus what the
// engine keeps for one open table: the PhysicalFile it lives in (shared
// through PhysicalFileRegistry), the Table and its KeySet, the current
// record, the saved and disk images, the sequence state, the damage left by
// an engine fault, and the engine options (velmarix_options.h).
//
// Ownership: the instance owns its Table, KeySet, images and MemoStore (the
// blobs' memory), and holds one use of its PhysicalFile while attached.
// Destroying an instance that is still attached releases that use and drops
// what the file holds uncommitted for it; the driver closes tables in an
// orderly way first (CLOSE, DESTROY).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/build/deferred_build.h"
#include "engine/driver/engine_options.h"

#include "engine/table/key_sequence.h"
#include "engine/table/key_set.h"
#include "engine/table/memo_store.h"
#include "engine/store/physical_file.h"
#include "engine/table/table.h"
#include "filesvc/driver/driver_instance.h"

namespace kv::engine {

struct VelmarixInstance : filesvc::DriverInstance {
  VelmarixInstance() = default;
  ~VelmarixInstance() override;

  bool attached() const { return physicalFile != nullptr; }
  // THREAD copies share their PhysicalFile only within their own thread.
  bool threadScope() const { return (attributes & filesvc::kInstanceThread) != 0; }
  // Releases the file and every table object; `discard` drops what the file
  // holds uncommitted. Nothing is committed here.
  void Detach(bool discard);

  PhysicalFile* physicalFile = nullptr;  // one use of the registry's file
  std::unique_ptr<Table> table;
  std::unique_ptr<KeySet> keySet;
  KeySequence sequence;
  uint32_t currentRecord = 0;       // 0: none
  std::vector<uint8_t> savedImage;  // the record as last read or written
  // The read position noted at the last NEXT or PREVIOUS (the driver's
  // NoteReadPosition): the record, and by a key the image it was read as,
  // from which the position text is made when the framework asks for it.
  struct NotedPosition {
    bool none = true;                     // the position was ""
    const KeyEncoder* encoder = nullptr;  // the sequence key's; nullptr: file order
    uint32_t record = 0;
    std::vector<uint8_t> image;
  } notedPosition;
  std::vector<uint8_t> diskImage;   // work buffer: the record as stored
  int damage = 0;                   // the EngineFault number, 0 when sound
  uint32_t deferredCount = 0;       // commits deferred while streaming
  int32_t streamFailure = 0;        // a failed deferred commit (stream_failure.h)
  // DecimalCheck and FULLBUILD (also property 29232); they outlive CLOSE,
  // and the driver string is applied over them at every OPEN and SHARE.
  EngineOptions options;
  // Table and record locks (table_locks.h, record_holds.h).
  bool tableLocked = false;         // LOCKfile took the table's lock
  uint32_t heldRecord = 0;          // the record this instance holds, 0 for none
  uint32_t writeLockedRecord = 0;   // PUT's or DELETE's own lock until the commit
  bool inView = false;              // between INVIEW and ENDVIEW
  // The memos and blobs of the attached table (operation_memos.cpp): made
  // at OPEN and SHARE, released with the blob memory at CLOSE and DESTROY.
  std::unique_ptr<MemoStore> memoStore;
  bool noMemoRequested = false;     // NOMEMO: the next read leaves the memos alone
  bool memosNotRead = false;        // the current record was read under NOMEMO
  DeferredBuild deferredBuild;      // a stepped build waiting for BUILDevent
  int32_t progressPercent = 0;      // the last percentage a stepped build reported
  // The table this instance has open, as counted in OpenTables ("" when none).
  std::string openTablePath;
  uint32_t openTableNumber = 0;
  // For a program that declares no record: the record buffer the tables
  // built from the stored definition read into (stored_layout.h).
  bool storedLayout = false;
  std::vector<uint8_t> storedRecord;
};

}  // namespace kv::engine
