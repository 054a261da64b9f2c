/*
 * Treats a control file's record tree as a set of transaction numbers, where a number is present
 * when its key is found. Listing and unlisting enter writer mode, look the number up, change the
 * tree, commit and leave writer mode again. Files are opened through one process-wide function,
 * which a mutex guards while it is read or replaced.
 */
#include "engine/tx/transaction_control_file.h"

#include <array>
#include <mutex>

#include "engine/store/byte_order.h"
#include "engine/store/record_tree.h"
#include "engine/table/table.h"
#include "engine/store/tree_record.h"

namespace kv::engine {

namespace {

std::mutex& OpenerLock() {
  static std::mutex lock;
  return lock;
}

ControlFileOpener& Opener() {
  // Never deleted, so the opener stays usable while other static objects are being destroyed.
  static ControlFileOpener* const opener = new ControlFileOpener;
  return *opener;
}

int OpenRealFile(PhysicalFile& file, const std::string& name, uint32_t open_mode) {
  return file.Open(name, open_mode, "");
}

std::array<uint8_t, 4> NumberKey(uint32_t number) {
  std::array<uint8_t, 4> key;
  // Number 1700000000 is 0x6553F100 and gives the key 00 F1 53 65 on any host.
  StoreLE32(key.data(), number);
  return key;
}

// Ends a change of the control file: commit, then back to read mode so that
// other processes may use the file until the next step.
int CommitControlFile(PhysicalFile& control) {
  const int rc = control.Commit();
  // Runs after a failed commit too, so an error does not leave the file in writer mode.
  LeaveWriterMode(control);
  return rc;
}

}  // namespace

ControlFileOpener ProcessControlFileOpener() {
  std::lock_guard<std::mutex> guard(OpenerLock());
  // Returns a copy, so the opener itself runs without the lock held.
  return Opener() ? Opener() : ControlFileOpener(OpenRealFile);
}

void SetControlFileOpener(ControlFileOpener opener) {
  std::lock_guard<std::mutex> guard(OpenerLock());
  Opener() = std::move(opener);
}

std::string DefaultControlFile(std::string_view data_file) {
  const size_t slash = data_file.rfind('/');
  // "/tx/a.vmx" gives "/tx/", while "a.vmx" gives an empty directory and so a bare file name.
  const std::string_view directory =
      slash == std::string_view::npos ? std::string_view() : data_file.substr(0, slash + 1);
  return std::string(directory) + kDefaultControlFileName;
}

int OpenControlFile(PhysicalFile& file, const std::string& name, uint32_t open_mode) {
  file.set_transaction_check({});
  file.set_commit_preparation({});
  return ProcessControlFileOpener()(file, name, open_mode);
}

bool ControlFileLists(PhysicalFile& control, uint32_t number) {
  // A new, empty file lists nothing (and gets no root made up for it).
  if (control.RefreshHeader(true) == HeaderCheck::kOk && control.header().changeCount == 0) return false;
  RecordTree tree(&control);
  const auto key = NumberKey(number);
  return tree.FindExact(KeyView(key.data(), key.size())) != nullptr;
}

int ListTransaction(PhysicalFile& control, uint32_t number, bool* clash) {
  // Entered before the lookup, so that no other writer can list the same number between the check
  // and the insert.
  EnterWriterMode(control);
  *clash = ControlFileLists(control, number);
  if (*clash) {
    LeaveWriterMode(control);
    // A clash also returns 0, so callers must test *clash as well as the result.
    return 0;
  }
  RecordTree tree(&control);
  const auto key = NumberKey(number);
  tree.Insert(TreeRecord::Make(KeyView(key.data(), key.size()), key.size()));
  return CommitControlFile(control);
}

int UnlistTransaction(PhysicalFile& control, uint32_t number) {
  EnterWriterMode(control);
  RecordTree tree(&control);
  const auto key = NumberKey(number);
  if (TreeRecord* listed = tree.FindExact(KeyView(key.data(), key.size()))) tree.Delete(listed);
  return CommitControlFile(control);
}

}  // namespace kv::engine
