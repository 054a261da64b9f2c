// ErrorReporter: the program's error reporter, which turns an error
// identifier into a titled, leveled message for the user.
//
// Callers leave the names that belong to a failure (file, key, extra text)
// and the runtime's error state in the calling thread's ErrorStatus and raise
// an identifier. The reporter looks it up in its table (the newest entry of an
// identifier wins), fills the placeholders of the entry's message and acts by
// the entry's level: Benign shows nothing, User and Cancel ask Yes/No, Notify
// shows OK, Program, Fatal and any unknown level show the message and end the
// program with a non-zero exit code. An identifier without an entry is
// Benign. Every announced message can also go to the error log and to the
// in-memory history; the history window can stand in for the box.
//
// One reporter serves every thread. Its critical section, recursive, guards
// the table, the history, the procedure-name stack, the log and the settings;
// it is never held while a box or the history window is shown, so one
// thread's open box blocks no other thread. The per-thread part of the state
// is each thread's own ErrorStatus, found through the source given to Init.
//
// Texts are cut to their fields, never overflow. A log that cannot be written
// never stops a message. No operation throws.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filesvc/declarations/declarations.h"
#include "framework/error_history.h"
#include "framework/error_log.h"
#include "framework/error_status.h"
#include "framework/error_table.h"
#include "framework/interned_string.h"
#include "framework/procedure_names.h"
#include "framework/standard_error_log.h"

namespace kv::framework {

inline constexpr char kDefaultCategory[] = "QVL";
inline constexpr char kHistoryCaption[] = "Errors History";

class ErrorReporter {
 public:
  ErrorReporter();
  ErrorReporter(const ErrorReporter&) = delete;
  ErrorReporter& operator=(const ErrorReporter&) = delete;

  // Virtual operations, in slot order.
  virtual ~ErrorReporter();
  // Appends an entry; the title and message are referenced, not copied.
  virtual void AddEntry(uint16_t id, uint8_t level, std::string_view title,
                        std::string_view message, InternedString category = InternedString());
  // Appends every entry of a packed table (framework/packed_error_table.h) in
  // table order, each with the empty category; the bytes must stay alive.
  virtual void AddTable(std::span<const uint8_t> table);
  // Adds the prepared history record (history_record()).
  virtual void AppendHistory();
  virtual uint32_t ShowHistoryWindow(std::string_view caption, int32_t icon, uint32_t buttons,
                                     uint32_t default_button);
  // Logs, records and shows a message; answers the button chosen, or the
  // default button when nothing is shown.
  virtual uint32_t Announce(std::string_view text, std::string_view caption,
                            std::string_view icon, uint32_t buttons, uint32_t default_button,
                            int32_t style);
  // A platform message box; the level is not used.
  virtual uint32_t ShowBox(uint8_t level, std::string_view text, std::string_view caption,
                           std::string_view icon, uint32_t buttons, uint32_t default_button,
                           int32_t style);
  // Removes the newest entry of the identifier, if any.
  virtual void RemoveEntry(uint16_t id);
  // Makes `log` the error log (not owned; nullptr for none) and completes the
  // set-up: the default table on the first call, the lists.
  virtual void AttachLog(ErrorLog* log);
  virtual uint8_t OnBenign();
  // Shows the message and halts; an override that returns lets Dispatch
  // answer the level.
  virtual void OnFatal();
  virtual void OnNotify();
  virtual void OnOther();
  virtual void OnProgram();
  // 0 when the answer is Yes, 4 otherwise.
  virtual uint8_t OnUser();
  virtual uint32_t ShowHistory();

  // Set-up: every thread's status comes from `status`; the first call also
  // creates the standard error log on `log_driver` (the text-line driver's
  // entry) and adds the default table.
  void Init(ErrorStatusSource status, filesvc::DriverEntry log_driver);

  // Table. FindEntry answers 0 and copies the entry, or 5 when there is none.
  uint8_t FindEntry(uint16_t id, ErrorEntry* destination) const;
  // -1 names the default category.
  void SetEntryCategory(int16_t id, InternedString category);
  InternedString EntryCategory(int16_t id) const;
  size_t EntryCount() const;

  // The calling thread's status.
  void PutFileName(std::string_view text);
  void PutKeyName(std::string_view text);
  void PutMessageText(std::string_view text);
  void CaptureRuntimeError();
  int32_t LastErrorCode(int32_t which);
  std::string LastErrorText(int32_t which);
  int32_t CurrentId();
  std::string CurrentTitle();
  uint8_t CurrentLevel();
  void LoadEntry(uint16_t id);
  std::string ExpandText();
  ErrorStatus& Status();

  // Raising: the level result (0, 4 or 5; Program and Fatal do not return).
  uint8_t Dispatch(uint16_t id);
  uint8_t Raise(uint16_t id);
  uint8_t RaiseWithText(uint16_t id, std::string_view text);
  // The entry's message as a question, at once: no log, no history.
  uint32_t AskById(uint16_t id, uint32_t buttons, uint32_t default_button);

  // Procedure names of the calling thread.
  void EnterProcedure(std::string_view name);
  void LeaveProcedure();
  std::string CurrentProcedure() const;

  // History.
  void ClearHistory();
  std::vector<HistoryRecord> HistorySnapshot() const;

  // Settings.
  void SetSilent(bool on);
  bool Silent() const;
  void SetLogErrors(bool on);
  bool LogErrors() const;
  void SetHistoryThreshold(int32_t threshold);
  int32_t HistoryThreshold() const;
  void SetHistoryViewLevel(int32_t level);
  int32_t HistoryViewLevel() const;
  void SetHistoryResetOnView(bool on);
  bool HistoryResetOnView() const;
  void SetMsgStyle(int16_t style);
  int16_t MsgStyle() const;

  ErrorLog* Log() const;
  StandardErrorLog* StdErrorLog() const;

 protected:
  // The record AppendHistory adds; prepared under the critical section.
  HistoryRecord& history_record() { return history_record_; }
  std::recursive_mutex& critsect() const { return critsect_; }

 private:
  InternedString default_category_;
  ErrorTable errors_;
  ErrorLog* error_log_ = nullptr;
  ErrorHistory history_;
  ProcedureNames procnames_;
  std::unique_ptr<StandardErrorLog> std_error_log_;
  bool silent_ = false;
  bool log_errors_ = false;
  int32_t history_threshold_ = 0;
  int32_t history_view_level_ = 3;
  bool history_reset_on_view_ = false;
  mutable std::recursive_mutex critsect_;
  ErrorStatusSource status_ = nullptr;
  int16_t msg_style_ = 0;

  bool tables_ready_ = false;
  HistoryRecord history_record_;
};

}  // namespace kv::framework
