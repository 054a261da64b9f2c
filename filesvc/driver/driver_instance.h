// DriverInstance: a driver's per-file state, built from the declaration.
//
// The first operation that reaches a driver for a declaration (in each thread
// for a THREAD copy) builds the instance: plain copies of the declaration's
// texts, the driver's own tables of the record's fields, keys and memos, and
// the state the dispatcher keeps between operations (state word, last
// operations, positions). Building checks the declaration on the way; an
// unusable declaration is reported as 75, 8 or 47 (declaration_check.h) and
// leaves nothing attached: the declaration's driverInstance, activity, every
// key's driverKey and every memo's driverMemo and buffer are as they were.
//
// While attached, the declaration refers into the instance: driverInstance is
// the instance, each key's driverKey its DriverKeyEntry, each memo's
// driverMemo its DriverMemoEntry and buffer that entry's value buffer (size
// bytes, blanks when built). The instance owns all of these;
// DestroyDriverInstance clears the references and frees them.
//
// A driver adds its own state by deriving from DriverInstance (Driver::
// NewInstance). The instance is neither copyable nor movable.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filesvc/declarations/declarations.h"
#include "filesvc/values/record_descriptor.h"
#include "filesvc/driver/trace_settings.h"

namespace kv::filesvc {

class Driver;
struct DriverInstance;

// DriverInstance::attributes: the declaration's attributes, renumbered.
inline constexpr uint32_t kInstanceEncrypt = 0x01;
inline constexpr uint32_t kInstanceCreate = 0x02;
inline constexpr uint32_t kInstanceReclaim = 0x04;
inline constexpr uint32_t kInstanceThread = 0x08;
inline constexpr uint32_t kInstanceOem = 0x10;

// DriverInstance::overridden: texts replaced by a property assignment, which
// the name refresh leaves alone from then on.
inline constexpr uint32_t kOverriddenName = 0x1;
inline constexpr uint32_t kOverriddenOwner = 0x2;
inline constexpr uint32_t kOverriddenDriverString = 0x4;

// DriverKeyEntry::attributes.
inline constexpr uint32_t kDriverKeyDup = 0x01;
inline constexpr uint32_t kDriverKeyOpt = 0x02;
inline constexpr uint32_t kDriverKeyNocase = 0x04;
inline constexpr uint32_t kDriverKeyPrimary = 0x10;
inline constexpr uint32_t kDriverKeyIndex = 0x20;
inline constexpr uint32_t kDriverKeyEmptyIndex = 0x40;  // an INDEX without components

// One entry of the record descriptor.
struct DriverFieldEntry {
  uint8_t type = 0;             // data type number
  uint32_t offset = 0;          // in the record
  uint32_t memberCount = 0;     // GROUP: entries inside it, nested ones included
  uint32_t elementCount = 1;    // product of the dimensions
  uint32_t elementSize = 0;     // bytes of one element
  uint32_t size = 0;            // elementCount * elementSize
  bool overlaid = false;        // over an earlier field, or inside an overlaid group
  uint32_t overlays = 0;        // number (from 1) of the field it lies over; 0 none
  uint32_t number = 0;          // from 0
  int32_t group = -1;           // number of the enclosing group, -1 at the top
  std::string label;
  std::string externalName;
  std::string name;             // the external name, or the label without one
  int32_t elementLength = 0;    // STRING, CSTRING, PSTRING: declared length
  std::string picture;          // STRING, CSTRING, PSTRING
  uint32_t decimalSize = 0;     // DECIMAL, PDECIMAL: bytes
  uint8_t decimalPlaces = 0;    // DECIMAL, PDECIMAL
};

struct DriverKeyComponent {
  const DriverFieldEntry* field = nullptr;  // an entry of the owner's fields
  bool descending = false;
};

struct DriverKeyEntry {
  DriverInstance* owner = nullptr;
  std::string externalName;
  std::string label;
  uint32_t attributes = 0;      // kDriverKey*
  uint32_t number = 0;          // position in the declaration's key list, from 0
  uint32_t componentCount = 0;
  std::vector<DriverKeyComponent> components;
  KeyDeclaration* declaration = nullptr;
  uint32_t indexState = 0;      // own state word (K) of an INDEX without components

  // The external name, or the label when there is none.
  const std::string& Name() const { return externalName.empty() ? label : externalName; }
};

struct DriverMemoEntry {
  std::string externalName;
  std::string label;
  std::vector<uint8_t> buffer;  // the value buffer, `size` bytes
  uint32_t size = 0;
  uint8_t attributes = 0;       // kMemoBinary, kMemoBlob
  DriverInstance* owner = nullptr;
  MemoDeclaration* declaration = nullptr;

  bool IsBlob() const { return (attributes & kMemoBlob) != 0; }
};

struct DriverInstance {
  DriverInstance();
  virtual ~DriverInstance();
  DriverInstance(const DriverInstance&) = delete;
  DriverInstance& operator=(const DriverInstance&) = delete;

  // Plain strings made from the declaration (DeclaredText).
  std::string name;
  std::string owner;
  std::string driverString;
  uint32_t attributes = 0;  // kInstance*
  uint8_t* recordBuffer = nullptr;
  uint32_t recordLength = 0;
  RecordLayout layout;  // the decoded record descriptor
  std::vector<DriverFieldEntry> fields;  // one per descriptor entry
  std::vector<std::unique_ptr<DriverKeyEntry>> keys;
  std::vector<std::unique_ptr<DriverMemoEntry>> memos;
  int32_t openMode = 0;  // the mode of the last successful OPEN or SHARE
  int32_t lastSequenceOperation = 0;
  int32_t lastSequenceResult = 0;
  int32_t lastRecordOperation = 0;  // 0 after CLOSE
  uint32_t afterFlags = 0;
  uint32_t stateWord = 0;
  int32_t lastError = 0;  // result of the last operation (0 for -1)
  std::string driverName;
  TraceSettings trace;
  bool broken = false;  // after 47 or a failed CREATE: rebuilt at the next operation
  std::string lastReadPosition;  // of the record read by the last NEXT or PREVIOUS
  // The driver holds a note of that position that is not yet made into
  // lastReadPosition (Driver::NoteReadPosition).
  bool readPositionNoted = false;
  DriverKeyEntry* sequenceKey = nullptr;  // none for physical order
  std::string lastResetPosition;
  std::optional<std::string> pendingReposition;  // left by RESTORESTATE
  int32_t holdSeconds = 0;                // -1 after HOLDfile
  DriverKeyEntry* setKey = nullptr;       // the key of the last SETfilekey
  int32_t setPointer = 0;                 // of the last SETfileptr, SETkeyptr, SETkeykeyptr
  uint32_t overridden = 0;                // kOverridden*
  int32_t steppedBuildValue = 0;          // property 29446: progress granularity

  // The framework's references.
  Driver* driver = nullptr;
  FileDeclaration* file = nullptr;

  bool IsOpen() const;
  // The entry of a key declaration of this instance, or nullptr.
  DriverKeyEntry* KeyEntry(const KeyDeclaration* key) const;
};

// The instance attached to a declaration, or nullptr.
inline DriverInstance* InstanceOf(const FileDeclaration& file) { return file.driverInstance; }

// Builds the driver's instance for `file` and attaches it, with its activity
// record (open mode 0). Returns 0, or the error with nothing attached: 75 (a
// descriptor that is not a well-formed GROUP, gaps or misplaced overlays, a
// key component on a missing or dimensioned field), 8 (no memory) or 47 (a
// declaration fault, already posted as file error texts).
int32_t CreateDriverInstance(Driver& driver, FileDeclaration& file);

// Detaches and frees the instance and the activity record of `file`: trace
// settings released, memo buffers freed and the declaration's references to
// them, to its keys' entries and to the instance cleared. The driver must
// have closed what it had open. Does nothing without an instance.
void DestroyDriverInstance(FileDeclaration& file);

// Re-makes name, owner and driver string from the declaration, each unless
// overridden.
void RefreshDeclaredTexts(DriverInstance& instance, const FileDeclaration& file);

}  // namespace kv::filesvc
