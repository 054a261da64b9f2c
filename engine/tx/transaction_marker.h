// Transaction markers: the record that ties a data file's commit to the
// transaction it belongs to.
//
// A commit across several files writes, into the new state of each modified
// file, the marker record (key 0xFF, record_catalogue.h) naming the
// transaction's number and its control file. Recovery of a pending area reads
// the marker of the state that area would install; without one the area came
// from a plain commit.
//
// A marker outlives its transaction: a plain commit that follows therefore
// removes it (RemoveLeftoverMarker), so that the next plain commit's pending
// area is never judged by a finished transaction's number. A file without a
// marker is always a valid state.
#pragma once

#include <optional>

#include "engine/store/physical_file.h"
#include "engine/store/record_catalogue.h"

namespace kv::engine {

// The marker of the file's current state; nullopt when there is none. A
// marker whose data cannot be decoded reads as number 0 and an empty name.
std::optional<TransactionMarker> ReadTransactionMarker(PhysicalFile& file);

// Replaces the file's marker (the file is in writer mode).
void WriteTransactionMarker(PhysicalFile& file, const TransactionMarker& marker);

// Deletes the file's marker, if it has one. The file is in writer mode.
void RemoveTransactionMarker(PhysicalFile& file);

// The preparation of a plain commit (physical_file.h CommitPreparation):
// removes a marker left by an earlier transaction.
void RemoveLeftoverMarker(PhysicalFile& file);

}  // namespace kv::engine
