/*
 * Decodes environment file bytes one character at a time with a state machine, and turns decoded
 * values into parameter lists. Feed passes characters to Step, which collects the key and the
 * escapes and leaves plain value characters to StepValue; EndLine delivers the line and resets for
 * the next. State, partial line and pending code live in the reader, so a piece may end anywhere,
 * even inside an escape, but a last line without a line end waits for Finish. PrepareValue's
 * result is the input of ParseParameters, whose list ValueWithoutQuotes takes.
 */
#include "filesvc/environment/environment_syntax.h"

#include <utility>

namespace kv::filesvc {

namespace {

constexpr char kCtrlZ = 0x1A;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == kCtrlZ; }

bool IsSeparator(char c) { return IsBlank(c) || c == ','; }

}  // namespace

EnvironmentLineReader::EnvironmentLineReader(LineHandler on_line)
    : on_line_(std::move(on_line)) {}

bool EnvironmentLineReader::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (state_ == State::kEnded) break;
    Step(c);
  }
  return state_ != State::kEnded;
}

void EnvironmentLineReader::Finish() {
  // In kKey no '=' has been read, so there is nothing to deliver; after kEnded a second Finish
  // does nothing.
  if (state_ != State::kKey && state_ != State::kEnded) EndLine();
  state_ = State::kEnded;
}

void EnvironmentLineReader::Step(char c) {
  switch (state_) {
    case State::kKey:
      if (c == kCtrlZ) {
        state_ = State::kEnded;
      } else if (c == '\r' || c == '\n') {
        line_ = EnvironmentLine{};  // a line without '=' is ignored
      } else if (c == '=') {
        state_ = State::kValue;
      } else if (!IsBlank(c) && line_.key.size() < kMaxEnvironmentKey) {
        line_.key.push_back(c);
      }
      return;
    case State::kAfterLess:
      if (c == '<') {
        Append('<');
        state_ = State::kValue;
      } else if (IsDigit(c)) {
        code_ = static_cast<unsigned>(c - '0');
        state_ = State::kCodeDigits;
      } else {
        Append('<');
        // The state changes before c is replayed: if c ends the line, EndLine would otherwise
        // still see kAfterLess and append a second '<'.
        state_ = State::kValue;
        StepValue(c);
      }
      return;
    case State::kCodeDigits:
      if (IsDigit(c)) {
        // Saturate: any code above 255 is malformed, however long.
        if (code_ <= 255) code_ = code_ * 10 + static_cast<unsigned>(c - '0');
        return;
      }
      EndCode();
      state_ = State::kValue;
      if (IsLineEnd(c)) StepValue(c);  // the terminator is consumed, a line end is not
      return;
    case State::kValue:
      StepValue(c);
      return;
    case State::kEnded:
      return;
  }
}

void EnvironmentLineReader::StepValue(char c) {
  if (IsLineEnd(c)) {
    EndLine();
    state_ = c == kCtrlZ ? State::kEnded : State::kKey;
  } else if (c == '<') {
    state_ = State::kAfterLess;
  } else {
    Append(c);
  }
}

void EnvironmentLineReader::Append(char c) {
  if (line_.value.size() < kMaxEnvironmentValue) line_.value.push_back(c);
}

// The code goes straight to Append, so a decoded character has no meaning in the syntax: "<13;"
// stores a carriage return without ending the line.
void EnvironmentLineReader::EndCode() {
  if (code_ > 255) {
    malformed_ = true;
  } else {
    Append(static_cast<char>(code_));
  }
}

void EnvironmentLineReader::EndLine() {
  // Finish can arrive in the middle of an escape, so a pending '<' or code is completed before the
  // value is trimmed and delivered.
  if (state_ == State::kAfterLess) Append('<');
  if (state_ == State::kCodeDigits) EndCode();
  std::string& value = line_.value;
  while (!value.empty() && IsBlank(value.back())) value.pop_back();
  // The handler gets a reference to line_, which is cleared right after the call, so it must copy
  // what it wants to keep.
  if (!malformed_) on_line_(line_);
  line_ = EnvironmentLine{};
  malformed_ = false;
  state_ = State::kKey;
}

// With split_commas a,b becomes "a","b", without it "a,b". An empty value becomes "", which
// ParseParameters reads as one empty parameter.
std::string PrepareValue(std::string_view value, bool split_commas) {
  size_t start = 0;
  while (start < value.size() && IsBlank(value[start])) ++start;
  value.remove_prefix(start);
  std::string prepared;
  if (!value.empty() && value.front() == '"') {
    prepared.assign(value);
  } else {
    prepared.push_back('"');
    for (char c : value) {
      if (c == '"') {
        prepared.append("\"\"");
      } else if (c == ',' && split_commas) {
        prepared.append("\",\"");
      } else {
        prepared.push_back(c);
      }
    }
    prepared.push_back('"');
  }
  // The cut can take off the closing quote; ParseParameters then reads that parameter up to the
  // end.
  if (prepared.size() > kMaxPreparedValue) prepared.resize(kMaxPreparedValue);
  return prepared;
}

std::vector<std::string> ParseParameters(std::string_view prepared) {
  std::vector<std::string> parameters;
  size_t i = 0;
  const size_t n = prepared.size();
  while (i < n) {
    while (i < n && IsSeparator(prepared[i])) ++i;
    if (i == n) break;
    std::string parameter;
    if (prepared[i] == '"') {
      for (++i; i < n; ++i) {
        if (prepared[i] != '"') {
          parameter.push_back(prepared[i]);
        } else if (i + 1 < n && prepared[i + 1] == '"') {
          parameter.push_back('"');
          ++i;
        } else {
          ++i;
          break;
        }
      }
    } else {
      while (i < n && !IsSeparator(prepared[i])) parameter.push_back(prepared[i++]);
    }
    parameters.push_back(std::move(parameter));
  }
  return parameters;
}

std::string ValueWithoutQuotes(const std::vector<std::string>& parameters) {
  if (parameters.empty()) return std::string();
  std::string_view first = parameters.front();
  while (!first.empty() && IsBlank(first.front())) first.remove_prefix(1);
  while (!first.empty() && IsBlank(first.back())) first.remove_suffix(1);
  return std::string(first);
}

}  // namespace kv::filesvc
