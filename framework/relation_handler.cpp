// RelationHandler: set-up, the open and close cascade, transactions, and
// the update and delete cascades.
#include "framework/relation_handler.h"

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/driver/framework_properties.h"
#include "filesvc/transactions/transaction_framing.h"
#include "filesvc/transactions/transaction_property.h"
#include "framework/usage_tracker.h"
#include "platform/window_system.h"

namespace kv::framework {

namespace {

// Opens, updates and deletes a file's records together with those of its related files, by
// recursion from handler to handler. Update and Delete share one frame: open the tree, enroll the
// files that will be written, start the transaction, do the work, then commit or roll back and
// close. Callers must run SnapshotLinks after reading a record and before editing it, because an
// update finds its dependents by comparing the linking fields with that snapshot. The open cascade
// and the quick scan share one visit stamp per thread to stop at cycles, while joining uses a flag
// on the handler.
constexpr uint8_t kTopLevelVisit = 0x80;

// Modes 1 to 3 act on related records; 0 and anything above 3 make the cascades pass the relation
// by.
bool DoesWork(uint8_t mode) { return mode >= kRelationClear && mode <= kRelationCascade; }

// Shows the wait cursor while it lives.
class WaitCursor {
 public:
  WaitCursor() { Set(true); }
  ~WaitCursor() { Set(false); }
  // Copying is barred because the copy's destructor would switch the cursor off while the original
  // still lives.
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  static void Set(bool on) {
    if (platform::WindowSystem* ws = platform::ActiveWindowSystem()) ws->SetWaitCursor(on);
  }
};

}  // namespace

// Returned by reference so that a top-level walk can advance it. Stamp and LASTTOUCHED both start
// at 0, so the walk must increment before its nested calls compare, or an untouched handler would
// pass for a visited one.
int32_t& ThreadVisitStamp() {
  thread_local int32_t stamp = 0;
  return stamp;
}

RelationHandler::RelationHandler() { DEFEREDRELATIONSDONE = 0; }

// Virtual calls in a destructor do not reach derived classes, so this runs RelationHandler's own
// Kill. It does nothing when Kill has already run, since RELATIONS is then null.
RelationHandler::~RelationHandler() { Kill(); }

// Leaves the relation list empty but present; the entries come later through EnsureRelations. The
// file handler is only pointed to and must outlive its use here.
void RelationHandler::Init(FileHandler& file_handler, uint8_t use_logout) {
  ME = &file_handler;
  RELATIONS = std::make_unique<std::vector<RelationEntry>>();
  USELOGOUT = use_logout;
  LOGOUTTIMEOUT = 2;
  UsageTracker::ForThread().AddRelation(*this, file_handler.FILE);
}

void RelationHandler::LoadRelations() {}

// The flag is set after LoadRelations returns, so a loader must not call anything that comes back
// here.
void RelationHandler::EnsureRelations() {
  if (DEFEREDRELATIONSDONE != 0) return;
  LoadRelations();
  DEFEREDRELATIONSDONE = 1;
}

void RelationHandler::AddRelation(RelationHandler& related, filesvc::KeyDeclaration* his_key,
                                  uint8_t update_mode, uint8_t delete_mode,
                                  const std::vector<std::pair<FieldRef, FieldRef>>& links) {
  if (RELATIONS == nullptr) RELATIONS = std::make_unique<std::vector<RelationEntry>>();
  if (RELATIONS->size() >= kMaxRelations) return;
  RelationEntry entry;
  entry.FILE = &related;
  entry.FIELDS = std::make_unique<BufferedFieldLinks>();
  for (const auto& [left, right] : links) entry.FIELDS->AddPair(left, right);
  entry.HISKEY = his_key;
  entry.UPDATEMODE = update_mode;
  entry.DELETEMODE = delete_mode;
  RELATIONS->push_back(std::move(entry));
}

// Stores this record's linking values as the old ones. UpdateDependents later takes a difference
// from them as a change, and PositionAtLinked searches by them.
void RelationHandler::SnapshotLinks() {
  EnsureRelations();
  if (RELATIONS == nullptr) return;
  for (RelationEntry& r : *RELATIONS) {
    if (r.FIELDS != nullptr) r.FIELDS->LeftIntoBuffer();
  }
}

uint8_t RelationHandler::CancelAutoNumber() {
  return ME != nullptr ? ME->CancelAutoNumber(this) : 0;
}

// A null RELATIONS means never set up or already killed, which makes a second call harmless.
void RelationHandler::Kill() {
  if (RELATIONS == nullptr) return;
  UsageTracker::ForThread().RemoveRelation(*this);
  for (RelationEntry& r : *RELATIONS) {
    if (r.FIELDS != nullptr) r.FIELDS->Kill();
    r.FIELDS.reset();
  }
  RELATIONS.reset();
}

// --- Open and close -----------------------------------------------------------

uint8_t RelationHandler::Open(uint8_t nested) { return Cascade(true, nested); }

uint8_t RelationHandler::Close(uint8_t nested) { return Cascade(false, nested); }

uint8_t RelationHandler::OpenAll(uint8_t nested) {
  FORCINGOPEN = 1;
  const uint8_t r = Open(nested);
  FORCINGOPEN = 0;
  return r;
}

// Returns 0 or the first failing level, at which the walk stops. A failed open can leave part of
// the tree open, so Update and Delete call Close even then; the per-relation OPENED counts tell it
// what to undo.
uint8_t RelationHandler::Cascade(bool open, uint8_t nested) {
  if (ME == nullptr) return 0;
  const bool forcing_here = open && ME->LAZYOPEN == 0;
  if (forcing_here) FORCINGOPEN = 1;
  int32_t& stamp = ThreadVisitStamp();
  if (nested == 0) ++stamp;
  // A nested visit with the current stamp is a cycle or a second path to the same handler, and the
  // file must not be counted twice.
  if (nested == 1 && LASTTOUCHED == stamp) {
    if (forcing_here) FORCINGOPEN = 0;
    return 0;
  }
  // Kept in a local because a cycle can lead back to this handler during the loop, and that early
  // return clears FORCINGOPEN.
  const uint8_t f = FORCINGOPEN;
  LASTTOUCHED = stamp;
  uint8_t r = 0;
  if (open) {
    // The file a caller opens directly is opened physically at once, even
    // when it is lazily opened; the open is counted either way.
    r = ME->Open();
    if (r == 0 && nested == 0) r = ME->Use(kUseRecord);
  } else {
    r = ME->Close();
  }
  // A nested, unforced visit does not load relations, so a plain open of a region reaches its
  // countries but not the cities behind them.
  if (nested == 0 || f == 1) EnsureRelations();
  if (RELATIONS != nullptr) {
    for (RelationEntry& rel : *RELATIONS) {
      if (r != 0) break;
      FileHandler* his = rel.FILE != nullptr ? rel.FILE->ME : nullptr;
      if (his == nullptr) continue;
      const int32_t n = his->OPENED;
      if (open) {
        r = f == 1 ? rel.FILE->OpenAll(1) : rel.FILE->Open(1);
        // Only an open that raised the related file's count is recorded. When a country leads back
        // to the region already visited, the count stays, OPENED remains 0, and the close skips
        // that relation.
        if (his->OPENED > n) ++rel.OPENED;
      } else if (rel.OPENED != 0) {
        r = rel.FILE->Close(1);
        if (his->OPENED < n) --rel.OPENED;
      }
    }
  }
  if (forcing_here) FORCINGOPEN = 0;
  return r;
}

// --- Transactions -------------------------------------------------------------

uint8_t RelationHandler::JoinTransaction() {
  ME->Use(kUseRecord);
  if (USELOGOUT == 0) return 0;
  filesvc::FileDeclaration* file = ME->FILE;
  if (ME->ALIASEDFILE != nullptr && ME->ALIASEDFILE->FILE != nullptr) {
    const std::string capable =
        filesvc::GetProperty(*file, std::to_string(filesvc::kPropLogoutCapable));
    // An alias that does not declare itself capable of transactions is enrolled through the file
    // it stands for.
    if (capable == "0" || capable.empty()) file = ME->ALIASEDFILE->FILE;
  }
  if (file == nullptr) return 0;
  const std::string priority =
      filesvc::GetProperty(*file, std::to_string(filesvc::kPropLogoutPriority));
  // A priority of 1 or more means the file is already enrolled, as when two relations lead to it.
  if (!priority.empty() && std::atoi(priority.c_str()) >= 1) return 0;
  filesvc::SetProperty(*file, std::to_string(filesvc::kPropLogoutPriority), "1");
  const int32_t error = filesvc::ErrorCode();
  if (error == 0) return 0;
  if (error == filesvc::kUnsupportedFunction) {
    USELOGOUT = 0;
    return 0;
  }
  ME->Report(kErrTransactionCancelled);
  return kLevelNotify;
}

// Joining walks the relation tree; a handler already on the walk is not
// joined again, so that cyclic relations end.
uint8_t RelationHandler::JoinForUpdate() {
  if (joining_) return 0;
  joining_ = true;
  uint8_t r = JoinTransaction();
  EnsureRelations();
  if (RELATIONS != nullptr) {
    for (RelationEntry& rel : *RELATIONS) {
      if (r != 0) break;
      // Restrict is left out because the related records are then only read, never written.
      if (rel.UPDATEMODE == kRelationClear || rel.UPDATEMODE == kRelationCascade) {
        r = rel.FILE->JoinForUpdate();
      }
    }
  }
  joining_ = false;
  return r;
}

uint8_t RelationHandler::JoinForDelete() {
  if (joining_) return 0;
  joining_ = true;
  uint8_t r = JoinTransaction();
  EnsureRelations();
  if (RELATIONS != nullptr) {
    for (RelationEntry& rel : *RELATIONS) {
      if (r != 0) break;
      if (rel.DELETEMODE == kRelationCascade) r = rel.FILE->JoinForDelete();
      // Clearing rewrites the related records instead of removing them, so what follows from there
      // is governed by their update modes.
      if (rel.DELETEMODE == kRelationClear) r = rel.FILE->JoinForUpdate();
    }
  }
  joining_ = false;
  return r;
}

uint8_t RelationHandler::StartTransaction() {
  // Tested again because joining may have just turned USELOGOUT off.
  if (USELOGOUT == 0) return 0;
  filesvc::LogoutFiles(LOGOUTTIMEOUT);
  if (filesvc::ErrorCode() == 0) return 0;
  ME->Report(kErrTransactionCancelled);
  return kLevelNotify;
}

void RelationHandler::Rollback() {
  if (USELOGOUT != 0) filesvc::RollbackTransaction();
}

// The end of a top-level update or delete: a transaction that is still open
// after a failure (its failing step ran on a handler without transactions)
// is rolled back, so that no file stays enrolled; a commit that fails is a
// failure of the whole change.
uint8_t RelationHandler::FinishTransaction(uint8_t r) {
  if (r != 0) {
    if (filesvc::ThreadTransaction() != nullptr) filesvc::RollbackTransaction();
    return r;
  }
  if (USELOGOUT == 0 || filesvc::ThreadTransaction() == nullptr) return 0;
  filesvc::CommitTransaction();
  if (filesvc::ErrorCode() == 0) return 0;
  ME->Report(kErrTransactionCancelled);
  return kLevelNotify;
}

// --- Update -------------------------------------------------------------------

uint8_t RelationHandler::UpdateDependents() {
  EnsureRelations();
  if (RELATIONS == nullptr) return 0;
  for (RelationEntry& rel : *RELATIONS) {
    if (!DoesWork(rel.UPDATEMODE) || rel.FIELDS->LeftMatchesBuffer(0) != 0) continue;
    const uint8_t r = rel.FILE->UpdateRelated(rel.HISKEY, *rel.FIELDS, rel.UPDATEMODE);
    if (r != 0) {
      // The record keeps the linking values it had when it was read.
      rel.FIELDS->BufferIntoLeft();
      return r;
    }
  }
  return 0;
}

// Writes the record first and its dependents second. A refusal further down can therefore take the
// record's own write back only through the transaction.
uint8_t RelationHandler::Update(uint8_t with_history) {
  auto stop = [&](uint8_t r) {
    Close(0);
    return r;
  };
  uint8_t r = OpenAll(0);
  if (r != 0) return stop(r);
  if (USELOGOUT != 0) {
    r = JoinForUpdate();
    // FinishTransaction is evaluated before stop is entered, here and below, so the commit or
    // rollback happens while the files are still open.
    if (r != 0) return stop(FinishTransaction(r));
    r = StartTransaction();
    if (r != 0) return stop(r);
  }
  r = ME->AttemptUpdate();
  if (r != 0) {
    Rollback();
    if (with_history != 0 && ME->LASTERROR == kErrChangedByOther) {
      ME->LASTERROR = kErrChangedByOtherHistory;
    }
    if (r == kLevelNotify) ME->ReportLast();
    const bool changed = ME->LASTERROR == kErrChangedByOther ||
                         ME->LASTERROR == kErrChangedByOtherHistory;
    return stop(FinishTransaction(changed ? kLevelNotify : kLevelUser));
  }
  r = UpdateDependents();
  return stop(FinishTransaction(r));
}

// The scan of a related file starts at the first record that carries the
// linking values (the old ones of an update, the deleted record's of a
// delete) in the related key's order, the key's later components at their
// start values. The sequence goes on from each record read, even when a
// write moved that record elsewhere in the key's order.
void RelationHandler::PositionAtLinked(filesvc::KeyDeclaration* key,
                                       const BufferedFieldLinks& links, bool old_values) {
  filesvc::Clear(*ME->FILE, 0);
  if (old_values) {
    links.BufferIntoRight();
  } else {
    links.LeftIntoRight();
  }
  // The pair count serves as the number of leading key components. For the city key (region,
  // country, name) two pairs are linked, so clearing starts at component 3.
  const size_t linked = links.PairCount();
  if (linked < kMaxKeyComponents) {
    ME->ClearKeyFields(*key, static_cast<uint8_t>(linked + 1), kMaxKeyComponents, 0);
  }
  filesvc::SetKeyKey(*key);
}

// Here ME is the related file: the links' left side is the changed record, their right side this
// file's buffer. Exits from the loop go through break so that RestoreState runs.
uint8_t RelationHandler::UpdateRelated(filesvc::KeyDeclaration* key, BufferedFieldLinks& links,
                                       uint8_t mode) {
  if (key == nullptr) return 0;
  ME->Use(kUseRecord);
  uint16_t s = ME->SaveState();
  PositionAtLinked(key, links, true);
  uint8_t result = 0;
  for (;;) {
    if (ME->AttemptNext() == kLevelFatal) {
      Rollback();
      ME->ReportLast();
      result = kLevelNotify;
      break;
    }
    // The key order keeps matching records together, so the first one without the old values ends
    // the scan.
    if (ME->AtEnd() != 0 || links.RightMatchesBuffer(0) == 0) break;
    // Taken before the linking fields change; otherwise WriteWithRelated would see no difference
    // and leave this record's own dependents behind.
    SnapshotLinks();
    if (mode == kRelationRestrict) {
      // The error is noted first but shown only after the rollback, so the box does not wait on
      // the user with the transaction open.
      ME->NoteError(kErrIntegrityUpdate);
      Rollback();
      ME->ReportLast();
      links.BufferIntoLeft();
      result = kLevelNotify;
      break;
    }
    if (mode == kRelationClear) {
      links.ClearRightSide();
    } else if (mode == kRelationCascade) {
      links.LeftIntoRight();
    } else {
      break;
    }
    if (WriteWithRelated() != 0) {
      result = kLevelNotify;
      break;
    }
  }
  ME->RestoreState(s, 1);
  return result;
}

// Dependents go first, the reverse of Update: a restrict below a country is met before that
// country itself is written.
uint8_t RelationHandler::WriteWithRelated() {
  if (UpdateDependents() != 0) return kLevelNotify;
  if (ME->AttemptUpdate() == 0) return 0;
  Rollback();
  return ME->ReportLast();
}

// --- Delete -------------------------------------------------------------------

uint8_t RelationHandler::Delete(uint8_t ask) {
  if (ask != 0 && ME->Report(kErrConfirmDelete) != 0) return kLevelCancel;
  for (;;) {
    const uint8_t r = DeleteAttempt();
    if (r == 0) return 0;
    // Only a failed removal of the record itself offers another try; a failure in the related
    // files is returned at once. The wait cursor has already ended with the attempt when the
    // question appears.
    if (r == kRetryable && ME->Report(kErrDeleteError) == 0) continue;
    return r == kRetryable ? static_cast<uint8_t>(kLevelNotify) : r;
  }
}

uint8_t RelationHandler::DeleteAttempt() {
  WaitCursor cursor;
  const std::string position = ME->CurrentPosition();
  auto stop = [&](uint8_t r) {
    Close(0);
    return r;
  };
  uint8_t r = OpenAll(0);
  if (r != 0) return stop(r);
  if (USELOGOUT != 0) {
    r = JoinForDelete();
    if (r != 0) return stop(FinishTransaction(r));
    r = StartTransaction();
    if (r != 0) return stop(r);
  }
  // Uses the position taken before the files were opened and enrolled, so the linking fields that
  // select the related records come from a fresh read.
  ME->RereadByPosition(position);
  EnsureRelations();
  // Related records go before the record itself, so a restrict is found while the record still
  // exists.
  for (RelationEntry& rel : *RELATIONS) {
    if (!DoesWork(rel.DELETEMODE)) continue;
    r = rel.FILE->DeleteRelated(rel.HISKEY, *rel.FIELDS, rel.DELETEMODE, 0);
    if (r != 0) return stop(FinishTransaction(r));
  }
  if (ME->Remove(0) != 0) {
    Rollback();
    ME->ReportLast();
    // Rolls back a transaction that Rollback left open because this handler's USELOGOUT is off;
    // the level passed in only marks failure.
    FinishTransaction(kLevelNotify);
    stop(0);
    return kRetryable;
  }
  return stop(FinishTransaction(0));
}

// Unlike UpdateRelated, compares both sides directly, since the deleted record's linking fields
// still hold the values sought.
uint8_t RelationHandler::DeleteRelated(filesvc::KeyDeclaration* key, BufferedFieldLinks& links,
                                       uint8_t mode, uint8_t ask) {
  if (key == nullptr) return 0;
  ME->Use(kUseRecord);
  uint16_t s = ME->SaveState();
  PositionAtLinked(key, links, false);
  uint8_t result = 0;
  for (;;) {
    if (ME->AttemptNext() == kLevelFatal) {
      Rollback();
      ME->ReportLast();
      result = kLevelNotify;
      break;
    }
    if (ME->AtEnd() != 0 || links.SidesEqual() == 0) break;
    if (ME->IsMarkedDeleted() != 0) continue;
    if (mode == kRelationRestrict) {
      ME->NoteError(kErrIntegrityDelete);
      Rollback();
      ME->ReportLast();
      result = kLevelNotify;
      break;
    }
    if (mode == kRelationClear) {
      // The snapshot lets the clearing travel on by the update modes: when country FR loses region
      // EU, a cascading update relation empties the region in its cities too.
      SnapshotLinks();
      links.ClearRightSide();
      if (WriteWithRelated() != 0) {
        result = kLevelNotify;
        break;
      }
      continue;
    }
    if (mode != kRelationCascade) break;
    // Goes depth first: the cities of a country are handled before the country is removed, and the
    // scan then moves to the next country.
    EnsureRelations();
    for (RelationEntry& rel : *RELATIONS) {
      if (result != 0) break;
      if (DoesWork(rel.DELETEMODE)) {
        result = rel.FILE->DeleteRelated(rel.HISKEY, *rel.FIELDS, rel.DELETEMODE, ask);
      }
    }
    if (result != 0) break;
    if (ME->Remove(ask) != 0) {
      Rollback();
      ME->ReportLast();
      result = kLevelNotify;
      break;
    }
  }
  ME->RestoreState(s, 1);
  return result;
}

// --- Quick scan ---------------------------------------------------------------

void RelationHandler::SendQuickScan(uint8_t on, uint8_t propagation) {
  // Sent before the visit check, so a handler reached again repeats the command before it stops.
  if (ME != nullptr && ME->IsOpen() != 0) {
    filesvc::Send(*ME->FILE, on == 1 ? "QUICKSCAN=on" : "QUICKSCAN=off");
  }
  if (propagation == 0) return;
  int32_t& stamp = ThreadVisitStamp();
  // The top bit marks a call from within the walk. A caller's 3 becomes 0x83 for the related
  // handlers, which then keep the stamp instead of starting a new walk.
  if ((propagation & kTopLevelVisit) == 0) {
    ++stamp;
    propagation |= kTopLevelVisit;
  } else if (LASTTOUCHED == stamp) {
    return;
  }
  LASTTOUCHED = stamp;
  EnsureRelations();
  if (RELATIONS == nullptr) return;
  const uint8_t m = propagation & static_cast<uint8_t>(~kTopLevelVisit);
  for (RelationEntry& rel : *RELATIONS) {
    // Values other than 1 and 2 filter nothing, so 3 follows relations with and without a key.
    if ((m == 1 && rel.HISKEY != nullptr) || (m == 2 && rel.HISKEY == nullptr)) continue;
    rel.FILE->SendQuickScan(on, propagation);
  }
}

}  // namespace kv::framework
