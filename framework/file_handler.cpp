// FileHandler: set-up, the open/use/close protocol, keys and tear-down.
#include "framework/file_handler.h"

#include <algorithm>

#include "filesvc/values/data_types.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_callback_table.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/driver/framework_properties.h"
#include "framework/usage_tracker.h"

namespace kv::framework {

namespace {

// At most two attempts of the physical open.
constexpr int kOpenAttempts = 2;
// The access bits of an open mode, and the bits cleared for read-only.
constexpr uint8_t kAccessBits = 0x03;
// The mask names the bits that are kept: 0x42 & 0xF0 gives 0x40.
constexpr uint8_t kReadOnlyMask = 0xF0;

std::string Prop(int32_t number) { return std::to_string(number); }

// Any text other than the empty one or exactly 0 counts as set.
bool Flag(const std::string& value) { return !value.empty() && value != "0"; }

int32_t Number(const std::string& value) {
  try {
    // stoi throws on text without a leading number and on values out of range; both read as 0.
    return value.empty() ? 0 : std::stoi(value);
  } catch (...) {
    return 0;
  }
}

}  // namespace

FileHandler::FileHandler() = default;

FileHandler::~FileHandler() {
  // A handler that goes without Kill still leaves no callback behind, and
  // one that was never used (so never cleaned up) leaves no entry in the
  // thread's map.
  if (INITIALIZED != 0 && KILLED == 0) Kill();
  UsageTracker::ForThread().RemoveFile(*this);
}

// --- Set-up -------------------------------------------------------------------

void FileHandler::Init() {
  OPENED = 0;
  // With LAZYOPEN set, Open only counts, and the physical open waits for the first Use that needs
  // the file.
  LAZYOPEN = 1;
  KILLED = 0;
  USEMRP = 0;
  MRPSIZE = 10;
  UsageTracker::ForThread().AddFile(*this);
}

// Binds the handler to its file. The file and the reporter are kept by pointer, and the file must
// still exist when Kill runs, because Kill takes the callback off it. OPENED and LAZYOPEN are not
// touched here; they come from Init.
void FileHandler::InitFile(filesvc::FileDeclaration& file, ErrorReporter& reporter) {
  ERRORS = &reporter;
  FILE = &file;
  OPENER = AcquireFileOpener(file);
  KEYS = std::make_unique<std::vector<KeyEntry>>();
  BUFFERS = std::make_unique<std::vector<SavedImage>>();
  SAVED = std::make_unique<std::vector<SavedState>>();
  FIELDS = std::make_unique<std::vector<FieldListEntry>>();
  SKIPHELDRECORDS = 0;
  // A mode that was overridden beforehand survives this set-up; CleanUp drops the override mark.
  if (OPENMODEOVERRIDDEN == 0) OPENMODE = kDefaultOpenMode;
  CREATE = 1;
  LOCKRECOVER = 10;
  PRIMARYKEY = 0;
  FILENAMEVALUE = filesvc::GetProperty(file, Prop(filesvc::kPropName)).substr(0, kFileNameWidth);
  CLEANEDUP = 0;
  INITIALIZED = 1;
  KILLED = 0;
  USEMRP = 0;
  MRPSIZE = 20;
  filesvc::SetFileCallback(file, this, false);
}

// Reads a key's properties and components from its declaration. Each component stores a reference
// into the record buffer, so BUFFER must be set up first; otherwise the components get null
// references. Adding a key can move the entries, so a pointer from FindKey does not outlast the
// next call.
void FileHandler::DeclareKey(filesvc::KeyDeclaration& key, std::string_view description,
                             uint8_t auto_numbered) {
  if (KEYS == nullptr) KEYS = std::make_unique<std::vector<KeyEntry>>();
  KeyEntry entry;
  entry.KEY = &key;
  entry.DESCRIPTION = std::string(description.substr(0, kKeyDescriptionWidth));
  entry.FIELDS = std::make_unique<std::vector<KeyComponentEntry>>();
  entry.AUTOINC = auto_numbered;
  if (auto_numbered != 0) HASAUTOINC = 1;
  entry.DUPS = Flag(filesvc::GetKeyProperty(key, Prop(filesvc::kPropDuplicates))) ? 1 : 0;
  entry.NOCASE = Flag(filesvc::GetKeyProperty(key, Prop(filesvc::kPropNocase))) ? 1 : 0;
  const bool primary = Flag(filesvc::GetKeyProperty(key, Prop(filesvc::kPropPrimary)));
  const int32_t count =
      std::min(255, Number(filesvc::GetKeyProperty(key, Prop(filesvc::kPropComponentCount))));
  for (int32_t i = 1; i <= count; ++i) {
    KeyComponentEntry component;
    component.ASCEND =
        Flag(filesvc::GetKeyProperty(key, Prop(filesvc::kPropComponentAscending), i)) ? 1 : 0;
    const int32_t n = Number(filesvc::GetKeyProperty(key, Prop(filesvc::kPropComponentField), i));
    // A missing or negative field number becomes 0, for which Field answers a null reference.
    component.FIELD = Field(static_cast<uint32_t>(std::max(n, 0)));
    std::string name;
    if (FILE != nullptr) {
      name = filesvc::GetProperty(*FILE, Prop(filesvc::kPropLabel), n).substr(0, kFieldNameWidth);
    }
    // The name was cut to its width before this wrapping, so the closing parenthesis is never cut
    // off.
    if (entry.NOCASE != 0 && component.FIELD.IsString()) {
      component.FIELDNAME = "UPPER(";
      component.FIELDNAME.append(name).append(")");
    } else {
      component.FIELDNAME = name;
    }
    entry.FIELDS->push_back(std::move(component));
  }
  KEYS->push_back(std::move(entry));
  // PRIMARYKEY is a position counted from 1, taken after the push so that it includes this key; 0
  // means that no primary key was declared.
  if (primary) PRIMARYKEY = static_cast<uint8_t>(std::min<size_t>(KEYS->size(), 255));
}

const filesvc::RecordLayout* FileHandler::Layout() const {
  // Only a successful decode is cached, so a failed one is tried again at the next call. Once
  // filled, the cache is used without looking at the descriptor again.
  if (!layout_ && BUFFER.descriptor != nullptr) {
    auto decoded = filesvc::DecodeDeclaredRecordDescriptor(BUFFER.descriptor);
    if (decoded.ok()) layout_ = decoded.value();
  }
  return layout_ ? &*layout_ : nullptr;
}

FieldRef FileHandler::Field(uint32_t number) const {
  const filesvc::RecordLayout* layout = Layout();
  // A layout larger than the buffer would yield addresses beyond its end.
  if (layout == nullptr || layout->record_size > BUFFER.size) return {};
  return FieldRef::Of(*layout, number, BUFFER.address);
}

KeyEntry* FileHandler::FindKey(const filesvc::KeyDeclaration& key) {
  if (KEYS == nullptr) return nullptr;
  for (KeyEntry& k : *KEYS) {
    // Keys match by the address of their declaration, not by content.
    if (k.KEY == &key) return &k;
  }
  return nullptr;
}

// --- Names and state ----------------------------------------------------------

uint8_t FileHandler::IsOpen() const { return INITIALIZED != 0 && OPENED > 0 ? 1 : 0; }

std::string FileHandler::FileName() const {
  // While FILENAME is set, the name is read through it at every call, so changes to that string
  // show at once.
  std::string name = FILENAME != nullptr ? *FILENAME : FILENAMEVALUE;
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

void FileHandler::BindRecord() {
  // The program has no expression evaluator that binds record fields by
  // name; the handler's fields are reachable through Field() instead.
}

// --- Open, use and close ------------------------------------------------------

uint8_t FileHandler::Open() { return CountedOpen(true, false); }

uint8_t FileHandler::AttemptOpen() { return CountedOpen(false, false); }

// Opens nest: OPENED counts them, and only the first can reach the physical open here, unless
// force is set. A nonzero level from the worker leaves the count as it was. With LAZYOPEN set and
// no force, the call returns 0 without touching the file.
uint8_t FileHandler::CountedOpen(bool report, bool force) {
  UsageTracker::ForThread().NoteOpen(*this);
  BindRecord();
  if (force || (LAZYOPEN == 0 && OPENED == 0)) {
    if (const uint8_t level = OpenWorker(report)) return level;
  }
  ++OPENED;
  return 0;
}

// Without report the caller still gets a nonzero level, but no message is raised.
uint8_t FileHandler::FailOpen(uint16_t id, bool report) {
  NoteError(id);
  return report ? ReportLast() : static_cast<uint8_t>(kLevelNotify);
}

// Opens the file physically, repairing what it can between attempts: it creates a missing file,
// falls back to read-only access, or rebuilds the keys. Each repair uses up one pass of the loop,
// and the next pass tries the open again.
uint8_t FileHandler::OpenWorker(bool report) {
  if (Use(kUseInitialize) != 0) return FailOpen(kErrFileAccess, report);
  if (OPENER == nullptr || FILE == nullptr) return FailOpen(kErrFileAccess, report);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int32_t c = OPENER->Open(OPENMODE);
    if (c == filesvc::kAccessDenied) {
      // This retry after the recovery request belongs to the same pass, so it does not cost one of
      // the attempts.
      filesvc::Send(*FILE, "Recover=" + std::to_string(LOCKRECOVER));
      c = OPENER->Open(OPENMODE);
    }
    switch (c) {
      case 0:
        USED = 1;
        ATEOF = 0;
        AUTOINCDONE = 0;
        return 0;
      case filesvc::kFileNotFound:
        if (CREATE == 0) return FailOpen(kErrFileAccess, report);
        filesvc::Create(*FILE);
        if (filesvc::ErrorCode() != 0) return FailOpen(kErrCreation, report);
        continue;
      case filesvc::kAccessDenied:
        // Mode 0x42 has access bits, so it is lowered to 0x40 and tried again. A mode whose access
        // bits are already 0 has nothing left to give up. The lowered mode stays in OPENMODE for
        // later opens.
        if ((OPENMODE & kAccessBits) == 0) return FailOpen(kErrFileAccess, report);
        OPENMODE &= kReadOnlyMask;
        Report(kErrAccessDenied);
        continue;
      case filesvc::kKeyFileMustBeRebuilt:
        NoteError(kErrInvalidKey);
        // A caller that wants no messages gets the level back at once, and the keys are not
        // rebuilt.
        if (!report) return kLevelNotify;
        ReportLast();
        filesvc::BuildFile(*FILE);
        if (filesvc::ErrorCode() != 0) return Report(kErrKeyNotBuilt);
        continue;
      default:
        return FailOpen(kErrFileAccess, report);
    }
  }
  return FailOpen(kErrFileAccess, report);
}

uint8_t FileHandler::Use(uint8_t use_type) {
  INUSEFILE = 1;
  uint8_t result = 0;
  if (use_type == kUseInitialize) {
    if (LAZYOPEN != 0 && OPENED < 1) {
      if (USED == 0) {
        // The count is raised for the duration of the call because OpenWorker calls
        // Use(kUseInitialize) again; with OPENED at 1 that inner call does nothing instead of
        // recursing. On success the count goes 0, 1, 2 and back to 1; on failure it returns to 0.
        ++OPENED;
        CountedOpen(true, true);
        --OPENED;
      } else {
        Open();
      }
    }
  } else {
    if (use_type != kUseUntracked) UsageTracker::ForThread().NoteUse(*this, use_type);
    if (LAZYOPEN != 0 && USED == 0) {
      // A lazy file still has to be opened by count before it is used.
      if (OPENED < 1) {
        INUSEFILE = 0;
        return Report(kErrFileUsage);
      }
      // The image is saved before the physical open and handed back after it, whether or not the
      // open succeeded.
      uint16_t image = SaveImage();
      result = OpenWorker(true);
      RestoreImage(image, 1);
    }
  }
  INUSEFILE = 0;
  return result;
}

// Undoes one Open. Only the call that brings OPENED to 0 closes the file physically, and clearing
// USED lets a later lazy use open it again. A Close at count 0 leaves the count alone.
uint8_t FileHandler::Close() {
  ++INCLOSE;
  UsageTracker::ForThread().NoteClose(*this);
  if (USEMRP != 0) {
    USEMRP = 0;
    SetReadAheadCount(0);
  }
  if (OPENED != 0) {
    --OPENED;
    if (OPENED == 0) {
      if (INITIALIZED != 0 && OPENER != nullptr) OPENER->Close();
      USED = 0;
    }
  }
  --INCLOSE;
  return 0;
}

void FileHandler::SetReadAheadCount(uint8_t count) {
  if (FILE != nullptr) {
    filesvc::SetProperty(*FILE, Prop(filesvc::kPropReadAhead), std::to_string(count));
  }
}

// --- Tear-down ----------------------------------------------------------------

void FileHandler::Kill() {
  if (INITIALIZED == 0 || KILLED != 0) return;
  // INITIALIZED must still be set here, because Close reaches the physical close only while it is.
  CleanUp();
  if (FILE != nullptr) filesvc::SetFileCallback(*FILE, this, true);
  KILLED = 1;
  INITIALIZED = 0;
}

void FileHandler::Destroy() {
  if (KILLED == 0) Kill();
  FILENAME = nullptr;
}

void FileHandler::CleanUp() {
  if (CLEANEDUP != 0) return;
  // Set before the closing loop, so a nested call returns at once. The loop in turn must come
  // before the opener is released, since Close still needs it.
  CLEANEDUP = 1;
  while (OPENED > 0) Close();
  UsageTracker::ForThread().RemoveFile(*this);
  KEYS.reset();
  PREVIOUSBUFFER.reset();
  BUFFERS.reset();
  if (SAVED != nullptr && FILE != nullptr) {
    // The states belong to the file and are freed through it, so this has to happen before the
    // list that names them goes.
    for (const SavedState& s : *SAVED) filesvc::FreeState(*FILE, s.STATE);
  }
  SAVED.reset();
  FIELDS.reset();
  if (OPENER != nullptr) OPENER->Release();
  OPENER = nullptr;
  FILENAME = nullptr;
  OPENMODEOVERRIDDEN = 0;
}

}  // namespace kv::framework
