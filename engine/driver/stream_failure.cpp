/*
 * Turns one failed commit of a stream into the answers of the operations that follow it. The
 * failure sits in the instance's streamFailure, where 0 means none, and a later one does not
 * replace it. It is consulted before an operation runs and cleared after one that ends the stream.
 */
#include "engine/driver/stream_failure.h"

#include "filesvc/driver/state_rules.h"
#include "filesvc/operations/operation_codes.h"

namespace kv::engine {

namespace {

bool EndsStream(int32_t opcode) {
  return opcode == filesvc::kOpFLUSH || opcode == filesvc::kOpCLOSE ||
         opcode == filesvc::kOpDESTROY;
}

bool LeftAlone(int32_t opcode) {
  return opcode == filesvc::kOpNAME || opcode == filesvc::kOpREMOVE;
}

}  // namespace

void NoteStreamCommit(VelmarixInstance& instance, bool streaming, int32_t result) {
  if (streaming && result != 0 && instance.streamFailure == 0) instance.streamFailure = result;
}

int32_t StreamFailureBefore(const VelmarixInstance& instance, int32_t opcode) {
  if (instance.streamFailure == 0 || EndsStream(opcode) || LeftAlone(opcode)) return 0;
  return instance.streamFailure;
}

int32_t StreamFailureAfter(VelmarixInstance& instance, int32_t opcode, int32_t result) {
  if (instance.streamFailure == 0 || !EndsStream(opcode)) return result;
  const int32_t failure = instance.streamFailure;
  instance.streamFailure = 0;
  // CLOSE has let the table go whatever it reports: the state says so, as
  // after a CLOSE that succeeded.
  if (opcode == filesvc::kOpCLOSE && !instance.attached()) {
    instance.stateWord &= ~(filesvc::kStateOpen | filesvc::kStateIndexBuilt);
  }
  // The operation's own error wins: with 112 kept and a result of 5 the caller gets 5, and 112 is
  // already forgotten.
  return result != 0 ? result : failure;
}

}  // namespace kv::engine
