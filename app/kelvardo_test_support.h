// Helpers for the tests of kelvardo: the real program run in a fresh scratch
// directory with the console back end, a script on its standard input and a
// transcript; what it showed, read back from the transcript; and the data
// files it left, read back through the runtime. Included by *_test.cpp only.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/velmarix_driver.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/declarations/system_declarations.h"
#include "platform/test_fixtures.h"
#include "platform/transcript_test_support.h"
#include "platform/scratch_dir_test.h"

namespace kv::app::test_support {

using platform::test_support::EntriesOf;
using platform::test_support::JsonObject;
using platform::test_support::NumberOf;
using platform::test_support::ReadWholeFile;
using platform::test_support::ScratchDir;
using platform::test_support::TextOf;
using platform::test_support::TextsOf;
using platform::test_support::WriteWholeFile;

// One message box as the user saw it.
struct Box {
  int64_t thread = 0;
  std::string caption;
  std::string text;
  std::string icon;
  std::vector<std::string> buttons;

  bool operator==(const Box&) const = default;
};

inline void PrintTo(const Box& box, std::ostream* os) {
  *os << "{thread " << box.thread << ", \"" << box.caption << "\", \"" << box.text << "\", "
      << box.icon << ", [";
  for (const std::string& b : box.buttons) *os << b << " ";
  *os << "]}";
}

// What the program shows for a duplicate "AK" through the file handler.
inline constexpr char kDuplicateCaption[] = "Duplicate Key Error";
inline constexpr char kDuplicateText[] =
    "Adding this record creates a duplicate entry for the key: by State";
// The routine's own message.
inline constexpr char kOwnCaption[] = "Warning Ostrevaln";
inline std::string OwnText(int code, const std::string& text) {
  return "Error adding a state.||The errorcode is " + std::to_string(code) + " the error is " +
         text;
}

// A States routine: its menu entry and what the user sees for a duplicate.
struct StatesCase {
  const char* routine;
  const char* entry;
  std::vector<Box> on_duplicate;
};

// A box without its thread, for comparisons where the thread does not matter.
inline Box DuplicateBox() { return Box{0, kDuplicateCaption, kDuplicateText, "information", {"Ok"}}; }
inline Box OwnBox(int code, const std::string& text) {
  return Box{0, kOwnCaption, OwnText(code, text), "question", {"Ok"}};
}

inline std::vector<StatesCase> StatesCases() {
  return {
      // Code 0 and no text: after the failed add the reporting insert looked
      // for the key with the duplicate, and those successful operations
      // cleared the runtime's error before the routine read it.
      {"ErrorCodeDemo", "?DEMOSERRORCODEINQVL", {DuplicateBox(), OwnBox(0, "")}},
      {"AnotherForcedError", "?DEMOSANOTHERFORCEDERROR", {DuplicateBox()}},
      {"AndAnother", "?DEMOSANDANOTHER", {DuplicateBox()}},
      {"TryForce", "?TRYFORCE", {}},
      // The quiet insert leaves the failed add's error in the runtime.
      {"TryForceAndMessage", "?TRYFORCEMESSAGE", {OwnBox(40, "Creates Duplicate Key")}},
  };
}

// The result of one run of the program.
struct ProgramRun {
  int exit_code = -1;
  std::string output;  // what the console drew
  std::string errors;  // standard error
  std::vector<JsonObject> transcript;

  std::vector<Box> Boxes(bool with_threads = false) const {
    std::vector<Box> boxes;
    for (const JsonObject& entry : EntriesOf(transcript, "message_box")) {
      boxes.push_back(Box{with_threads ? NumberOf(entry, "thread") : 0, TextOf(entry, "caption"),
                          TextOf(entry, "text"), TextOf(entry, "icon"),
                          TextsOf(entry, "buttons")});
    }
    return boxes;
  }
  // The threads on which the named routine ran.
  std::vector<int64_t> RoutineThreads(const std::string& routine) const {
    std::vector<int64_t> threads;
    for (const JsonObject& entry : EntriesOf(transcript, "routine_start")) {
      if (TextOf(entry, "routine") == routine) threads.push_back(NumberOf(entry, "thread"));
    }
    return threads;
  }
  // The entries of one event for the window with this caption.
  std::vector<JsonObject> WindowEvents(const std::string& event, const std::string& caption) const {
    std::vector<JsonObject> out;
    for (const JsonObject& entry : EntriesOf(transcript, event)) {
      if (TextOf(entry, "caption") == caption) out.push_back(entry);
    }
    return out;
  }
};

// A scratch directory that is the current directory while the test runs (so
// that the test can prepare and read the data files the program uses), and
// runs of the real program in it.
class KelvardoTest : public platform::test_support::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (HasFatalFailure()) return;
    settings_path_ = dir_.Join("system-settings.ini");
    ASSERT_TRUE(WriteWholeFile(settings_path_, "[Desktop]\nDragFullWindows=0\n"));
  }

  void TearDown() override { ScratchDirTest::TearDown(); }

  // The driver the data files are read and prepared through.
  filesvc::DriverEntry data_driver_ = engine::VelmarixDriverEntry;

  // Runs `kelvardo --console` (plus `args`) in the scratch directory with the
  // script as its standard input, and waits for it to end.
  ProgramRun RunProgram(const std::string& script, std::vector<std::string> args = {"--console"}) {
    const int n = ++runs_;
    const std::string script_path = dir_.Join("script" + std::to_string(n));
    const std::string transcript_path = dir_.Join("transcript" + std::to_string(n) + ".jsonl");
    const std::string out_path = dir_.Join("out" + std::to_string(n));
    const std::string err_path = dir_.Join("err" + std::to_string(n));
    EXPECT_TRUE(WriteWholeFile(script_path, script));
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open(script_path.c_str(), O_RDONLY);
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      ExecProgram(transcript_path, args);
    }
    ProgramRun run;
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = ReadWholeFile(out_path);
    run.errors = ReadWholeFile(err_path);
    run.transcript = platform::test_support::ReadTranscript(transcript_path);
    return run;
  }

  // The program started with a pipe as its standard input, so that the test
  // decides when the script ends (closing `input`).
  struct LiveProgram {
    pid_t pid = -1;
    int input = -1;
    std::string transcript;
  };
  LiveProgram StartProgram(const std::string& name) {
    LiveProgram live;
    live.transcript = dir_.Join(name + ".jsonl");
    int fds[2];
    if (pipe(fds) != 0) return live;
    live.pid = fork();
    if (live.pid == 0) {
      dup2(fds[0], 0);
      close(fds[0]);
      close(fds[1]);
      const int out = open(dir_.Join(name + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      ExecProgram(live.transcript, {"--console"});
    }
    close(fds[0]);
    live.input = fds[1];
    return live;
  }

  // Waits until the transcript holds `text` (the program has got that far);
  // false when it does not within a generous while.
  static bool WaitForTranscript(const std::string& path, const std::string& text) {
    for (int i = 0; i < 6000; ++i) {
      if (ReadWholeFile(path).find(text) != std::string::npos) return true;
      usleep(10000);
    }
    return false;
  }

  // The program's exit code, 128 + the signal's number when a signal ended it.
  // Ending the script (closing its input) ends the program.
  static int WaitForExit(LiveProgram& live) {
    if (live.input >= 0) close(live.input);
    live.input = -1;
    int status = 0;
    if (waitpid(live.pid, &status, 0) != live.pid) return -1;
    return ExitCodeOf(status);
  }

  // The exit code of a program that must end on its own (after a signal) with
  // its script still open; only after a generous while is the script ended,
  // so that a program that ignored the signal still ends, with code 0.
  static int WaitForExitWithScriptOpen(LiveProgram& live) {
    for (int i = 0; i < 6000; ++i) {
      int status = 0;
      const pid_t done = waitpid(live.pid, &status, WNOHANG);
      if (done == live.pid) {
        if (live.input >= 0) close(live.input);
        live.input = -1;
        return ExitCodeOf(status);
      }
      if (done < 0) return -1;
      usleep(10000);
    }
    return WaitForExit(live);
  }

  static int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // In a child: the program with a fixed environment (no display, the
  // scratch settings file, the transcript), never returning.
  [[noreturn]] void ExecProgram(const std::string& transcript_path,
                                const std::vector<std::string>& args) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("KELVARDO_DATABASE");
    setenv("KELVARDO_SYSTEM_SETTINGS", settings_path_.c_str(), 1);
    setenv("KELVARDO_TRANSCRIPT", transcript_path.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program_.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program_.c_str(), argv.data());
    _exit(127);
  }

  // Later runs start a copy of the program in the scratch directory, so that
  // files beside the program (kelvardo.ENV) are the test's own.
  void RunCopyOfProgram() {
    const std::string copy = dir_.Join("kelvardo");
    std::error_code error;
    std::filesystem::copy_file(KV_KELVARDO_PROGRAM, copy,
                               std::filesystem::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all, error);
    program_ = copy;
  }

  // ---- Data files ----------------------------------------------------------

  // Adds state codes to STATES (creating it when missing).
  void PrepareStates(const std::vector<std::string>& codes) {
    std::unique_ptr<filesvc::OwnedDeclaration> states =
        filesvc::MakeStatesDeclaration(data_driver_);
    filesvc::FileDeclaration& file = states->file();
    OpenOrCreate(file);
    for (const std::string& code : codes) {
      std::memset(file.recordBuffer, ' ', filesvc::kStaStateLength);
      std::memcpy(file.recordBuffer, code.data(), std::min<size_t>(code.size(), 2));
      filesvc::Add(file);
      ASSERT_EQ(filesvc::ErrorCode(), 0) << filesvc::ErrorText();
    }
    filesvc::Close(file);
    filesvc::Destroy(file, 0);
  }

  // Adds a person to PEOPLE with a record number of the test's choosing
  // (creating the file when missing); an id of 0 adds nobody.
  void PreparePerson(int32_t id, const std::string& surname) {
    std::unique_ptr<filesvc::OwnedDeclaration> people =
        filesvc::MakePeopleDeclaration(data_driver_);
    filesvc::FileDeclaration& file = people->file();
    OpenOrCreate(file);
    if (id != 0) {
      SetPerson(file.recordBuffer, id, surname, "Given", "NY");
      filesvc::Add(file);
      ASSERT_EQ(filesvc::ErrorCode(), 0) << filesvc::ErrorText();
    }
    filesvc::Close(file);
    filesvc::Destroy(file, 0);
  }
  void PrepareEmptyPeople() { PreparePerson(0, ""); }

  // The state codes stored, in file order.
  std::vector<std::string> StoredStates() {
    std::unique_ptr<filesvc::OwnedDeclaration> states =
        filesvc::MakeStatesDeclaration(data_driver_);
    return ReadAll(states->file(), [](const uint8_t* r) { return Trimmed(r, 0, 2); });
  }

  // "id surname given state" of every stored person, in file order.
  std::vector<std::string> StoredPeople() {
    std::unique_ptr<filesvc::OwnedDeclaration> people =
        filesvc::MakePeopleDeclaration(data_driver_);
    return ReadAll(people->file(), [](const uint8_t* r) {
      int32_t id = 0;
      std::memcpy(&id, r, sizeof id);
      return std::to_string(id) + " " + Trimmed(r, 4, 20) + " " + Trimmed(r, 24, 20) + " " +
             Trimmed(r, 44, 2);
    });
  }

  std::string Settings() const { return ReadWholeFile(settings_path_); }
  void SetDragSetting(bool on) {
    ASSERT_TRUE(WriteWholeFile(settings_path_, on ? "[Desktop]\nDragFullWindows=1\n"
                                                  : "[Desktop]\nDragFullWindows=0\n"));
  }

  std::string settings_path_;
  std::string program_ = KV_KELVARDO_PROGRAM;

 private:
  static std::string Trimmed(const uint8_t* record, size_t offset, size_t width) {
    std::string text(reinterpret_cast<const char*>(record) + offset, width);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  static void SetPerson(uint8_t* r, int32_t id, const std::string& surname,
                        const std::string& given, const std::string& state) {
    std::memcpy(r, &id, sizeof id);
    std::memset(r + 4, ' ', 42);
    std::memcpy(r + 4, surname.data(), std::min<size_t>(surname.size(), 20));
    std::memcpy(r + 24, given.data(), std::min<size_t>(given.size(), 20));
    std::memcpy(r + 44, state.data(), std::min<size_t>(state.size(), 2));
  }

  static void OpenOrCreate(filesvc::FileDeclaration& file) {
    filesvc::Open(file, 0x42);
    if (filesvc::ErrorCode() == 2) {
      filesvc::Create(file);
      ASSERT_EQ(filesvc::ErrorCode(), 0) << filesvc::ErrorText();
      filesvc::Open(file, 0x42);
    }
    ASSERT_EQ(filesvc::ErrorCode(), 0) << filesvc::ErrorText();
  }

  template <typename Read>
  static std::vector<std::string> ReadAll(filesvc::FileDeclaration& file, Read read) {
    std::vector<std::string> out;
    filesvc::Open(file, 0x40);
    if (filesvc::ErrorCode() != 0) {
      out.push_back("<cannot open: " + filesvc::ErrorText() + ">");
      filesvc::Destroy(file, 0);
      return out;
    }
    filesvc::SetFile(file);
    for (;;) {
      filesvc::Next(file);
      if (filesvc::ErrorCode() != 0) break;
      out.push_back(read(file.recordBuffer));
    }
    filesvc::Close(file);
    filesvc::Destroy(file, 0);
    return out;
  }

  int runs_ = 0;
};

}  // namespace kv::app::test_support
