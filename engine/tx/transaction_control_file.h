// Transaction control files: where a commit across several files records
// that it is in progress.
//
// A control file is an ordinary Velmarix file whose tree holds, besides the
// sentinel, one record per transaction whose commit is under way: the key is
// the transaction number (4 bytes, little-endian), there is no data. A
// number is listed from before the first data file's phase 1 until after the
// last one's; a pending area whose marker names a listed number therefore
// belongs to a commit that never finished everywhere.
//
// Without the TCF option a data file's control file is "velmarix.tcf" in the
// data file's own directory. Control files are opened through a
// ControlFileOpener, so that tests can put them on simulated disks; a control
// file is opened without a transaction check of its own (it never carries a
// marker, and a marker naming a data file as its own control file must not
// recurse).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/store/physical_file.h"

namespace kv::engine {

inline constexpr char kDefaultControlFileName[] = "velmarix.tcf";

// Read/write, deny none, created when missing: a commit's open.
inline constexpr uint32_t kControlFileCommitMode = kOpenCreate | kShareDenyNone | 2;
// Read only, deny none: recovery's open.
inline constexpr uint32_t kControlFileCheckMode = kShareDenyNone;

// Opens `file` (a fresh PhysicalFile) on the control file `name` with
// `open_mode`; answers PhysicalFile::Open's result.
using ControlFileOpener =
    std::function<int(PhysicalFile& file, const std::string& name, uint32_t open_mode)>;

// The opener every transaction of the process uses: real files unless a
// test installed another. SetControlFileOpener with an empty function goes
// back to real files.
ControlFileOpener ProcessControlFileOpener();
void SetControlFileOpener(ControlFileOpener opener);

// The data file's default control file: its directory (everything up to and
// including the last "/") followed by "velmarix.tcf".
std::string DefaultControlFile(std::string_view data_file);

// Opens a control file with no transaction check; returns the opener's result.
int OpenControlFile(PhysicalFile& file, const std::string& name, uint32_t open_mode);

// Whether `number` is listed.
bool ControlFileLists(PhysicalFile& control, uint32_t number);
// Lists `number` and commits; the error of the commit. When the number is
// listed already (checked under the writer lock) *clash is set and nothing
// changes.
int ListTransaction(PhysicalFile& control, uint32_t number, bool* clash);
// Removes `number` when listed and commits; the error of the commit.
int UnlistTransaction(PhysicalFile& control, uint32_t number);

}  // namespace kv::engine
