// StreamFailure: a failed commit of a stream stays visible until the stream
// ends.
//
// While streaming (STREAM), the commits of operations are deferred; a
// commit that then fails (disk full, I/O error) discards every change
// deferred since the last good one, though those operations were answered
// with success. So that the loss is not silent, the failure is kept in the
// instance: every later operation of the stream is refused with it (nothing
// more is changed or written), until FLUSH or CLOSE, which run and report
// it too; then it is forgotten. The operations that survive damage (NAME,
// REMOVE, DESTROY) run as usual.
#pragma once

#include <cstdint>

#include "engine/driver/velmarix_instance.h"

namespace kv::engine {

// After a commit of the after-operation step: keeps a failure when the
// commit was a stream's.
void NoteStreamCommit(VelmarixInstance& instance, bool streaming, int32_t result);

// Before an operation: the failure it is refused with, 0 to let it run.
int32_t StreamFailureBefore(const VelmarixInstance& instance, int32_t opcode);

// After an operation: the result FLUSH and CLOSE report (their own error
// first), forgetting the failure.
int32_t StreamFailureAfter(VelmarixInstance& instance, int32_t opcode, int32_t result);

}  // namespace kv::engine
