#include "filesvc/errors/error_state.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "filesvc/errors/error_codes.h"
#include "platform/fatal_hook.h"
#include "platform/os_error.h"

namespace kv::filesvc {

namespace {

constexpr const char* kRuntimeErrorTitle = "Runtime error";
constexpr int kRuntimeErrorExitCode = 2;
constexpr size_t kScratchWidth = 256;

// One thread's error state: the saved part (osError .. fileErrorCode), the
// stack of pushed copies, newest first, and the buffer in which ErrorMessage
// builds its message. Each node owns the rest of the stack below it.
struct ErrorState {
  ErrorState() { scratch[0] = '\0'; }
  ErrorState(const ErrorState&) = delete;
  ErrorState& operator=(const ErrorState&) = delete;
  // Unlinks the stack node by node, so that a deep stack is released without
  // deep recursion.
  ~ErrorState() {
    std::unique_ptr<ErrorState> next = std::move(pushed);
    while (next) next = std::move(next->pushed);
  }

  // The saved part for a change: from then on it is no longer known to be
  // the empty state.
  SavedErrorState& Changing() {
    saved_empty = false;
    return saved;
  }

  SavedErrorState saved;
  // Whether `saved` is known to be the empty state, so that clearing it (at
  // every operation) writes nothing.
  bool saved_empty = true;
  std::unique_ptr<ErrorState> pushed;
  char scratch[kScratchWidth];
};

// --- Fixed-width texts ------------------------------------------------------

std::string_view SkipLeadingBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// Stores at most `limit` characters of `text` and blank-pads the field.
template <size_t N>
void StorePadded(char (&field)[N], std::string_view text, size_t limit) {
  const size_t length = std::min({text.size(), limit, N});
  if (length > 0) std::memcpy(field, text.data(), length);
  std::memset(field + length, ' ', N - length);
}

template <size_t N>
std::string_view Unpadded(const char (&field)[N]) {
  size_t length = N;
  while (length > 0 && field[length - 1] == ' ') --length;
  return std::string_view(field, length);
}

// --- Fatal endings ----------------------------------------------------------

[[noreturn]] void EndWithRuntimeError(int32_t code, const char* text) {
  if (platform::RuntimeErrorHandler handler =
          platform::CurrentRuntimeErrorHandler()) {
    handler(code, text);
  } else {
    platform::ShowFatalMessage(kRuntimeErrorTitle, text);
  }
  platform::EndProgram(kRuntimeErrorExitCode);
}

thread_local ErrorState* t_state = nullptr;

// The out-of-memory fault: the fatal error 8, reported without allocating and
// without message overrides. It is posted into the thread's state when that
// state exists.
[[noreturn]] void OutOfMemoryFault() {
  const std::string_view builtin =
      BuiltinErrorText(kInsufficientMemory).value_or("Insufficient Memory");
  char text[kErrorTextWidth];
  const size_t length = std::min(builtin.size(), sizeof(text) - 1);
  std::memcpy(text, builtin.data(), length);
  text[length] = '\0';
  if (t_state != nullptr) {
    SavedErrorState& saved = t_state->Changing();
    saved.osError = platform::GetLastOsError();
    saved.code = kInsufficientMemory;
    saved.errorFile = nullptr;
    StorePadded(saved.text, builtin, kMaxErrorTextLength);
  }
  EndWithRuntimeError(kInsufficientMemory, text);
}

// Runs `body`; running out of memory inside it is the out-of-memory fault.
template <typename Body>
auto OrOutOfMemory(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    OutOfMemoryFault();
  }
}

// --- The thread's state -----------------------------------------------------

// The state lives behind a trivially destructible thread_local pointer and is
// released by a POSIX thread-specific-data destructor. Those run after the
// thread's C++ thread_local destructors, so per-thread objects released at
// thread end may still post errors; a state created during that phase is
// released in the destructor's next round.
void ReleaseState(void* state) {
  delete static_cast<ErrorState*>(state);
  t_state = nullptr;
}

pthread_key_t StateKey() {
  static const pthread_key_t key = [] {
    pthread_key_t created;
    if (pthread_key_create(&created, &ReleaseState) != 0) OutOfMemoryFault();
    return created;
  }();
  return key;
}

ErrorState& State() {
  if (t_state == nullptr) {
    const pthread_key_t key = StateKey();
    auto* state = new (std::nothrow) ErrorState;
    if (state == nullptr) OutOfMemoryFault();
    if (pthread_setspecific(key, state) != 0) {
      delete state;
      OutOfMemoryFault();
    }
    t_state = state;
  }
  return *t_state;
}

// Keeps the operating system's last-error value unchanged across an operation.
class OsErrorKeeper {
 public:
  OsErrorKeeper() : value_(platform::GetLastOsError()) {}
  ~OsErrorKeeper() { platform::SetLastOsError(value_); }
  OsErrorKeeper(const OsErrorKeeper&) = delete;
  OsErrorKeeper& operator=(const OsErrorKeeper&) = delete;

  uint32_t value() const { return value_; }

 private:
  const uint32_t value_;
};

}  // namespace

SavedErrorState::SavedErrorState() {
  std::memset(text, ' ', sizeof(text));
  std::memset(fileErrorText, ' ', sizeof(fileErrorText));
  std::memset(fileErrorCode, ' ', sizeof(fileErrorCode));
}

void SetError(int32_t code) {
  OrOutOfMemory([code] {
    OsErrorKeeper keeper;
    ErrorState& state = State();
    const uint32_t os_error = keeper.value();
    const int32_t posted =
        code != 0 ? code
                  : static_cast<int32_t>(static_cast<uint32_t>(kOsErrorBase) +
                                         os_error);
    const std::string message = MessageForCode(posted);
    SavedErrorState& saved = state.Changing();
    saved.osError = os_error;
    saved.code = posted;
    saved.errorFile = nullptr;
    StorePadded(saved.text, SkipLeadingBlanks(message), kMaxErrorTextLength);
  });
}

void SetFileError(std::optional<std::string_view> code_text,
                  std::optional<std::string_view> message) {
  OrOutOfMemory([&] {
    OsErrorKeeper keeper;
    SavedErrorState& saved = State().Changing();
    StorePadded(saved.fileErrorCode,
                code_text ? SkipLeadingBlanks(*code_text) : std::string_view(),
                kFileErrorCodeWidth);
    if (message) {
      StorePadded(saved.fileErrorText, SkipLeadingBlanks(*message),
                  kMaxErrorTextLength);
      return;
    }
    // The code text is kept whole; the text of 90 gives way if needed.
    const std::string_view stored_code = Unpadded(saved.fileErrorCode);
    constexpr std::string_view kSeparator = " : ";
    std::string composed = MessageForCode(kFileSystemError);
    composed.resize(std::min(composed.size(), kMaxErrorTextLength -
                                                  kSeparator.size() -
                                                  stored_code.size()));
    composed += kSeparator;
    composed += stored_code;
    StorePadded(saved.fileErrorText, composed, kMaxErrorTextLength);
  });
}

void SetErrorFile(FileDeclaration* file) {
  OsErrorKeeper keeper;
  State().Changing().errorFile = file;
}

void ClearError() {
  OsErrorKeeper keeper;
  ErrorState& state = State();
  if (state.saved_empty) return;
  state.saved = SavedErrorState();
  state.saved_empty = true;
}

int32_t ErrorCode() {
  OsErrorKeeper keeper;
  return State().saved.code;
}

std::string ErrorText() {
  return OrOutOfMemory([] {
    OsErrorKeeper keeper;
    return std::string(Unpadded(State().saved.text));
  });
}

size_t ErrorText(char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  OsErrorKeeper keeper;
  const SavedErrorState& saved = State().saved;
  const size_t length = std::min(sizeof(saved.text), capacity - 1);
  std::memcpy(buffer, saved.text, length);
  buffer[length] = '\0';
  return length;
}

std::string FileErrorCode() {
  return OrOutOfMemory([] {
    OsErrorKeeper keeper;
    return std::string(Unpadded(State().saved.fileErrorCode));
  });
}

std::string FileErrorText() {
  return OrOutOfMemory([] {
    OsErrorKeeper keeper;
    return std::string(Unpadded(State().saved.fileErrorText));
  });
}

FileDeclaration* ErrorFile() {
  OsErrorKeeper keeper;
  return State().saved.errorFile;
}

void PushErrors() {
  OsErrorKeeper keeper;
  ErrorState& state = State();
  state.Changing().osError = keeper.value();
  auto* node = new (std::nothrow) ErrorState;
  if (node == nullptr) OutOfMemoryFault();
  node->saved = state.saved;
  std::memcpy(node->scratch, state.scratch, sizeof(node->scratch));
  node->pushed = std::move(state.pushed);
  state.pushed.reset(node);
}

void PopErrors() {
  ErrorState& state = State();
  if (state.pushed) {
    const std::unique_ptr<ErrorState> node = std::move(state.pushed);
    state.Changing() = node->saved;
    std::memcpy(state.scratch, node->scratch, sizeof(state.scratch));
    state.pushed = std::move(node->pushed);
  }
  platform::SetLastOsError(state.saved.osError);
}

void AppendToError(std::string_view text) {
  OsErrorKeeper keeper;
  char* field = State().Changing().text;
  const size_t end = Unpadded(State().saved.text).size();
  size_t position = end == 0 ? 0 : end + 1;  // one blank after the last word
  for (const char c : text) {
    if (position >= kMaxErrorTextLength) break;
    field[position++] = c;
  }
}

std::string ErrorMessage(int32_t code) {
  return OrOutOfMemory([code] {
    OsErrorKeeper keeper;
    ErrorState& state = State();
    const std::string message = MessageForCode(code);
    const size_t length = std::min(message.size(), sizeof(state.scratch) - 1);
    std::memcpy(state.scratch, message.data(), length);
    state.scratch[length] = '\0';
    return std::string(state.scratch, length);
  });
}

void SaveErrorState(SavedErrorState* destination) {
  if (destination == nullptr) return;
  OsErrorKeeper keeper;
  *destination = State().saved;
}

void RestoreErrorState(const SavedErrorState& saved) {
  OsErrorKeeper keeper;
  State().Changing() = saved;
}

void RuntimeError(int32_t code, std::optional<std::string_view> message) {
  const std::string text = OrOutOfMemory([&] {
    std::string shown;
    if (code != 0) {
      SetError(code);
      shown = ErrorText();
      if (message && !message->empty()) {
        shown += " : ";
        shown += *message;
      }
    } else if (message) {
      shown = std::string(*message);
    }
    return shown;
  });
  EndWithRuntimeError(code, text.c_str());
}

}  // namespace kv::filesvc
