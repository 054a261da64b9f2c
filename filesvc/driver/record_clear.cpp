/*
 * Carries out CLEAR in memory for the record and the plain memos, and through a nested driver
 * operation for blobs. ClearFileBuffers walks the memo entries in order, with MemoFill choosing
 * the fill byte and EmptyBlob issuing the operation.
 */
#include "filesvc/driver/record_clear.h"

#include <algorithm>
#include <span>
#include <string>

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/values/field_values.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"

namespace kv::filesvc {

namespace {

uint8_t MemoFill(const DriverMemoEntry& memo, int32_t how) {
  if (how > 0) return 0xFF;
  if (how < 0) return 0x00;
  return (memo.attributes & kMemoBinary) ? 0x00 : ' ';
}

void EmptyBlob(FileDeclaration& file, size_t index) {
  OperationArguments args;
  // Blob operations count memos from 1, so entry 0 is sent as index 1.
  args.index = static_cast<int32_t>(index + 1);
  args.property = std::to_string(kPropBlobSize);
  args.text = std::to_string(0);
  FileOperation(kOpBLOB_SET_PROP, file, args);
}

}  // namespace

int32_t ClearFileBuffers(DriverInstance& instance, FileDeclaration& file, int32_t how) {
  if (instance.recordBuffer != nullptr) {
    ClearRecord(instance.layout, ClearValueFor(how),
                std::span<uint8_t>(instance.recordBuffer, instance.recordLength));
  }
  for (size_t i = 0; i < instance.memos.size(); ++i) {
    DriverMemoEntry& memo = *instance.memos[i];
    if (memo.IsBlob()) {
      // A blob has no buffer to fill here: with how = 1 or -1, or on a closed file, it is left
      // unchanged.
      if (how == 0 && instance.IsOpen()) {
        // The nested operation is CLEAR's own business: the error state stays.
        SavedErrorState errors;
        SaveErrorState(&errors);
        EmptyBlob(file, i);
        RestoreErrorState(errors);
      }
      continue;
    }
    std::fill(memo.buffer.begin(), memo.buffer.end(), MemoFill(memo, how));
  }
  return kNoError;
}

}  // namespace kv::filesvc
