// vmx build: the driver's key builds, with progress on a terminal.
#include "tools/vmx/vmx_build.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/driver/framework_properties.h"
#include "platform/build_events.h"
#include "tools/vmx/runtime_declaration.h"
#include "tools/vmx/vmx_output.h"
#include "tools/vmx/vmx_table.h"

namespace kv::vmx {
namespace {

// The mode for the Open in RunBuild: the build rewrites keys, so others are kept out while it
// runs.
constexpr int32_t kReadWriteDenyAll = 0x12;
constexpr int kBarWidth = 40;
// The stepped build's reporting granularity: the most frequent reports.
constexpr char kReportsPerBuild[] = "100";

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 can be.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Draws "[#####.....]  42%" on a terminal while the build reports progress;
// restores the previous event hook when it goes.
class ProgressBar {
 public:
  // Without a terminal the bar leaves the event hook alone and draws nothing. With one, the hook
  // holds a pointer to this object, so the bar must stay in place until its destructor puts the
  // previous hook back.
  explicit ProgressBar(bool terminal) : terminal_(terminal) {
    if (!terminal_) return;
    previous_ = platform::SetBuildEventSender([this](platform::BuildEvent event, int32_t value) {
      // The clamp keeps Draw's two string lengths between 0 and 40; a negative one would turn into
      // a huge size.
      if (event == platform::BuildEvent::kProgress) Draw(std::clamp(value, 0, 100));
      return false;
    });
    Draw(0);
  }
  ~ProgressBar() {
    if (!terminal_) return;
    platform::SetBuildEventSender(previous_);
    if (!done_) std::fputc('\n', stderr);  // the error line goes below the bar
  }
  // For success only: it fills the bar whatever the last report said and ends the line, and done_
  // keeps the destructor from ending it again.
  void Done() {
    if (!terminal_) return;
    Draw(100);
    std::fputc('\n', stderr);
    done_ = true;
  }

 private:
  void Draw(int percent) {
    // Integer division rounds down: 42 percent gives 42 * 40 / 100 = 16 marks and 24 dots. The
    // text has the same width each time, so the carriage return lets it cover the one before.
    const int filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, '.').c_str(), percent);
    std::fflush(stderr);
  }

  bool terminal_;
  bool done_ = false;
  platform::BuildEventSender previous_;
};

// A null key means every key of the file. Errors stay in the driver's error state, which the
// callers read with DriverError.
void StartBuild(filesvc::FileDeclaration& file, filesvc::KeyDeclaration* key) {
  if (key != nullptr) {
    filesvc::BuildKey(*key);
  } else {
    filesvc::BuildFile(file);
  }
}

std::optional<VmxError> PlainBuild(filesvc::FileDeclaration& file, filesvc::KeyDeclaration* key) {
  StartBuild(file, key);
  return DriverError();
}

// A build run step by step, which reports its progress: the driver posts its
// step message to vmx instead of a window, and vmx runs the step at once.
std::optional<VmxError> SteppedBuild(filesvc::FileDeclaration& file,
                                     filesvc::KeyDeclaration* key) {
  filesvc::SetProperty(file, std::to_string(filesvc::kPropSteppedBuild), kReportsPerBuild);
  // Returning here is fine without cleanup, as the message poster is not yet replaced.
  if (const auto error = DriverError()) return error;
  bool posted = false;
  platform::BuildMessagePoster previous = platform::SetBuildMessagePoster(
      [&posted](uint32_t message, void*) {
        // Only notes that a step was asked for; the step itself runs below, after StartBuild has
        // returned.
        posted = message == platform::kMessageBuildStep;
        return posted;
      });
  StartBuild(file, key);
  // Read before BuildEvent is called, so that a build that failed to start is reported with its
  // own error and no step is run.
  std::optional<VmxError> failure = DriverError();
  if (!failure && posted) {
    filesvc::BuildEvent(file);
    failure = DriverError();
  }
  // The poster refers to the local variable posted, so it must be replaced before this function
  // returns.
  platform::SetBuildMessagePoster(previous);
  return failure;
}

}  // namespace

int RunBuild(const BuildRequest& request, std::ostream& out, std::ostream& err) {
  const StoredSchema stored = ReadStoredSchema(request.file);
  if (stored.error) return ReportError(*stored.error, err);
  std::string problem;
  auto declaration = RuntimeDeclaration::Make(stored.schema, request.file, false, &problem);
  if (!declaration) return ReportError({47, "DEFINITION", problem, {}, {}}, err);
  filesvc::KeyDeclaration* key = nullptr;
  if (!request.key.empty()) {
    const auto& keys = stored.schema.keys;
    for (size_t i = 0; i < keys.size() && key == nullptr; ++i) {
      // The declaration was made from this same schema, so position i means the same key in both.
      // Case is ignored and the first match ends the loop.
      if (Upper(keys[i].name) == Upper(request.key)) key = &declaration->key(i);
    }
    // An unknown key is refused before the file is opened for writing.
    if (key == nullptr) return ReportUsage("the table has no key \"" + request.key + "\"", err);
  }
  filesvc::FileDeclaration& file = declaration->file();
  filesvc::Open(file, kReadWriteDenyAll);
  if (const auto error = DriverError()) return ReportError(*error, err);
  if (request.full) filesvc::Send(file, "FULLBUILD=on");
  std::optional<VmxError> failure;
  {
    const bool terminal = isatty(STDERR_FILENO) == 1;
    // The bar lives in this block so that it has ended its line and restored the hook before an
    // error is printed below.
    ProgressBar bar(terminal);
    failure = terminal ? SteppedBuild(file, key) : PlainBuild(file, key);
    if (!failure) bar.Done();
  }
  if (failure) {
    // The failure was saved before this call, since closing reports through the same error state.
    filesvc::Close(file);
    return ReportError(*failure, err);
  }
  filesvc::Close(file);
  // A failed close fails the command too, so the success line appears only after the file has
  // closed without error.
  if (const auto error = DriverError()) return ReportError(*error, err);
  out << (key != nullptr ? "built key " + request.key : std::string("built every key")) << '\n';
  return kExitOk;
}

}  // namespace kv::vmx
