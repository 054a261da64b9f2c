/*
 * Takes, restores and frees snapshots of a file's state, kept in a process-wide table by handle.
 * GetStateHandler copies the instance's fields and, through TakeImage, the buffers.
 * RestoreStateHandler finds the snapshot, opens or closes the file to match, lets ReplayOpenState
 * repeat the operations that lead back to the saved record and sequence, and writes the buffers
 * with PutImage. That order matters: the nested operations can change the buffers and the error
 * state, so both are put back after them.
 */
#include "filesvc/driver/saved_state.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

#include "filesvc/driver/driver.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"
#include "filesvc/driver/record_clear.h"
#include "filesvc/driver/state_rules.h"

namespace kv::filesvc {

namespace {

// The process's saved states by handle.
class StateTable {
 public:
  static StateTable& Instance() {
    static StateTable* table = new StateTable;  // lives for the whole process
    return *table;
  }

  // Handles count up from 1. After the largest int32_t the count goes on at 1, passing over
  // handles still in the table, so 0 and negative numbers are not given out.
  int32_t Add(std::shared_ptr<SavedFileState> state) {
    std::lock_guard<std::mutex> lock(mutex_);
    do {
      next_ = next_ == std::numeric_limits<int32_t>::max() ? 1 : next_ + 1;
    } while (states_.count(next_) != 0);
    states_.emplace(next_, std::move(state));
    return next_;
  }

  // Returns a shared reference, so a state found here stays alive for its user even if the handle
  // is freed meanwhile.
  std::shared_ptr<SavedFileState> Find(int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = states_.find(handle);
    return found == states_.end() ? nullptr : found->second;
  }

  void Remove(int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.erase(handle);
  }

  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_.size();
  }

 private:
  std::mutex mutex_;
  std::map<int32_t, std::shared_ptr<SavedFileState>> states_;
  int32_t next_ = 0;
};

// These reads depend on a place in a sequence, so their record is restored by a reset and a read;
// other record operations go through RegetFile.
bool IsSequenceRead(int32_t opcode) {
  return opcode == kOpNEXT || opcode == kOpPREVIOUS || opcode == kOpSKIP;
}

int32_t MemoNumber(size_t index) { return static_cast<int32_t>(index + 1); }

// --- Blob contents through the driver's blob operations -----------------------

bool ReadBlob(FileDeclaration& file, int32_t memo, std::vector<uint8_t>* bytes) {
  OperationArguments size;
  size.index = memo;
  // A failed operation answers its error, a successful one its value.
  const int32_t length = FileOperation(kOpBLOB_SIZE, file, size);
  if (length != size.value) return false;
  bytes->clear();
  // An empty blob counts as read. Leaving here also keeps length - 1 from wrapping to 4294967295
  // as an unsigned stop; a length of 5 gives the range 0 to 4.
  if (length <= 0) return true;
  OperationArguments yield;
  yield.index = memo;
  yield.start = 0;
  yield.stop = static_cast<uint32_t>(length - 1);
  if (FileOperation(kOpBLOB_YIELD, file, yield) != kNoError) return false;
  bytes->assign(yield.blobData.begin(), yield.blobData.end());
  return true;
}

// Sets the size first, so a blob that is now longer keeps no tail: going from 10 bytes to 3, the
// size becomes 3 and then bytes 0 to 2 are written.
void WriteBlob(FileDeclaration& file, int32_t memo, const std::vector<uint8_t>& bytes) {
  OperationArguments size;
  size.index = memo;
  size.property = std::to_string(kPropBlobSize);
  size.text = std::to_string(bytes.size());
  FileOperation(kOpBLOB_SET_PROP, file, size);
  // The size of 0 has already emptied the blob, and there is no last byte to name in stop.
  if (bytes.empty()) return;
  OperationArguments take;
  take.index = memo;
  take.start = 0;
  take.stop = static_cast<uint32_t>(bytes.size() - 1);
  take.blobData.assign(bytes.begin(), bytes.end());
  FileOperation(kOpBLOB_TAKE, file, take);
}

// --- Record and memo images ---------------------------------------------------

struct BufferImage {
  std::vector<uint8_t> record;
  std::vector<SavedMemoImage> memos;
};

// Without a record buffer or an instance the matching part of the image stays empty, and PutImage
// then has nothing to copy for it.
BufferImage TakeImage(FileDeclaration& file, bool withBlobs) {
  BufferImage image;
  if (file.recordBuffer != nullptr) {
    image.record.assign(file.recordBuffer, file.recordBuffer + file.recordLength);
  }
  const DriverInstance* instance = file.driverInstance;
  if (instance == nullptr) return image;
  const size_t count = instance->memos.size();
  image.memos.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const DriverMemoEntry& memo = *instance->memos[i];
    SavedMemoImage& saved = image.memos[i];
    saved.blob = memo.IsBlob();
    if (!saved.blob) {
      saved.bytes = memo.buffer;
    } else {
      // Stays false when blobs were not asked for or the read failed, which makes PutImage leave
      // that blob as it is instead of emptying it.
      saved.saved = withBlobs && ReadBlob(file, MemoNumber(i), &saved.bytes);
    }
  }
  return image;
}

void PutImage(FileDeclaration& file, const std::vector<uint8_t>& record,
              const std::vector<SavedMemoImage>& memos) {
  if (file.recordBuffer != nullptr) {
    // Copies the shorter of the two lengths: 40 saved bytes into a 32-byte record write 32, while
    // 20 saved bytes leave the last 12 unchanged.
    std::copy_n(record.begin(), std::min<size_t>(record.size(), file.recordLength),
                file.recordBuffer);
  }
  for (size_t i = 0; i < memos.size(); ++i) {
    // Looked up again on each pass, because WriteBlob runs file operations and the instance may
    // not be the same afterwards.
    DriverInstance* instance = file.driverInstance;
    if (instance == nullptr || i >= instance->memos.size()) return;
    DriverMemoEntry& memo = *instance->memos[i];
    const SavedMemoImage& saved = memos[i];
    if (!saved.saved || saved.blob != memo.IsBlob()) continue;
    if (saved.blob) {
      WriteBlob(file, MemoNumber(i), saved.bytes);
    } else {
      std::copy_n(saved.bytes.begin(), std::min(saved.bytes.size(), memo.buffer.size()),
                  memo.buffer.begin());
    }
  }
}

// --- Restoring ----------------------------------------------------------------

int32_t ResetTo(FileDeclaration& file, KeyDeclaration* key, const std::string& position) {
  // A null key means the sequence ran in file order, so the file itself is reset.
  return key != nullptr ? ResetKey(*key, position) : ResetFile(file, position);
}

// Restoring an open file, part two: the current record of the saved state.
int32_t RestoreCurrentRecord(FileDeclaration& file, const SavedFileState& state,
                             bool* sequenceDone) {
  const uint32_t saved = state.stateWord;
  if (state.lastRecordOperation == 0) {
    GetFilePointer(file, 0);  // leaves the file without a current record
    return kNoError;
  }
  // Both come before the re-read, so that it is made with the watch and hold the saved record had.
  if (saved & kStateWatched) Watch(file);
  if (saved & kStateHeld) Hold(file);
  if (!IsSequenceRead(state.lastRecordOperation)) return RegetFile(file, state.currentPosition);
  *sequenceDone = true;
  // Resetting to the saved position and reading once in the same direction should land on the
  // saved record; a SKIP is repeated as Next.
  ResetTo(file, state.sequenceKey, state.readPosition);
  const int32_t read = state.lastRecordOperation == kOpPREVIOUS ? Previous(file) : Next(file);
  DriverInstance* instance = file.driverInstance;
  if (read != kNoError || instance == nullptr || instance->driver == nullptr) {
    return kRecordNotFound;
  }
  // If the saved record is gone, the read succeeds on a neighbour instead. Comparing positions in
  // the same key's terms detects this and answers 35.
  const std::string position =
      instance->driver->RecordPosition(*instance, file, instance->KeyEntry(state.sequenceKey));
  return position == state.readPosition ? kNoError : kRecordNotFound;
}

// Restoring an open file, part three: the sequence the saved state was in.
void ReplaySequence(FileDeclaration& file, const SavedFileState& state) {
  KeyDeclaration* key = state.sequenceKey;
  switch (state.lastSequenceOperation) {
    case kOpNEXT: case kOpPREVIOUS: case kOpSKIP:
      // Reached when the current record came from another kind of read, such as one restored by
      // RegetFile. No file operation runs here: the saved position and key are only noted in the
      // instance.
      if (DriverInstance* instance = file.driverInstance) {
        instance->pendingReposition = state.readPosition;
        instance->sequenceKey = instance->KeyEntry(key);
      }
      break;
    case kOpSETfile: SetFile(file); break;
    case kOpSETfilekey:
      if (state.setKey != nullptr) SetFileKey(file, *state.setKey);
      break;
    case kOpSETfileptr: SetFilePointer(file, state.setPointer); break;
    // The key forms do nothing when the state holds no key.
    case kOpSETkey: if (key != nullptr) SetKey(*key); break;
    case kOpSETkeykey: if (key != nullptr) SetKeyKey(*key); break;
    case kOpSETkeyptr: if (key != nullptr) SetKeyPointer(*key, state.setPointer); break;
    case kOpSETkeykeyptr: if (key != nullptr) SetKeyKeyPointer(*key, state.setPointer); break;
    case kOpRESETfile: ResetFile(file, state.resetPosition); break;
    case kOpRESETkey: if (key != nullptr) ResetKey(*key, state.resetPosition); break;
    default: break;
  }
}

// Restoring a file that the saved state had open: streaming, the current
// record (RestoreCurrentRecord), the sequence (ReplaySequence) and the holds
// and watches, in that order.
int32_t ReplayOpenState(FileDeclaration& file, const SavedFileState& state) {
  const uint32_t saved = state.stateWord;
  if (saved & kStateStreaming) Stream(file);
  if (saved & kStateLocked) Lock(file);
  bool sequenceDone = false;
  const int32_t result = RestoreCurrentRecord(file, state, &sequenceDone);
  // A current record restored by a sequence read has already placed the sequence, so replaying it
  // would move it again.
  if (!sequenceDone) ReplaySequence(file, state);
  // The armed watch and hold come last, so no read made by this restore follows them.
  if (saved & kStateWatchArmed) Watch(file);
  if (saved & kStateHoldArmed) HoldSeconds(file, state.holdSeconds);
  return result;
}

}  // namespace

int32_t GetStateHandler(DriverInstance& instance, FileDeclaration& file,
                        OperationArguments& args) {
  auto state = std::make_shared<SavedFileState>();
  // Saved before anything else, since the blob reads in TakeImage are file operations that can
  // change the error state.
  SaveErrorState(&state->errorState);
  state->file = &file;
  state->saveBlobs = args.saveBlobs != 0;
  state->openMode = instance.openMode;
  state->stateWord = instance.stateWord;
  state->lastSequenceOperation = instance.lastSequenceOperation;
  state->lastSequenceResult = instance.lastSequenceResult;
  // Stores the key's declaration, not the instance's entry, because the state must outlive a
  // CLOSE; ReplaySequence finds the entry again through KeyEntry.
  state->sequenceKey = instance.sequenceKey ? instance.sequenceKey->declaration : nullptr;
  state->holdSeconds = instance.holdSeconds;
  state->setKey = instance.setKey ? instance.setKey->declaration : nullptr;
  state->setPointer = instance.setPointer;
  state->lastRecordOperation = instance.lastRecordOperation;
  state->resetPosition = instance.lastResetPosition;
  Driver* driver = instance.driver;
  // After NEXT or PREVIOUS the instance already holds the position read; after SKIP the driver is
  // asked for it, in terms of the sequence's key.
  if (instance.lastSequenceOperation == kOpNEXT || instance.lastSequenceOperation == kOpPREVIOUS) {
    state->readPosition = instance.lastReadPosition;
  } else if (instance.lastSequenceOperation == kOpSKIP && driver != nullptr) {
    state->readPosition = driver->RecordPosition(instance, file, instance.sequenceKey);
  }
  if (instance.lastRecordOperation != 0 && !IsSequenceRead(instance.lastRecordOperation) &&
      driver != nullptr) {
    // Asked for without a key, since RestoreCurrentRecord hands this position to RegetFile, which
    // works on the file.
    state->currentPosition = driver->RecordPosition(instance, file, nullptr);
  }
  BufferImage image = TakeImage(file, state->saveBlobs);
  state->record = std::move(image.record);
  state->memos = std::move(image.memos);
  RestoreErrorState(state->errorState);  // the blob reads leave no trace
  args.value = StateTable::Instance().Add(std::move(state));
  return kNoError;
}

int32_t RestoreStateHandler(FileDeclaration& file, OperationArguments& args) {
  const std::shared_ptr<SavedFileState> state = StateTable::Instance().Find(args.stateHandle);
  if (state == nullptr) return kInvalidNumberOfParameters;
  if (state->file != &file) return kInvalidRecordDeclaration;
  DriverInstance* instance = file.driverInstance;
  if (instance == nullptr) return kFileNotOpen;
  // The nested operations below can change these flags, so the value at entry is kept and put back
  // at the end.
  const uint32_t afterFlags = instance->afterFlags;
  const bool restoreBuffer = args.restoreBuffer != 0;
  BufferImage snapshot;
  // Taken before the file is opened, closed or re-read, with blobs included, so the caller's
  // present contents can be returned afterwards.
  if (!restoreBuffer) snapshot = TakeImage(file, true);

  int32_t result = kNoError;
  const bool wasOpen = instance->IsOpen();
  if ((state->stateWord & kStateOpen) == 0) {
    if (wasOpen) Close(file);
  } else {
    // The saved mode is used only when the file is closed now; a file already open stays in its
    // present mode.
    if (!wasOpen) Open(file, state->openMode);
    result = ReplayOpenState(file, *state);
  }

  if (restoreBuffer) {
    PutImage(file, state->record, state->memos);
  } else {
    PutImage(file, snapshot.record, snapshot.memos);
  }
  // Comes after the last nested operation, which could otherwise overwrite it. A failed re-read is
  // still reported through result.
  RestoreErrorState(state->errorState);
  // The instance is fetched again because Close and Open ran since the pointer was taken.
  if (DriverInstance* now = file.driverInstance) now->afterFlags = afterFlags;
  return result;
}

// Removing a handle that is not in the table does nothing, so freeing one twice also answers 0.
int32_t FreeStateHandler(OperationArguments& args) {
  StateTable::Instance().Remove(args.stateHandle);
  return kNoError;
}

size_t SavedStateCount() { return StateTable::Instance().Count(); }

}  // namespace kv::filesvc
