#include "engine/tx/transactional_file.h"
#include "engine/store/faults.h"
#include "engine/tx/transaction_set.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>

#include "engine/store/engine_fault.h"
#include "engine/tx/physical_file_registry.h"
#include "engine/store/record_catalogue.h"
#include "engine/table/table.h"
#include "engine/tx/transaction_control_file.h"
#include "engine/tx/transaction_marker.h"
#include "filesvc/errors/error_codes.h"

namespace kv::engine {

namespace {

// A TCF name as markers carry it: absolute, so that recovery in a process
// with another current directory finds the same file.
std::string AbsoluteName(const std::string& name) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(name, error);
  return error ? name : path.lexically_normal().string();
}

// The name under which a control file is listed: the file it names, so that
// one control file spelled two ways ("./velmarix.tcf", "velmarix.tcf") is
// listed once. A commit that opened one file twice would find its own number
// in it the second time.
std::string ControlFileKey(const std::string& name) { return AbsoluteName(name); }

void AddOnce(std::vector<std::string>* names, const std::string& name) {
  if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
}

// Takes the number out of every control file that lists it; the first
// error, the others still being tried.
int UnlistEverywhere(const std::vector<PhysicalFile*>& listed, uint32_t number) {
  int first = 0;
  for (PhysicalFile* control : listed) {
    const int rc = UnlistTransaction(*control, number);
    if (first == 0) first = rc;
  }
  return first;
}

// The open control files of one commit and those that list its number.
struct ControlFiles {
  std::vector<std::unique_ptr<PhysicalFile>> open;
  std::vector<PhysicalFile*> listed;
};

// Lists a number that no control file lists yet in all of them, starting
// from *number and counting up past numbers already in use. The names name
// distinct files (ControlFilesFor), so a clash is a number in use by another
// commit; one that persists through kMaxNumberTries numbers is not waited out.
int ListEverywhere(const std::vector<std::string>& names, uint32_t* number, ControlFiles* out) {
  for (int tries = 0;; ++tries) {
    if (tries == kMaxNumberTries) Fault(kFaultNoTransactionNumber);
    bool clash = false;
    for (const std::string& name : names) {
      auto control = std::make_unique<TransactionalFile>();
      int rc = OpenControlFile(*control, name, kControlFileCommitMode);
      if (rc != 0) return rc;
      rc = ListTransaction(*control, *number, &clash);
      out->open.push_back(std::move(control));
      if (rc != 0) return rc;
      if (clash) break;
      out->listed.push_back(out->open.back().get());
    }
    if (!clash) return 0;
    // In use: taken back out where this commit listed it, then the next one.
    const int rc = UnlistEverywhere(out->listed, *number);
    out->listed.clear();
    out->open.clear();
    if (rc != 0) return rc;
    ++*number;
  }
}

// Puts the old state back in force in files whose first phase ended; false
// when one of them could not be restored (its pending area stays named).
bool AbandonPhase1(const std::vector<PhysicalFile*>& files, size_t count) {
  bool all = true;
  for (size_t i = 0; i < count; ++i) {
    if (files[i]->AbandonPhase1() != 0) all = false;
  }
  return all;
}

}  // namespace

TransactionSet& TransactionSet::Process() {
  static TransactionSet* const set = new TransactionSet;
  return *set;
}

bool TransactionSet::enlisted(const PhysicalFile& file) const {
  return std::any_of(files_.begin(), files_.end(),
                     [&](const Enlisted& e) { return e.file == &file; });
}

int TransactionSet::Enlist(PhysicalFile& file) {
  if (enlisted(file)) return 0;
  if ((file.open_mode() & kAccessMask) == 0) return kErrorAccessDenied;
  const std::string name = file.os_file() != nullptr ? file.os_file()->name() : std::string();
  if (tcf_.empty() && !file.memory_only()) {
    const std::string control = ControlFileKey(DefaultControlFile(name));
    if (std::find(control_files_.begin(), control_files_.end(), control) == control_files_.end()) {
      if (control_files_.size() >= kMaxControlFiles) Fault(kFaultTooManyControlFiles);
      control_files_.push_back(control);
    }
  }
  // Changes made before the transaction are not part of it.
  if (file.modified()) {
    if (const int rc = file.Commit()) return rc;
  }
  EnterWriterMode(file);
  file.set_in_transaction(true);
  files_.push_back({&file, Retain(file, name)});
  return 0;
}

int TransactionSet::CommitEnlisted() {
  // A file that lost part of the transaction's changes (a faulted operation
  // discarded them) makes the whole transaction fail: committing the others
  // would keep only part of it.
  if (std::any_of(files_.begin(), files_.end(),
                  [](const Enlisted& e) { return e.file->transaction_changes_lost(); })) {
    RollbackEnlisted();
    return filesvc::kFileSystemError;
  }
  std::vector<PhysicalFile*> modified;
  for (const Enlisted& e : files_) {
    e.file->set_in_transaction(false);
    if (e.file->modified()) modified.push_back(e.file);
  }
  int rc = 0;
  try {
    if (modified.size() == 1) {
      rc = modified.front()->Commit();
    } else if (modified.size() > 1) {
      rc = CommitAcross(modified);
    }
  } catch (...) {
    Clear();
    throw;
  }
  Clear();
  return rc;
}

int TransactionSet::CommitAcross(const std::vector<PhysicalFile*>& modified) {
  ControlFiles controls;
  uint32_t number = Now();
  int rc = ListEverywhere(ControlFilesFor(modified), &number, &controls);
  if (rc != 0) {
    UnlistEverywhere(controls.listed, number);
    return rc;
  }
  Observe(CommitStage::kListed);
  const TransactionMarker marker{number, MarkerName()};
  size_t done = 0;
  bool restored = true;
  try {
    for (; done < modified.size(); ++done) {
      WriteTransactionMarker(*modified[done], marker);
      rc = modified[done]->CommitPhase1();
      if (rc != 0) break;
    }
  } catch (...) {
    // The number stays listed where an old state could not be restored.
    if (AbandonPhase1(modified, done)) UnlistEverywhere(controls.listed, number);
    throw;
  }
  if (rc == 0) Observe(CommitStage::kPhase1Done);
  if (rc != 0) restored = AbandonPhase1(modified, done);
  // While a file whose first phase ended still names its pending area, the
  // number must stay listed: recovery then discards the area.
  if (restored) {
    const int unlisted = UnlistEverywhere(controls.listed, number);
    if (rc == 0 && unlisted != 0) {
      rc = unlisted;
      AbandonPhase1(modified, done);
    }
  }
  controls.open.clear();
  if (rc != 0) return rc;
  Observe(CommitStage::kUnlisted);
  for (PhysicalFile* file : modified) {
    const int phase2 = file->CommitPhase2();
    if (rc == 0) rc = phase2;
  }
  return rc;
}

void TransactionSet::RollbackEnlisted() {
  for (const Enlisted& e : files_) {
    e.file->set_in_transaction(false);
    e.file->Discard();
  }
  Clear();
}

PhysicalFileRegistry* TransactionSet::Retain(PhysicalFile& file, const std::string& name) {
  if (name.empty()) return nullptr;
  for (const bool thread_scope : {false, true}) {
    PhysicalFileRegistry& registry = PhysicalFileRegistry::For(thread_scope);
    PhysicalFile* same = nullptr;
    if (registry.Users(name) == 0 || registry.Acquire(name, file.open_mode(), "", &same) != 0) {
      continue;
    }
    if (same == &file) return &registry;
    registry.Release(same, false);
  }
  return nullptr;  // a file of no registry (opened by the caller itself)
}

void TransactionSet::Clear() {
  std::vector<Enlisted> files;
  files.swap(files_);
  control_files_.clear();
  for (const Enlisted& e : files) {
    PhysicalFile& file = *e.file;
    file.set_in_transaction(false);
    file.Discard();  // only what a failure left; releases the commit lock
    LeaveWriterMode(file);
    if (e.registry != nullptr) e.registry->Release(&file, false);
  }
}

std::vector<std::string> TransactionSet::ControlFilesFor(
    const std::vector<PhysicalFile*>& modified) const {
  if (!tcf_.empty()) return {AbsoluteName(tcf_)};
  std::vector<std::string> names = control_files_;
  for (PhysicalFile* file : modified) {
    if (file->os_file() != nullptr) {
      AddOnce(&names, ControlFileKey(DefaultControlFile(file->os_file()->name())));
    }
  }
  return names;
}

std::string TransactionSet::MarkerName() const {
  return tcf_.empty() ? std::string(kPlaceholderControlFile) : AbsoluteName(tcf_);
}

void TransactionSet::Observe(CommitStage stage) const {
  if (observer_) observer_(stage);
}

uint32_t TransactionSet::Now() const {
  if (clock_) return clock_();
  return static_cast<uint32_t>(std::time(nullptr));
}

}  // namespace kv::engine
