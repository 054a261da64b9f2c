#include "platform/edit/libedit_line_editor.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <editline/readline.h>

namespace kv::platform::edit {

namespace {

// libedit's callback interface hands finished lines to a plain function;
// they wait here until Read collects them.
std::deque<std::string>* g_lines = nullptr;
bool g_ended = false;
bool g_line_done = false;
std::atomic<bool> g_alive{false};

void LineDone(char* line) {
  g_line_done = true;
  if (line == nullptr) {
    g_ended = true;
    return;
  }
  if (*line != '\0') add_history(line);
  if (g_lines != nullptr) g_lines->push_back(line);
  std::free(line);
}

// The editor is "at the prompt" from the moment it shows the prompt until a
// line is finished; the command that line runs prints its output, and the
// next prompt comes with the next SetPrompt, on a line of its own with an
// empty buffer.
class LibeditLineEditor final : public ConsoleLineEditor {
 public:
  LibeditLineEditor(FILE* in, FILE* out) : in_(in), out_(out) {
    rl_instream = in_;
    rl_outstream = out_;
    rl_catch_signals = 0;  // Ctrl-C stays the program's (its interrupt guard)
  }

  ~LibeditLineEditor() override {
    if (at_prompt_) {
      rl_callback_handler_remove();
      std::fputs("\n", out_);
    }
    std::fflush(out_);
    std::fclose(in_);
    std::fclose(out_);
    g_lines = nullptr;
    g_ended = false;
    g_alive = false;
  }

  bool Read(std::deque<std::string>* lines) override {
    if (g_ended) return false;
    if (!at_prompt_) ShowPrompt();
    g_lines = lines;
    g_line_done = false;
    rl_callback_read_char();
    g_lines = nullptr;
    if (g_ended) {
      std::fputs("\n", out_);  // the end of input leaves the prompt's line
      std::fflush(out_);
    }
    if (g_line_done) {
      // The line is done: the terminal goes back to its own mode while the
      // command runs, and the next prompt starts afresh.
      rl_callback_handler_remove();
      at_prompt_ = false;
    }
    return !g_ended;
  }

  void SetPrompt(std::string_view prompt) override {
    const bool changed = prompt != prompt_;
    prompt_ = std::string(prompt);
    if (!at_prompt_) {
      ShowPrompt();
    } else if (changed) {
      std::fputs("\r\033[K", out_);
      std::fflush(out_);
      rl_set_prompt(prompt_.c_str());
      rl_forced_update_display();
    }
  }

  void BeforeOutput() override {
    if (!at_prompt_) return;
    // Back to the start of the line and clear it: the output takes its place.
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
  }

  void AfterOutput() override {
    if (at_prompt_) rl_forced_update_display();
  }

 private:
  void ShowPrompt() {
    rl_callback_handler_install(prompt_.c_str(), LineDone);
    at_prompt_ = true;
  }

  FILE* const in_;
  FILE* const out_;
  std::string prompt_ = "> ";
  bool at_prompt_ = false;
};

}  // namespace

std::unique_ptr<ConsoleLineEditor> MakeLibeditLineEditor(int input_fd, int output_fd) {
  if (isatty(input_fd) != 1) return nullptr;
  if (g_alive.exchange(true)) return nullptr;
  // Own descriptors, so that closing the streams leaves the program's alone.
  const int in_fd = dup(input_fd);
  const int out_fd = dup(output_fd);
  FILE* in = in_fd >= 0 ? fdopen(in_fd, "r") : nullptr;
  FILE* out = out_fd >= 0 ? fdopen(out_fd, "w") : nullptr;
  if (in == nullptr || out == nullptr) {
    if (in != nullptr) std::fclose(in); else if (in_fd >= 0) close(in_fd);
    if (out != nullptr) std::fclose(out); else if (out_fd >= 0) close(out_fd);
    g_alive = false;
    return nullptr;
  }
  return std::make_unique<LibeditLineEditor>(in, out);
}

}  // namespace kv::platform::edit
