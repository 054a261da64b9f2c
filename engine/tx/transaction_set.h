// TransactionSet: the Velmarix files of this process enlisted in a LOGOUT
// transaction, and the commit that makes their changes all-or-nothing.
//
// While a file is enlisted its commits write nothing and it does not return
// to read mode: every change stays in its cache and its writer lock stays
// held until the transaction ends. The set is process-wide; COMMIT or
// ROLLBACK of any instance ends it for every enlisted file. An enlisted file
// is kept open by the set, so that closing its last table before the end of
// the transaction neither loses its changes nor leaves the set holding a
// closed file.
//
// CommitEnlisted commits one modified file with an ordinary commit. Two or
// more go through the control files (transaction_control_file.h): the
// transaction's number is listed in every control file, then each modified
// file gets a marker naming it and runs its first commit phase, then the
// number is removed from every control file, and only then does each file run
// its second phase. A crash before the removal leaves pending areas that
// recovery discards; after it, pending areas that recovery applies. Any
// failure before the second phases leaves the old contents of every file in
// force and answers the error.
//
// The set is used under the driver's process-wide lock (STARTRAN to ENDTRAN,
// or one operation); it has no lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/store/faults.h"
#include "engine/store/physical_file.h"
#include "engine/tx/physical_file_registry.h"

namespace kv::engine {

// The most distinct default control files one process's transactions use.
inline constexpr size_t kMaxControlFiles = 100;
// How many transaction numbers, counted up from the current time, a commit
// across files tries before it gives up (kFaultNoTransactionNumber).
inline constexpr int kMaxNumberTries = 1000;

// The moments of a commit across files that a test may watch (a crash right
// after one of them is what the recovery decision is about).
enum class CommitStage {
  kListed,      // the number is in every control file
  kPhase1Done,  // every modified file carries its marker and pending area
  kUnlisted,    // the number is out of every control file again
};

class TransactionSet {
 public:
  // The set of this process (never destroyed).
  static TransactionSet& Process();

  // LOGOUT: enlists the file (once) and switches it to writer mode. A file
  // opened for reading only cannot take part: 5. Without a TCF option the
  // file's default control file joins the list; a 101st distinct one is
  // fault kFaultTooManyControlFiles.
  int Enlist(PhysicalFile& file);
  // COMMIT: commits every enlisted file and empties the set; 0 or the first
  // error (the old contents of every file then stay in force). When a file's
  // changes were discarded meanwhile (a fault), nothing is committed: 90.
  int CommitEnlisted();
  // ROLLBACK: forgets every change of every enlisted file and empties the set.
  void RollbackEnlisted();

  bool empty() const { return files_.empty(); }
  bool enlisted(const PhysicalFile& file) const;
  const std::vector<std::string>& control_files() const { return control_files_; }

  // The TCF option: the control file of every transaction of the process,
  // "" for each data file's default one.
  const std::string& tcf() const { return tcf_; }
  void set_tcf(std::string name) { tcf_ = std::move(name); }

  // Where transaction numbers come from: the current time in seconds unless
  // a test sets another clock (an empty function restores it).
  void set_clock(std::function<uint32_t()> clock) { clock_ = std::move(clock); }
  void set_stage_observer(std::function<void(CommitStage)> observer) {
    observer_ = std::move(observer);
  }

 private:
  struct Enlisted {
    PhysicalFile* file = nullptr;
    PhysicalFileRegistry* registry = nullptr;  // holds a use of the file there
  };

  // One more use of the file in the registry that holds it, if one does.
  static PhysicalFileRegistry* Retain(PhysicalFile& file, const std::string& name);

  int CommitAcross(const std::vector<PhysicalFile*>& modified);
  std::vector<std::string> ControlFilesFor(const std::vector<PhysicalFile*>& modified) const;
  std::string MarkerName() const;
  uint32_t Now() const;
  void Observe(CommitStage stage) const;
  // Empties the set: changes still held are discarded, commit locks are
  // released, every file returns to read mode and retained uses are released.
  void Clear();

  std::vector<Enlisted> files_;
  std::vector<std::string> control_files_;
  std::string tcf_;
  std::function<uint32_t()> clock_;
  std::function<void(CommitStage)> observer_;
};

}  // namespace kv::engine
