// The recovery decision for a complete pending area of a data file.
//
// The page store asks it (physical_file.h TransactionCheck) while the area is
// mapped, so the file reads as the state the area would install. That state's
// transaction marker says whether the area came from a commit across files:
// without a marker it came from a plain commit and is applied. With one, the
// control file the marker names (the placeholder name meaning the data file's
// default control file) is opened read only, deny none; while the open is
// refused with 5 it is tried again. The commit never finished when the
// control file still lists the marker's number, and also when the control
// file cannot be opened or read: the area is then discarded and the old state
// stays.
#pragma once

#include "engine/store/physical_file.h"

namespace kv::engine {

// True when the pending area of `file` belongs to an unfinished transaction.
bool TransactionUnfinished(PhysicalFile& file);

}  // namespace kv::engine
