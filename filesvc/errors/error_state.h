// ErrorState: the calling thread's error state.
//
// File operations and other runtime operations report failure by posting an
// error code here instead of returning it; callers read ErrorCode() right
// after the call. Each thread has its own state, created empty at its first
// use and released, with every pushed copy, when the thread ends. It stays
// usable while the thread's other per-thread data is being released, so that
// a file closed at thread end can still post its error. One thread's errors are
// never visible to another, and no locking is involved.
//
// Texts are fixed-width and blank-padded; every reading operation returns them
// without trailing blanks, so a text never set reads as "".
//
// None of these operations changes the operating system's last-error value
// (platform/os_error.h), except PopErrors, which puts back the value captured
// by the matching PushErrors.
//
// If the state or a pushed copy cannot be allocated, or memory runs out while
// an operation builds a text, the program ends with the runtime's
// out-of-memory fault: code 8, "Insufficient Memory", shown and ended as by
// RuntimeError. There is never a partial push.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::filesvc {

struct FileDeclaration;

// Widths of the fixed text fields.
inline constexpr size_t kErrorTextWidth = 256;
inline constexpr size_t kFileErrorTextWidth = 256;
inline constexpr size_t kFileErrorCodeWidth = 80;

// The unit that SaveErrorState and RestoreErrorState copy: the thread's state
// without its push stack and message buffer. Texts are blank-padded and not
// terminated; a default-constructed value is the empty state.
struct SavedErrorState {
  SavedErrorState();

  uint32_t osError = 0;  // last-error value captured by SetError/PushErrors
  int32_t code = 0;      // 0 means no error
  FileDeclaration* errorFile = nullptr;  // the file the error belongs to
  char text[kErrorTextWidth];            // text for code
  char fileErrorText[kFileErrorTextWidth];  // message posted by a driver
  char fileErrorCode[kFileErrorCodeWidth];  // code text posted by a driver
};

// Posts an error: captures the last-error value, replaces a code of 0 by 300
// plus that value, forgets the error file and stores the message for the code
// (leading blanks removed, at most 255 characters). The file error code and
// message stay as they are.
void SetError(int32_t code);

// Posts the file error fields; code, text and error file stay as they are.
// The code text (leading blanks skipped) keeps at most 80 characters; absent,
// it is cleared. The message (leading blanks skipped) keeps at most 255;
// absent, it becomes "File System Error : " followed by the stored code text.
void SetFileError(std::optional<std::string_view> code_text,
                  std::optional<std::string_view> message);

// Names the file the posted error belongs to (nullptr for none).
void SetErrorFile(FileDeclaration* file);

// Resets the state to no error: code, last-error capture, error file and all
// texts. The push stack stays.
void ClearError();

int32_t ErrorCode();
std::string ErrorText();

// Copies the whole 256-character text field, padding included, up to
// capacity - 1 characters into `buffer` and terminates it. Returns the number
// of characters copied; a null buffer or a zero capacity copies nothing.
size_t ErrorText(char* buffer, size_t capacity);

std::string FileErrorCode();
std::string FileErrorText();
FileDeclaration* ErrorFile();

// Pushes a copy of the whole state (after capturing the last-error value);
// the current state is kept as it is.
void PushErrors();

// Replaces the state by the newest pushed copy, if any, and releases it; then
// sets the operating system's last-error value to the state's captured value.
void PopErrors();

// Extends the error text: one blank after its last non-blank character, then
// `text`, as far as it fits in 255 characters. An empty error text gets
// `text` without the blank.
void AppendToError(std::string_view text);

// The message for a code (see MessageForCode), without posting anything.
std::string ErrorMessage(int32_t code);

// Copies the saved error state out; a null destination is ignored.
void SaveErrorState(SavedErrorState* destination);

// Copies a saved error state back over the current one. The push stack and
// the operating system's last-error value stay as they are.
void RestoreErrorState(const SavedErrorState& saved);

// Fatal runtime error. A non-zero code is posted with SetError; the text shown
// is its error text, followed by " : " and the message when one is given, or
// the message alone for code 0. The host's runtime-error handler receives code
// and text if one is installed; otherwise the text is shown in a modal error
// box titled "Runtime error". The program then ends with exit code 2.
[[noreturn]] void RuntimeError(int32_t code,
                               std::optional<std::string_view> message);

}  // namespace kv::filesvc
