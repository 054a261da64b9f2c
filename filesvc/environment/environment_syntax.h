// The syntax of environment files: lines of KEY=value, and values as lists
// of parameters.
//
// A line is a key, the characters before the first '=' with blanks and tabs
// removed (at most 31 kept), and a value, the rest of the line (at most 1024
// characters kept). A line ends at carriage return or line feed; Ctrl-Z ends
// the file. Inside a value, '<' followed by decimal digits stands for the
// character with that code and the one character after the digits is
// consumed as their terminator (a line end never is); "<<" stands for '<'; a
// '<' followed by anything else is an ordinary character. A code above 255
// makes the line malformed, and a malformed line is dropped. Trailing blanks
// and tabs of the value are removed. A line without '=' is ignored.
//
// Any byte sequence is accepted; the reader never fails and keeps at most
// one line in memory, however long the lines are.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::filesvc {

struct EnvironmentLine {
  std::string key;    // as written, without blanks; case not changed
  std::string value;  // escapes decoded, trailing blanks and tabs removed
};

constexpr size_t kMaxEnvironmentKey = 31;
constexpr size_t kMaxEnvironmentValue = 1024;
constexpr size_t kMaxPreparedValue = 400;

// Splits the bytes of an environment file, fed in pieces of any size, into
// lines and hands each complete line with a '=' to a callback.
class EnvironmentLineReader {
 public:
  using LineHandler = std::function<void(const EnvironmentLine&)>;

  explicit EnvironmentLineReader(LineHandler on_line);

  EnvironmentLineReader(const EnvironmentLineReader&) = delete;
  EnvironmentLineReader& operator=(const EnvironmentLineReader&) = delete;

  // Reads the next bytes of the file. Returns false once the file has ended
  // (a Ctrl-Z was read or Finish was called); further bytes are ignored.
  bool Feed(std::string_view bytes);

  // Ends the file: a last line without a line end is delivered.
  void Finish();

 private:
  enum class State { kKey, kValue, kAfterLess, kCodeDigits, kEnded };

  void Step(char c);
  void StepValue(char c);
  void Append(char c);
  void EndCode();
  void EndLine();

  LineHandler on_line_;
  State state_ = State::kKey;
  EnvironmentLine line_;
  unsigned code_ = 0;
  bool malformed_ = false;
};

// Prepares a value as a quoted parameter list: leading blanks and tabs are
// skipped; a value that then starts with a double quote is taken as it is;
// otherwise it is put between double quotes with each double quote doubled
// and, when `split_commas`, each comma turned into quote, comma, quote. The
// result is cut to 400 characters.
std::string PrepareValue(std::string_view value, bool split_commas);

// Splits a prepared value into parameters separated by blanks, tabs or
// commas. A parameter that starts with a double quote runs to the next
// single double quote (or the end) and may hold blanks and commas; two
// double quotes inside it stand for one.
std::vector<std::string> ParseParameters(std::string_view prepared);

// The value without quotes: the first parameter with surrounding blanks and
// tabs removed, or empty when there is none.
std::string ValueWithoutQuotes(const std::vector<std::string>& parameters);

}  // namespace kv::filesvc
