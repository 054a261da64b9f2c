// FileCallback: an object that sees every operation on a file before and
// after its driver runs it.
//
// Callbacks are registered per file declaration with SetFileCallback
// (file_callback_table.h); FileOperation calls them in registration order on
// the calling thread. BeforeOperation returning false refuses the operation:
// the driver is not called, error 100 is posted with the texts the callback
// left in the buffers, and the operation's result is 0. AfterOperation
// runs whether or not the driver ran; returning false posts 100 the same way
// (unless this call has already posted one). Both may change the block:
// before, the arguments the driver will get; after, RETURNLONG (and
// RETURNSTR), what the caller will see.
//
// The buffers are shared by the callbacks of one call: `message` holds
// kCallbackMessageSize characters and `code` kCallbackCodeSize, each a
// null-terminated text, empty when the call begins.
//
// Registration itself is announced with kOpInternal100: AfterOperation
// when a callback is added, BeforeOperation when it is about to be removed
// (false keeps it registered).
#pragma once

#include <cstdint>

#include "filesvc/operations/operation_parameters.h"

namespace kv::filesvc {

inline constexpr uint32_t kCallbackMessageSize = 256;
inline constexpr uint32_t kCallbackCodeSize = 81;

class FileCallback {
 public:
  virtual ~FileCallback() = default;

  virtual bool BeforeOperation(int32_t opcode, uint32_t parameterSize,
                               OperationParameters& params, char* message,
                               uint32_t messageSize, char* code, uint32_t codeSize,
                               const uint8_t* descriptor) = 0;
  virtual bool AfterOperation(int32_t opcode, uint32_t parameterSize,
                              OperationParameters& params, char* message,
                              uint32_t messageSize, char* code, uint32_t codeSize,
                              const uint8_t* descriptor) = 0;
};

}  // namespace kv::filesvc
