// FileHandler: record operations (prepare, auto-numbering, insert, update,
// remove, reads, checks) and their error reporting.
#include <algorithm>
#include <cfloat>

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/driver/framework_properties.h"
#include "framework/file_handler.h"
#include "framework/relation_handler.h"

namespace kv::framework {

namespace {

// The number of ADD attempts of one auto-numbering round.
constexpr int kAutoNumberAttempts = 3;

// Carries out the record operations of a handler and turns the runtime's error code into a level,
// with one shared worker behind each reporting operation and its quiet twin. A record of an
// auto-numbered file is added as soon as its numbers are computed, so preparing it reserves a
// record, inserting it writes over that record, and cancelling deletes it. AUTOINCDONE carries
// this reservation between the calls. Checks run before an insert or update writes, and a handler
// with an alias hands its preparation and checks to that alias. Failures are noted in LASTERROR,
// which ReportLast shows.
std::string Prop(int32_t number) { return std::to_string(number); }

}  // namespace

// --- Reporting ----------------------------------------------------------------

void FileHandler::NoteError(uint16_t id) {
  // Noting is separate from showing, so a quiet operation can fail silently and its caller can
  // still call ReportLast afterwards.
  if (ERRORS != nullptr) ERRORS->CaptureRuntimeError();
  LASTERROR = id;
}

uint8_t FileHandler::ReportLast() {
  // Without a reporter a failure still returns a level other than 0, so callers do not go on as if
  // it had been accepted.
  if (ERRORS == nullptr) return kLevelNotify;
  ERRORS->PutFileName(FileName());
  return ERRORS->Dispatch(static_cast<uint16_t>(LASTERROR));
}

uint8_t FileHandler::Report(uint16_t id) {
  NoteError(id);
  return ReportLast();
}

uint8_t FileHandler::ReportWithMessage(uint16_t id, std::string_view text) {
  // Sets LASTERROR directly instead of through NoteError, so the runtime error is not captured
  // again here.
  LASTERROR = id;
  if (ERRORS == nullptr) return kLevelNotify;
  ERRORS->PutFileName(FileName());
  return ERRORS->RaiseWithText(id, text);
}

void FileHandler::PutKeyNameOf(const KeyEntry& key) {
  if (ERRORS == nullptr) return;
  std::string name = key.DESCRIPTION;
  // A description of blanks only becomes empty here and is then replaced by the key's name
  // property.
  name.erase(name.find_last_not_of(' ') + 1);
  if (name.empty() && key.KEY != nullptr) {
    name = filesvc::GetKeyProperty(*key.KEY, Prop(filesvc::kPropName));
  }
  ERRORS->PutKeyName(name);
}

// With `keep_errors` the duplicate tests leave the error state of the failed
// add as it was, so that the auto-numbering report still names the add's
// error; otherwise they are file operations like any other and leave their
// own (successful) state behind, which is what a program reading the error
// after a reported duplicate sees. With `clear_current` they first read by
// record pointer 0, so that no current record (which a test would not count
// as a duplicate of itself) hides the entry that refused.
KeyEntry* FileHandler::FirstDuplicateKey(bool clear_current, bool keep_errors) {
  if (KEYS == nullptr || FILE == nullptr) return nullptr;
  if (keep_errors) filesvc::PushErrors();
  if (clear_current) filesvc::GetFilePointer(*FILE, 0);
  KeyEntry* found = nullptr;
  for (KeyEntry& k : *KEYS) {
    // A test that itself ended in an error does not count as a duplicate. The first match in
    // declaration order wins.
    if (k.KEY != nullptr && filesvc::DuplicateKey(*k.KEY) != 0 && filesvc::ErrorCode() == 0) {
      found = &k;
      break;
    }
  }
  if (keep_errors) filesvc::PopErrors();
  return found;
}

// --- Preparing a record -------------------------------------------------------

void FileHandler::SetFieldDefaults() {}

// Clears the buffer unless keep is set, applies the defaults and then assigns the numbers. The
// defaults come before the numbering because that step adds the buffer to the file as it stands.
uint8_t FileHandler::PrepareRecord(uint8_t keep) {
  if (Use(kUseRecord) != 0) return kLevelFatal;
  if (ALIASEDFILE != nullptr) {
    // An alias prepares its record through the file it stands for.
    FileHandler& alias = *ALIASEDFILE;
    alias.Open();
    // The alias may be in use elsewhere, so its state is saved after the open and put back before
    // the matching close.
    uint16_t state = alias.SaveState();
    const uint32_t n = std::min(BUFFER.size, alias.BUFFER.size);
    if (keep != 0 && n != 0) std::copy_n(BUFFER.address, n, alias.BUFFER.address);
    const uint8_t level = alias.PrepareRecord(keep);
    if (level == 0) {
      if (n != 0) std::copy_n(alias.BUFFER.address, n, BUFFER.address);
      AUTOINCDONE = alias.AUTOINCDONE;
      // The position must be taken before RestoreState moves the alias away. Rereading by it makes
      // the record just reserved the current record of this handler too.
      const std::string position = alias.CurrentPosition();
      if (!position.empty()) RereadByPosition(position);
    }
    alias.RestoreState(state, 1);
    alias.Close();
    return level;
  }
  if (keep == 0 && FILE != nullptr) filesvc::Clear(*FILE, 0);
  SetFieldDefaults();
  if (HASAUTOINC == 0) return 0;
  // A flag left from an earlier record would make AutoNumbers return at once without assigning
  // anything.
  AUTOINCDONE = 0;
  return AssignAutoNumbers();
}

// --- Auto-numbering -----------------------------------------------------------

uint8_t FileHandler::AssignAutoNumbers() { return AutoNumbers(true); }

uint8_t FileHandler::AttemptAutoNumbers() { return AutoNumbers(false); }

// Joins the components in front of the auto-numbered one. With AUTOINC 3 and the texts 7 and 12
// the result is "|7|12|"; with AUTOINC 1 it is "|".
std::string FileHandler::PrefixText(const KeyEntry& key) const {
  std::string p = "|";
  for (size_t i = 0; i + 1 < key.AUTOINC && i < key.FIELDS->size(); ++i) {
    p += (*key.FIELDS)[i].FIELD.Text();
    p += "|";
  }
  return p.substr(0, kPrefixWidth);
}

// Computes and stores the next number of one key's auto-numbered component;
// false with *level set when the read fails.
bool FileHandler::ComputeAutoNumber(KeyEntry& key, bool report, uint8_t* level) {
  // Named before the read, so that a report of a failed read shows this key.
  PutKeyNameOf(key);
  // The search reads another record into the same buffer, so the record being prepared is put
  // aside first.
  uint16_t image = SaveImage();
  filesvc::NoMemo(*FILE);
  const KeyComponentEntry& component = (*key.FIELDS)[key.AUTOINC - 1];
  const bool single = key.FIELDS->size() == 1;
  std::string prefix;
  if (single) {
    filesvc::SetKey(*key.KEY);
  } else {
    prefix = PrefixText(key);
    // The highest value places the search at the end of the prefix group that holds the largest
    // numbers: the last entries of an ascending component, reached with Previous, or the first of
    // a descending one, reached with Next.
    component.FIELD.Clear(filesvc::ClearValue::kHighest);
    filesvc::SetKeyKey(*key.KEY);
  }
  if (component.ASCEND != 0) {
    filesvc::Previous(*FILE);
  } else {
    filesvc::Next(*FILE);
  }
  double value = 1;
  switch (filesvc::ErrorCode()) {
    case 0:
      value = component.FIELD.Number() + 1;
      // The read may land in a neighbouring group. If the largest number under prefix |7| is 41,
      // the next is 42; if 7 has no records and the read finds one of |6|, numbering starts at 1.
      if (!single && PrefixText(key) != prefix) value = 1;
      break;
    // No record in that direction, as in an empty file, also starts the numbering at 1.
    case filesvc::kRecordNotAvailable:
      value = 1;
      break;
    default:
      // RestoreImage keeps the thread's error state for its blob and null operations, so NoteError
      // still finds the error of the failed read.
      RestoreImage(image, 1);
      NoteError(kErrRetrieval);
      *level = report ? ReportLast() : static_cast<uint8_t>(kLevelNotify);
      return false;
  }
  RestoreImage(image, 1);
  // Stored after the image is back, since restoring would overwrite the new number.
  component.FIELD.SetNumber(value);
  return true;
}

// Computes the numbers of all keys and then adds the record at once. Another user can take a
// number between the read and the add, so a failed add starts over with fresh numbers.
uint8_t FileHandler::AutoNumbers(bool report) {
  if (Use(kUseRecord) != 0) return kLevelFatal;
  if (HASAUTOINC == 0 || AUTOINCDONE == 1) return 0;
  // ReadSequential sets the read-ahead count again on its next read if USEMRP is on.
  SetReadAheadCount(0);
  int attempts = 0;
  for (;;) {
    for (KeyEntry& key : *KEYS) {
      // Skips keys without an auto-numbered component and those whose component number lies beyond
      // the declared fields.
      if (key.AUTOINC == 0 || key.AUTOINC > key.FIELDS->size()) continue;
      uint8_t level = 0;
      if (!ComputeAutoNumber(key, report, &level)) return level;
    }
    filesvc::Add(*FILE);
    if (filesvc::ErrorCode() == 0) {
      AUTOINCDONE = 1;
      return 0;
    }
    // With three attempts, the first and second failures recompute and retry at once; the third
    // goes on to the report. This holds for every error, not just duplicates.
    if (++attempts < kAutoNumberAttempts) continue;
    // Kept in a local, as the steps below may change the thread's error state.
    const int32_t error = filesvc::ErrorCode();
    NoteError(kErrAutoIncrement);
    if (error == filesvc::kDuplicateKey) {
      if (KeyEntry* duplicate = FirstDuplicateKey(true, true)) PutKeyNameOf(*duplicate);
      NoteError(kErrAutoIncrement);
    }
    if (!report) return kLevelNotify;
    // Level 0 from the reporter starts a new round of three attempts; any other level gives up.
    if (ReportLast() != 0) return kLevelNotify;
    attempts = 0;
  }
}

// Does nothing unless a reserved record is outstanding. The flag is cleared only when the delete
// succeeded, so after a failure the handler still knows that the record exists. A relation
// handler, if given, does the delete in place of Remove.
uint8_t FileHandler::CancelAutoNumber(RelationHandler* relations) {
  if (Use(kUseRecord) != 0 || HASAUTOINC == 0 || AUTOINCDONE == 0) return 0;
  const uint8_t level = relations != nullptr ? relations->Delete(0) : Remove(0);
  if (level == 0) AUTOINCDONE = 0;
  return level;
}

uint8_t FileHandler::AutoNumberDone() { return AUTOINCDONE; }

// --- Insert, update, remove ---------------------------------------------------

uint8_t FileHandler::Insert() { return InsertRecord(true); }

uint8_t FileHandler::AttemptInsert() { return InsertRecord(false); }

uint8_t FileHandler::InsertRecord(bool report) {
  if (Use(kUseRecord) != 0) return kLevelFatal;
  // Checked before anything is written, so a refused record leaves the file as it was.
  if (CheckRecord(nullptr) != 0) return kLevelNotify;
  SetReadAheadCount(0);
  if (HASAUTOINC == 0) {
    filesvc::Add(*FILE);
  } else if (AUTOINCDONE == 1) {
    // The record was already added when its numbers were assigned, so inserting means writing the
    // finished fields over it; an Add would create a second record.
    filesvc::Put(*FILE);
  } else if ((report ? AssignAutoNumbers() : AttemptAutoNumbers()) != 0) {
    return kLevelNotify;
  }
  const int32_t error = filesvc::ErrorCode();
  if (error == 0) {
    // Ends the reservation; otherwise the next insert would overwrite this record instead of
    // adding one.
    AUTOINCDONE = 0;
    return 0;
  }
  if (error != filesvc::kDuplicateKey) {
    NoteError(kErrInsert);
    return report ? ReportLast() : static_cast<uint8_t>(kLevelNotify);
  }
  if (!report) {
    NoteError(kErrDuplicateKey);
    return kLevelNotify;
  }
  // After a plain add the current record is cleared for the tests. After writing over a reserved
  // record it stays current, so that the record does not count as a duplicate of itself.
  KeyEntry* duplicate = FirstDuplicateKey(HASAUTOINC == 0, false);
  if (duplicate == nullptr) return kLevelNotify;
  PutKeyNameOf(*duplicate);
  ReportWithMessage(kErrDuplicateKey, duplicate->DESCRIPTION);
  return kLevelNotify;
}

uint8_t FileHandler::Update() { return UpdateRecord(true); }

uint8_t FileHandler::AttemptUpdate() { return UpdateRecord(false); }

uint8_t FileHandler::UpdateRecord(bool report) {
  if (Use(kUseRecord) != 0) return kLevelFatal;
  if (CheckRecord(nullptr) != 0) return kLevelUser;
  // Taken before the write, because the reread after a conflict needs the place of the record.
  const std::string position = CurrentPosition();
  filesvc::Put(*FILE);
  const int32_t error = filesvc::ErrorCode();
  if (error == 0) return 0;
  if (error == filesvc::kRecordChanged) {
    NoteError(kErrChangedByOther);
    if (report) ReportLast();
    // Watch applies to the read that follows, so it must come before the reread. That read
    // replaces the user's edits with the record now on file, and a later write is checked against
    // this newer version.
    filesvc::Watch(*FILE);
    RereadByPosition(position);
    return kLevelNotify;
  }
  NoteError(kErrNotUpdated);
  return report ? ReportLast() : static_cast<uint8_t>(kLevelNotify);
}

uint8_t FileHandler::Remove(uint8_t ask) {
  if (Use(kUseRecord) != 0) return kLevelFatal;
  // Any answer other than level 0 counts as a refusal and returns Cancel before the record is
  // touched.
  if (ask != 0 && Report(kErrConfirmDelete) != 0) return kLevelCancel;
  filesvc::Delete(*FILE);
  if (filesvc::ErrorCode() == 0) return 0;
  // The failure is only noted, even when ask was set; the caller decides whether to show it with
  // ReportLast.
  NoteError(kErrNotDeleted);
  return kLevelNotify;
}

uint8_t FileHandler::IsMarkedDeleted() { return 0; }

// --- Reads --------------------------------------------------------------------

uint8_t FileHandler::AttemptFetch(filesvc::KeyDeclaration& key) {
  if (Use(kUseRecord) != 0) return kLevelFatal;
  filesvc::GetFileKey(*FILE, key);
  return filesvc::ErrorCode() != 0 ? kLevelNotify : 0;
}

uint8_t FileHandler::Fetch(filesvc::KeyDeclaration& key) {
  const uint8_t level = AttemptFetch(key);
  // Clears the buffer so that fields of an earlier record are not mistaken for the one that was
  // not found. AttemptFetch leaves the buffer alone.
  if (level != 0 && FILE != nullptr) filesvc::Clear(*FILE, 0);
  return level;
}

uint8_t FileHandler::Next() { return ReadSequential(true, true); }
uint8_t FileHandler::AttemptNext() { return ReadSequential(true, false); }
uint8_t FileHandler::Previous() { return ReadSequential(false, true); }
uint8_t FileHandler::AttemptPrevious() { return ReadSequential(false, false); }

// Runs once, except when held records are skipped. The end of the file is no error: it sets ATEOF
// and returns Notify without noting or reporting anything.
uint8_t FileHandler::ReadSequential(bool forward, bool report) {
  if (Use(kUseRecord) != 0) return kLevelFatal;
  for (;;) {
    ATEOF = 0;
    if (USEMRP != 0) {
      const std::string count = filesvc::GetProperty(*FILE, Prop(filesvc::kPropReadAhead));
      // The count is set only when none is in force, so one set elsewhere is kept.
      if (count.empty() || count == "0") SetReadAheadCount(MRPSIZE);
    }
    if (forward) {
      filesvc::Next(*FILE);
    } else {
      filesvc::Previous(*FILE);
    }
    switch (filesvc::ErrorCode()) {
      case 0:
        return 0;
      case filesvc::kRecordNotAvailable:
        ATEOF = 1;
        return kLevelNotify;
      case filesvc::kRecordAlreadyHeld:
        // This continue belongs to the outer loop: the next pass reads on in the same direction,
        // past the held record.
        if (SKIPHELDRECORDS != 0) continue;
        NoteError(kErrNotRead);
        return report ? ReportLast() : static_cast<uint8_t>(kLevelNotify);
      default:
        NoteError(kErrRetrieval);
        // A quiet caller gets Fatal here but Notify for a held record or the end, and can tell
        // them apart by the level.
        return report ? ReportLast() : static_cast<uint8_t>(kLevelFatal);
    }
  }
}

// These setters only store values; ReadSequential applies them on its next read.
void FileHandler::SetReadAhead(uint8_t on) { USEMRP = on; }
uint8_t FileHandler::GetReadAhead() { return USEMRP; }
void FileHandler::SetReadAheadSize(uint8_t size) { MRPSIZE = size; }
uint8_t FileHandler::GetReadAheadSize() { return MRPSIZE; }

// --- Checks -------------------------------------------------------------------

uint8_t FileHandler::CheckField(int32_t field) { return CheckFieldValue(field, 1); }

uint8_t FileHandler::AttemptCheckField(int32_t field) { return CheckFieldValue(field, 0); }

uint8_t FileHandler::CheckFieldValue(int32_t field, uint8_t) {
  // A handler without an alias has no rules of its own here, so every field passes unless a
  // derived handler overrides this.
  if (ALIASEDFILE == nullptr) return 0;
  FileHandler& alias = *ALIASEDFILE;
  // The alias's buffer is only borrowed: its contents are saved, this handler's bytes are checked
  // in their place, and the image is put back.
  uint16_t image = alias.SaveImage();
  const uint32_t n = std::min(BUFFER.size, alias.BUFFER.size);
  if (n != 0) std::copy_n(BUFFER.address, n, alias.BUFFER.address);
  const uint8_t level = alias.CheckField(field);
  alias.RestoreImage(image, 1);
  return level;
}

uint8_t FileHandler::CheckFields(int32_t first, int32_t last, int32_t* failed) {
  if (ALIASEDFILE != nullptr) {
    FileHandler& alias = *ALIASEDFILE;
    if (const uint8_t level = alias.Use(kUseRecord)) return level;
    const uint32_t n = std::min(BUFFER.size, alias.BUFFER.size);
    if (n != 0) std::copy_n(BUFFER.address, n, alias.BUFFER.address);
    return alias.CheckFields(first, last, failed);
  }
  // Both ends are included, and the first field that fails stops the loop. A range such as 1 to 0
  // is empty and passes. failed is written only on a failure, so a caller must not read it after
  // level 0.
  for (int32_t i = first; i <= last; ++i) {
    if (const uint8_t level = CheckField(i)) {
      if (failed != nullptr) *failed = i;
      return level;
    }
  }
  return 0;
}

uint8_t FileHandler::CheckRecord(int32_t* failed) {
  if (ALIASEDFILE != nullptr) {
    FileHandler& alias = *ALIASEDFILE;
    if (const uint8_t level = alias.Use(kUseRecord)) return level;
    const uint32_t n = std::min(BUFFER.size, alias.BUFFER.size);
    if (n != 0) std::copy_n(BUFFER.address, n, alias.BUFFER.address);
    return alias.CheckRecord(failed);
  }
  int32_t count = 0;
  if (FILE != nullptr) {
    try {
      // The leading "0" lets an empty property read as 0 instead of throwing; "12" becomes "012",
      // which is still 12 in base ten.
      count = std::stoi("0" + filesvc::GetProperty(*FILE, Prop(filesvc::kPropFieldCount)));
    } catch (...) {
      count = 0;
    }
  }
  return CheckFields(1, count, failed);
}

}  // namespace kv::framework
