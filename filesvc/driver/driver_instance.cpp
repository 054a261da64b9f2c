/*
 * Builds and frees the driver's working instance for a file declaration. Building copies the
 * declared texts and attributes, fills the field, key and memo tables, and adds an activity
 * record. Instance and declaration point at each other, so freeing clears the declaration's links
 * before the memory goes. A failed build takes the same path as a normal release.
 */
#include "filesvc/driver/driver_instance.h"

#include <new>

#include "filesvc/declarations/activity_record.h"
#include "filesvc/driver/driver.h"
#include "filesvc/driver/driver_tables.h"
#include "filesvc/driver/driver_trace.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/driver/state_rules.h"

namespace kv::filesvc {

namespace {

uint32_t InstanceAttributes(uint8_t declared) {
  uint32_t bits = 0;
  if (declared & kFileEncrypt) bits |= kInstanceEncrypt;
  if (declared & kFileCreate) bits |= kInstanceCreate;
  if (declared & kFileReclaim) bits |= kInstanceReclaim;
  if (declared & kFileThread) bits |= kInstanceThread;
  if (declared & kFileOem) bits |= kInstanceOem;
  return bits;
}

// The first failure ends the build with its error. The driver's own check comes last because it
// needs all three tables filled.
int32_t BuildTables(Driver& driver, DriverInstance& instance, FileDeclaration& file) {
  if (int32_t result = BuildFieldTable(driver, instance, file); result != kNoError) {
    return result;
  }
  if (int32_t result = BuildKeyTable(instance, file); result != kNoError) return result;
  if (int32_t result = BuildMemoTable(instance, file); result != kNoError) return result;
  if (std::optional<DeclarationFault> fault = driver.CheckTables(instance)) {
    return SetDeclarationError(*fault);
  }
  return kNoError;
}

int32_t BuildInstance(Driver& driver, FileDeclaration& file) {
  std::unique_ptr<DriverInstance> owned = driver.NewInstance();
  DriverInstance& instance = *owned;
  // Attached before the tables are built, so that a failure can be cleaned up through the file.
  // The file must have no instance yet, as the pointer is overwritten.
  file.driverInstance = owned.release();
  instance.driver = &driver;
  instance.file = &file;
  // Must precede the trace settings, which are made from the driver string.
  RefreshDeclaredTexts(instance, file);
  instance.trace = MakeTraceSettings(driver.name(), instance.driverString);
  instance.recordBuffer = file.recordBuffer;
  instance.recordLength = file.recordLength;
  instance.driverName = driver.name();
  instance.attributes = InstanceAttributes(file.attributes);
  if (int32_t result = BuildTables(driver, instance, file); result != kNoError) return result;
  auto activity = std::make_unique<ActivityRecord>();
  activity->file = &file;
  activity->capabilities = driver.Capabilities();
  file.activity = activity.release();
  return kNoError;
}

}  // namespace

DriverInstance::DriverInstance() = default;

DriverInstance::~DriverInstance() = default;

bool DriverInstance::IsOpen() const { return (stateWord & kStateOpen) != 0; }

// The owner test rejects a key that is attached to another file's instance; null and unattached
// keys also give nullptr.
DriverKeyEntry* DriverInstance::KeyEntry(const KeyDeclaration* key) const {
  if (key == nullptr || key->driverKey == nullptr || key->driverKey->owner != this) {
    return nullptr;
  }
  return key->driverKey;
}

// Running out of memory becomes an error code, and whatever was attached by then is removed again.
int32_t CreateDriverInstance(Driver& driver, FileDeclaration& file) {
  int32_t result;
  try {
    result = BuildInstance(driver, file);
  } catch (const std::bad_alloc&) {
    result = kInsufficientMemory;
  }
  if (result != kNoError) DestroyDriverInstance(file);
  return result;
}

// Does nothing without an instance, so it may be repeated.
void DestroyDriverInstance(FileDeclaration& file) {
  DriverInstance* instance = file.driverInstance;
  if (instance == nullptr) return;
  ReleaseTrace(instance->trace);
  for (const std::unique_ptr<DriverMemoEntry>& memo : instance->memos) {
    MemoDeclaration* declaration = memo->declaration;
    // Cleared only if the link still leads to this entry, so a declaration since attached to
    // another instance keeps its link.
    if (declaration != nullptr && declaration->driverMemo == memo.get()) {
      declaration->driverMemo = nullptr;
      declaration->buffer = nullptr;
    }
  }
  for (const std::unique_ptr<DriverKeyEntry>& key : instance->keys) {
    if (key->declaration != nullptr && key->declaration->driverKey == key.get()) {
      key->declaration->driverKey = nullptr;
    }
  }
  file.driverInstance = nullptr;
  delete file.activity;
  file.activity = nullptr;
  delete instance;
}

// Texts assigned at run time are kept one by one: with only kOverriddenName set, the name stays
// while owner and driver string follow the declaration.
void RefreshDeclaredTexts(DriverInstance& instance, const FileDeclaration& file) {
  if (!(instance.overridden & kOverriddenName)) {
    instance.name = DeclaredText(file.name, file.nameLength);
  }
  if (!(instance.overridden & kOverriddenOwner)) {
    instance.owner = DeclaredText(file.owner, file.ownerLength);
  }
  if (!(instance.overridden & kOverriddenDriverString)) {
    instance.driverString = DeclaredText(file.driverString, file.driverStringLength);
  }
}

}  // namespace kv::filesvc
