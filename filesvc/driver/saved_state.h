// Saved file states: GETSTATE, RESTORESTATE and FREESTATE.
//
// GETSTATE takes a SavedFileState of a file's instance: the record buffer,
// the memos (and the blobs when asked), the calling thread's error state and
// everything the instance knows about the file's open mode, locks, current
// record and sequence. RESTORESTATE brings the file back to that state by
// ordinary nested file operations (OPEN or CLOSE, STREAM, LOCKfile, WATCH,
// HOLD, RESET and a read or REGETfile, the sequence's SET or RESET), which
// callbacks see; at the end the record buffer is either the saved one or the
// one from just before the call, and the error state is the saved one. A
// state stays valid across CLOSE and OPEN; restoring does not consume it;
// FREESTATE releases it.
//
// A state handle is a positive number that names a saved state in a
// process-wide table (0 names none). Handles are not reused while the process
// runs, so a released or foreign handle is never mistaken for a live one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filesvc/declarations/declarations.h"
#include "filesvc/driver/driver_instance.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/operation_arguments.h"

namespace kv::filesvc {

struct SavedMemoImage {
  std::vector<uint8_t> bytes;  // a memo's buffer, or a saved blob's contents
  bool blob = false;
  bool saved = true;           // false for a blob when blobs were not saved
};

struct SavedFileState {
  std::vector<uint8_t> record;
  std::vector<SavedMemoImage> memos;  // one per memo entry, in order
  bool saveBlobs = false;
  FileDeclaration* file = nullptr;
  SavedErrorState errorState;
  int32_t openMode = 0;
  uint32_t stateWord = 0;
  int32_t lastSequenceOperation = 0;
  int32_t lastSequenceResult = 0;
  KeyDeclaration* sequenceKey = nullptr;
  int32_t holdSeconds = 0;
  KeyDeclaration* setKey = nullptr;
  int32_t setPointer = 0;
  int32_t lastRecordOperation = 0;
  std::string resetPosition;
  std::string readPosition;
  std::string currentPosition;
};

// The handlers the dispatcher runs for kOpGETSTATE, kOpRESTORESTATE and kOpFREESTATE.
// GETSTATE: leaves the new handle in args.value and answers 0 (it changes
// nothing, the error state included; blobs are read through the driver's
// BLOB_SIZE and BLOB_YIELD when args.saveBlobs is set).
int32_t GetStateHandler(DriverInstance& instance, FileDeclaration& file,
                        OperationArguments& args);
// RESTORESTATE: 0 or the error: 78 for an absent handle, 47 for a state of
// another file, 35 when the saved record read in sequence is gone, else the
// error of the re-read.
int32_t RestoreStateHandler(FileDeclaration& file, OperationArguments& args);
// FREESTATE: releases the state; always 0.
int32_t FreeStateHandler(OperationArguments& args);

// Number of saved states alive in the process.
size_t SavedStateCount();

}  // namespace kv::filesvc
