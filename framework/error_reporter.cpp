/*
 * Turns a raised error identifier into a logged, recorded and displayed message. Raise copies the
 * runtime's error state into the calling thread's status, then Dispatch loads the newest table
 * entry there and picks a handler by level. The handlers that speak expand the text and hand it to
 * Announce, which writes log and history under the lock and shows a box or the history window
 * after releasing it. One recursive mutex guards the shared table, history, names, log and
 * settings. Init has to run first for runtime errors to be captured, as it supplies the status
 * source.
 */
#include "framework/error_reporter.h"

#include <cstdlib>

#include "filesvc/errors/error_state.h"
#include "framework/default_error_table.h"
#include "framework/error_history_view.h"
#include "framework/message_box_dialog.h"
#include "framework/message_presentation.h"
#include "framework/packed_error_table.h"
#include "framework/text_expansion.h"
#include "platform/clock.h"
#include "platform/pictures.h"
#include "platform/thread_start.h"
#include "platform/window_system.h"

namespace kv::framework {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The leading number of a text, as the runtime converts a text to a number:
// blanks, an optional sign, digits; 0 when there are none.
int32_t LeadingNumber(std::string_view text) {
  size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return 0;
  bool negative = false;
  // Tests the sign and steps past it in one expression: for " -12" negative becomes true and at is
  // left on the 1.
  if (text[at] == '-' || text[at] == '+') negative = text[at++] == '-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    // Checking after each digit keeps the next multiplication far from 64-bit overflow. A value
    // above 2147483647 answers 0 instead of a cut number, and since the sign is applied later,
    // "-2147483648" answers 0 too.
    if (value > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

// "D17@T8 --> text" for now.
std::string LogLine(std::string_view text) {
  // One clock reading feeds both pictures, so the date and the time cannot fall on different sides
  // of midnight.
  const platform::LocalDateTime now = platform::Now();
  std::string line = platform::FormatPicture("D17", now).value_or("");
  line += "@";
  line += platform::FormatPicture("T8", now).value_or("");
  line += " --> ";
  line += text;
  return line;
}

}  // namespace

ErrorReporter::ErrorReporter() = default;

ErrorReporter::~ErrorReporter() {
  Lock lock(critsect_);
  // error_log_ may point at the log that std_error_log_ owns, so the borrowed pointer is dropped
  // before the owner destroys it.
  error_log_ = nullptr;
  std_error_log_.reset();
}

void ErrorReporter::Init(ErrorStatusSource status, filesvc::DriverEntry log_driver) {
  Lock lock(critsect_);
  status_ = status;
  // The status source is replaced on each call, but this block runs only until the standard log
  // exists, so a repeated Init keeps the settings and the attached log.
  if (std_error_log_ == nullptr) {
    std_error_log_ = std::make_unique<StandardErrorLog>(log_driver);
    default_category_ = InternedString(kDefaultCategory);
    history_threshold_ = 0;
    history_view_level_ = 3;
    history_reset_on_view_ = false;
    AttachLog(std_error_log_.get());
  }
}

void ErrorReporter::AttachLog(ErrorLog* log) {
  Lock lock(critsect_);
  error_log_ = log;
  // The flag is set whichever log is passed, nullptr included. Later calls only swap the pointer,
  // so changing the log cannot add the default entries a second time.
  if (!tables_ready_) {
    tables_ready_ = true;
    AddTable(DefaultErrorTable());
  }
}

// --- Table ------------------------------------------------------------------

void ErrorReporter::AddEntry(uint16_t id, uint8_t level, std::string_view title,
                             std::string_view message, InternedString category) {
  Lock lock(critsect_);
  // The braces put the message before the title, the reverse of the parameters. Both are string
  // views, so swapping them would still compile.
  errors_.Add({id, message, title, level, category});
}

void ErrorReporter::AddTable(std::span<const uint8_t> table) {
  Lock lock(critsect_);
  // The whole table goes in under one lock, so another thread finds either none or all of its
  // entries.
  for (const ErrorEntry& entry : DecodePackedErrorTable(table)) errors_.Add(entry);
}

void ErrorReporter::RemoveEntry(uint16_t id) {
  Lock lock(critsect_);
  // Only the newest entry goes, so an older one it covered becomes visible again: adding a 15 over
  // the default 15 and removing it brings the default back.
  errors_.RemoveNewest(id);
}

uint8_t ErrorReporter::FindEntry(uint16_t id, ErrorEntry* destination) const {
  Lock lock(critsect_);
  const ErrorEntry* entry = errors_.FindNewest(id);
  // The destination is left untouched on 5, and a null destination turns the call into a plain
  // existence test.
  if (entry == nullptr) return 5;
  if (destination != nullptr) *destination = *entry;
  return 0;
}

void ErrorReporter::SetEntryCategory(int16_t id, InternedString category) {
  Lock lock(critsect_);
  if (id == -1) {
    default_category_ = category;
    return;
  }
  // The cast maps a negative id to its unsigned twin, so -2 reaches entry 65534. An id without an
  // entry is ignored.
  if (ErrorEntry* entry = errors_.FindNewest(static_cast<uint16_t>(id))) entry->category = category;
}

InternedString ErrorReporter::EntryCategory(int16_t id) const {
  Lock lock(critsect_);
  if (id == -1) return default_category_;
  const ErrorEntry* entry = errors_.FindNewest(static_cast<uint16_t>(id));
  // An entry with an empty category follows the default as it stands at the time of the call, so
  // changing the default later also changes the answer for such entries.
  if (entry != nullptr && !entry->category.empty()) return entry->category;
  return default_category_;
}

size_t ErrorReporter::EntryCount() const {
  Lock lock(critsect_);
  return errors_.size();
}

// --- Status -----------------------------------------------------------------

ErrorStatus& ErrorReporter::Status() {
  ErrorStatusSource source;
  {
    Lock lock(critsect_);
    source = status_;
  }
  // The source is called after the lock is released. Before Init there is none, and
  // ThreadErrorStatus supplies the status.
  return source != nullptr ? source() : ThreadErrorStatus();
}

void ErrorReporter::PutFileName(std::string_view text) {
  Status().V.fileName = CutText(WithoutTrailingBlanks(text));
}

void ErrorReporter::PutKeyName(std::string_view text) {
  Status().V.keyName = CutText(WithoutTrailingBlanks(text));
}

void ErrorReporter::PutMessageText(std::string_view text) {
  // Trailing blanks are kept here, unlike in the two names above; RaiseWithText trims its text
  // before calling.
  Status().V.messageText = CutText(text);
}

void ErrorReporter::CaptureRuntimeError() {
  ErrorStatusSource source;
  {
    Lock lock(critsect_);
    source = status_;
  }
  // Read directly instead of through Status, whose fallback would hide that no source was set.
  if (source == nullptr) return;
  ErrorStatus::Group& v = source().V;
  v.saveErrorCode = filesvc::ErrorCode();
  v.saveError = CutText(WithoutTrailingBlanks(filesvc::ErrorText()));
  v.saveFileErrorCode = CutText(WithoutTrailingBlanks(filesvc::FileErrorCode()));
  v.saveFileError = CutText(WithoutTrailingBlanks(filesvc::FileErrorText()));
}

int32_t ErrorReporter::LastErrorCode(int32_t which) {
  const ErrorStatus::Group& v = Status().V;
  if (which == 0) return v.saveErrorCode;
  if (which == 1) return LeadingNumber(v.saveFileErrorCode);
  return 0;
}

std::string ErrorReporter::LastErrorText(int32_t which) {
  const ErrorStatus::Group& v = Status().V;
  if (which == 0) return v.saveError;
  if (which == 1) return v.saveFileError;
  return std::string();
}

int32_t ErrorReporter::CurrentId() { return Status().V.errorBuffer.id; }
std::string ErrorReporter::CurrentTitle() { return Status().V.errorBuffer.title; }
uint8_t ErrorReporter::CurrentLevel() { return Status().V.errorBuffer.fatality; }

void ErrorReporter::LoadEntry(uint16_t id) {
  ErrorStatus::Group& v = Status().V;
  // Must be saved before the buffer is replaced. Loading the same identifier twice makes the entry
  // its own predecessor.
  v.prevErrorId = v.errorBuffer.id;
  // Starting from a fresh buffer means an unknown identifier clears the previous entry's title,
  // text and level instead of leaving them to be shown again.
  ErrorBuffer loaded;
  {
    Lock lock(critsect_);
    // The fields are copied while the lock is held, because the pointer leads into a table that
    // other threads may change.
    if (const ErrorEntry* entry = errors_.FindNewest(id)) {
      loaded.id = entry->id;
      loaded.message = std::string(entry->message);
      loaded.title = std::string(entry->title);
      loaded.fatality = entry->fatality;
      loaded.category = entry->category;
    }
  }
  v.errorBuffer = std::move(loaded);
}

std::string ErrorReporter::ExpandText() {
  const ErrorStatus& status = Status();
  const int32_t previous_id = status.V.prevErrorId;
  // The callback returns the stored message of the previous entry, not its expanded form, and
  // copies it under the lock.
  return ExpandMessage(status, CurrentProcedure(), [this, previous_id] {
    Lock lock(critsect_);
    const ErrorEntry* entry = errors_.FindNewest(static_cast<uint16_t>(previous_id));
    return entry != nullptr ? std::string(entry->message) : std::string();
  });
}

// --- Raising ----------------------------------------------------------------

uint8_t ErrorReporter::Dispatch(uint16_t id) {
  LoadEntry(id);
  const uint8_t level = CurrentLevel();
  switch (level) {
    case kLevelBenign:
      return OnBenign();
    case kLevelUser:
    case kLevelCancel:
      return OnUser();
    case kLevelProgram:
      OnProgram();
      return level;
    case kLevelFatal:
      OnFatal();
      return level;
    case kLevelNotify:
      OnNotify();
      return kLevelNotify;
    default:
      // A level without a case above ends in OnFatal by default, so an entry with level 9 halts
      // the program.
      OnOther();
      return level;
  }
}

uint8_t ErrorReporter::Raise(uint16_t id) {
  // Captured before the lookup and any log writing, so the message describes the error as it stood
  // when raised.
  CaptureRuntimeError();
  return Dispatch(id);
}

uint8_t ErrorReporter::RaiseWithText(uint16_t id, std::string_view text) {
  // Stored before Raise, since the handlers expand the message from the status.
  PutMessageText(WithoutTrailingBlanks(text));
  return Raise(id);
}

uint32_t ErrorReporter::AskById(uint16_t id, uint32_t buttons, uint32_t default_button) {
  // Tested before LoadEntry, so a silent call leaves the current and previous entries as they
  // were.
  if (Silent()) return default_button;
  LoadEntry(id);
  const std::string text = ExpandText();
  return ShowBox(kLevelBenign, text, CurrentTitle(), ExclamationIcon(), buttons, default_button,
                 MsgStyle());
}

// --- Presentation -----------------------------------------------------------

uint32_t ErrorReporter::Announce(std::string_view text, std::string_view caption,
                                 std::string_view icon, uint32_t buttons,
                                 uint32_t default_button, int32_t style) {
  uint32_t result = default_button;
  const ErrorBuffer& buffer = Status().V.errorBuffer;
  bool silent;
  int32_t threshold;
  int32_t view_level;
  bool reset_on_view;
  {
    // Holding the lock across Open, Append and Close keeps lines of different threads apart. The
    // settings are copied out here so that the window part below can run unlocked on one
    // consistent set.
    Lock lock(critsect_);
    if (log_errors_ && error_log_ != nullptr) {
      error_log_->Open(false);
      error_log_->Append(LogLine(text));
      error_log_->Close(false);
    }
    threshold = history_threshold_;
    if (threshold != 0) {
      // Trimming comes before the append, so the record being added now is not among those it can
      // drop.
      history_.Trim(threshold);
      history_record_.txt = std::string(text.substr(0, kHistoryTextWidth));
      history_record_.id = static_cast<int16_t>(buffer.id);
      history_record_.category = EntryCategory(static_cast<int16_t>(buffer.id));
      // AppendHistory takes no argument: it reads history_record_, which must be completely filled
      // before the call and stay under the same lock until it returns.
      AppendHistory();
    }
    silent = silent_;
    view_level = history_view_level_;
    reset_on_view = history_reset_on_view_;
  }
  // Silence is tested only now, after the message has been logged and recorded.
  if (silent) return result;
  if (threshold != 0) {
    // With the history on, the window opens only for a level equal to the view level. At view
    // level 3 a Notify message (5) is recorded but not shown, and the default button is returned.
    if (static_cast<int32_t>(buffer.fatality) == view_level) {
      result = ShowHistoryWindow(caption, IconNumber(icon), buttons, default_button);
      if (reset_on_view) ClearHistory();
    }
  } else {
    result = ShowBox(buffer.fatality, text, caption, icon, buttons, default_button, style);
  }
  return result;
}

uint32_t ErrorReporter::ShowBox(uint8_t, std::string_view text, std::string_view caption,
                                std::string_view icon, uint32_t buttons,
                                uint32_t default_button, int32_t style) {
  return ShowMessageBox(text, caption, icon, buttons, default_button, style);
}

uint8_t ErrorReporter::OnBenign() { return kLevelBenign; }

void ErrorReporter::OnNotify() {
  const std::string text = ExpandText();
  Announce(text, CurrentTitle(), InformationIcon(), kButtonsOk, kButtonsOk, MsgStyle());
}

uint8_t ErrorReporter::OnUser() {
  const std::string text = ExpandText();
  const uint32_t answer =
      Announce(text, CurrentTitle(), ExclamationIcon(), kButtonsYesNo, 2, MsgStyle());
  // 2 is the Yes bit and also the default passed above, so a message that is not shown counts as
  // Yes and answers 0.
  return answer == 2 ? 0 : kLevelCancel;
}

void ErrorReporter::OnFatal() {
  const std::string text = ExpandText() + kPressOkToEnd;
  const std::string title = CurrentTitle();
  Announce(text, title, InformationIcon(), kButtonsOk, kButtonsOk, MsgStyle());
  // Runs whatever Announce did, so silent mode suppresses the box but not the end of the program.
  HaltProgram(kFatalExitCode, title);
}

// Each step is a virtual call, so overriding OnFatal alone also changes what Program and unknown
// levels do.
void ErrorReporter::OnProgram() { OnFatal(); }
void ErrorReporter::OnOther() { OnProgram(); }

// --- History ----------------------------------------------------------------

void ErrorReporter::AppendHistory() {
  Lock lock(critsect_);
  history_.Append(history_record_);
}

void ErrorReporter::ClearHistory() {
  Lock lock(critsect_);
  history_.Clear();
}

std::vector<HistoryRecord> ErrorReporter::HistorySnapshot() const {
  Lock lock(critsect_);
  return history_.Snapshot();
}

uint32_t ErrorReporter::ShowHistory() {
  return ShowHistoryWindow(kHistoryCaption, 0, kButtonsOkHelp, kButtonsOk);
}

uint32_t ErrorReporter::ShowHistoryWindow(std::string_view caption, int32_t icon,
                                          uint32_t buttons, uint32_t default_button) {
  platform::WindowSystem* const ws = platform::ActiveWindowSystem();
  if (ws == nullptr) return default_button;
  MessageBoxDialog dialog(*ws, *this, caption, icon, buttons, default_button);
  // The view holds a reference to this copy, so it must live until Run returns. Working from a
  // copy also lets other threads add records without waiting for the window.
  const std::vector<HistoryRecord> snapshot = HistorySnapshot();
  ErrorHistoryView view(*this, snapshot, *ws);
  dialog.HISTORYHANDLER = &view;
  dialog.Run();
  return static_cast<uint32_t>(dialog.MSGRVAL);
}

// --- Procedure names --------------------------------------------------------

void ErrorReporter::EnterProcedure(std::string_view name) {
  const int32_t thread = platform::CurrentThreadNumber();
  Lock lock(critsect_);
  // Names are kept per thread number in one shared object, so LeaveProcedure must run on the
  // thread that entered.
  procnames_.Enter(thread, name);
}

void ErrorReporter::LeaveProcedure() {
  const int32_t thread = platform::CurrentThreadNumber();
  Lock lock(critsect_);
  procnames_.Leave(thread);
}

std::string ErrorReporter::CurrentProcedure() const {
  const int32_t thread = platform::CurrentThreadNumber();
  Lock lock(critsect_);
  return procnames_.Current(thread).str();
}

// --- Settings ---------------------------------------------------------------

void ErrorReporter::SetSilent(bool on) { Lock lock(critsect_); silent_ = on; }
bool ErrorReporter::Silent() const { Lock lock(critsect_); return silent_; }
void ErrorReporter::SetLogErrors(bool on) { Lock lock(critsect_); log_errors_ = on; }
bool ErrorReporter::LogErrors() const { Lock lock(critsect_); return log_errors_; }
void ErrorReporter::SetHistoryThreshold(int32_t threshold) {
  Lock lock(critsect_);
  // 0 switches the history off and lets Announce show boxes; a non-zero value, -1 included,
  // switches it on.
  history_threshold_ = threshold;
}
int32_t ErrorReporter::HistoryThreshold() const { Lock lock(critsect_); return history_threshold_; }
void ErrorReporter::SetHistoryViewLevel(int32_t level) {
  Lock lock(critsect_);
  history_view_level_ = level;
}
int32_t ErrorReporter::HistoryViewLevel() const { Lock lock(critsect_); return history_view_level_; }
void ErrorReporter::SetHistoryResetOnView(bool on) {
  Lock lock(critsect_);
  history_reset_on_view_ = on;
}
bool ErrorReporter::HistoryResetOnView() const {
  Lock lock(critsect_);
  return history_reset_on_view_;
}
void ErrorReporter::SetMsgStyle(int16_t style) { Lock lock(critsect_); msg_style_ = style; }
int16_t ErrorReporter::MsgStyle() const { Lock lock(critsect_); return msg_style_; }

ErrorLog* ErrorReporter::Log() const { Lock lock(critsect_); return error_log_; }
StandardErrorLog* ErrorReporter::StdErrorLog() const {
  Lock lock(critsect_);
  return std_error_log_.get();
}

}  // namespace kv::framework
