/*
 * Turns one line of console input into a command, and decides whether text a user typed refers to
 * a given entry or window. ParseConsoleLine skips blank and comment lines, splits the rest into
 * words, looks the first up in the verb table and lets ReadArguments check the others and fill the
 * command. A line thus yields a command, an error text, or neither. The matching functions compare
 * what was typed with names, numbers and texts supplied by the caller. Nothing here keeps state
 * between calls.
 */
#include "platform/console_script.h"

#include <charconv>
#include <vector>

#include "platform/charset.h"
#include "platform/window_definition.h"

namespace kv::platform {

namespace {

// Counts a carriage return as blank, so a line from a file with CRLF endings does not carry it
// into its last word.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The line's words; false with *error set for an unterminated quote.
bool Tokenize(std::string_view line, std::vector<std::string>* words, std::string* error) {
  // A quote is special only where a word begins: "Save As" in quotes is one word, while ab"c d"
  // splits into ab"c and d". Text directly after a closing quote starts a new word, and an empty
  // pair of quotes gives an empty word.
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size() && !closed) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          word += line[i + 1];
          i += 2;
        } else if (line[i] == '"') {
          closed = true;
          ++i;
        } else {
          word += line[i++];
        }
      }
      if (!closed) {
        *error = "a quote is not closed";
        return false;
      }
    } else {
      while (i < line.size() && !IsBlank(line[i])) word += line[i++];
    }
    // Splitting on the UTF-8 bytes cannot cut a character in two, because each byte of a
    // multi-byte sequence is above 127 and the separators are all ASCII. Conversion therefore
    // waits until the word is complete.
    words->push_back(Utf8ToWindows1252(word));
  }
  return true;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // Going through uint8_t keeps letters above 127 from turning negative where char is signed.
  for (char& c : out) c = static_cast<char>(SystemToLower(static_cast<uint8_t>(c)));
  return out;
}

// Lower case, without shortcut marks, blanks collapsed and trimmed.
std::string Normalized(std::string_view text) {
  const std::string plain = Lower(WithoutShortcutMarks(text));
  std::string out;
  for (char c : plain) {
    if (IsBlank(c)) {
      // Leading blanks are dropped because out is still empty, and a run adds one space at most; a
      // single trailing space can remain and is removed after the loop. "Save \t As " becomes
      // "save as".
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Accepts a whole decimal number or nothing: "-5" gives -5, while "12x", "+5", an empty text and a
// value beyond 64 bits all give nullopt.
std::optional<int64_t> Number(std::string_view text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

struct VerbName {
  const char* name;
  ConsoleVerb verb;
};

// Names are in lower case because the typed verb is lowered before the comparison. "wait" stands
// for three commands; its entry is provisional until ReadArguments has seen the next word.
constexpr VerbName kVerbs[] = {
    {"choose", ConsoleVerb::kChoose},     {"press", ConsoleVerb::kPress},
    {"select", ConsoleVerb::kSelect},     {"close", ConsoleVerb::kClose},
    {"move", ConsoleVerb::kMove},         {"resize", ConsoleVerb::kResize},
    {"maximize", ConsoleVerb::kMaximize}, {"minimize", ConsoleVerb::kMinimize},
    {"restore", ConsoleVerb::kRestore},   {"answer", ConsoleVerb::kAnswer},
    {"wait", ConsoleVerb::kWaitWindow},   {"timeout", ConsoleVerb::kTimeout},
    {"closedown", ConsoleVerb::kCloseDown}, {"windows", ConsoleVerb::kWindows},
    {"help", ConsoleVerb::kHelp},         {"quit", ConsoleVerb::kQuit},
    {"exit", ConsoleVerb::kQuit},
};

// Reads an optional trailing "in WINDOW" off the words.
bool TakeInWindow(std::vector<std::string>& words, size_t fixed, std::string* window) {
  if (words.size() == fixed) return true;
  // Position decides, not the word alone: with fixed = 1, "press in in Main" presses the entry
  // "in" in window "Main". On success only the fixed words remain.
  if (words.size() == fixed + 2 && Lower(words[fixed]) == "in") {
    *window = words[fixed + 1];
    words.resize(fixed);
    return true;
  }
  return false;
}

std::string Usage(ConsoleVerb verb) {
  switch (verb) {
    case ConsoleVerb::kChoose: return "choose ENTRY [in WINDOW]";
    case ConsoleVerb::kPress: return "press ENTRY [in WINDOW]";
    case ConsoleVerb::kSelect: return "select ENTRY ROW [in WINDOW]";
    case ConsoleVerb::kClose: return "close [WINDOW]";
    case ConsoleVerb::kMove: return "move WINDOW X Y";
    case ConsoleVerb::kResize: return "resize WINDOW WIDTH HEIGHT";
    case ConsoleVerb::kMaximize: return "maximize WINDOW";
    case ConsoleVerb::kMinimize: return "minimize WINDOW";
    case ConsoleVerb::kRestore: return "restore WINDOW";
    case ConsoleVerb::kAnswer: return "answer BUTTON [CAPTION]";
    // The three forms share one text, so the message is the same whether or not ReadArguments had
    // already changed the verb when it failed.
    case ConsoleVerb::kWaitWindow:
    case ConsoleVerb::kWaitClosed:
    case ConsoleVerb::kWaitIdle: return "wait window WINDOW | wait closed WINDOW | wait idle";
    case ConsoleVerb::kTimeout: return "timeout SECONDS";
    case ConsoleVerb::kCloseDown: return "closedown";
    case ConsoleVerb::kWindows: return "windows";
    case ConsoleVerb::kHelp: return "help";
    case ConsoleVerb::kQuit: return "quit | exit";
  }
  return "";
}

// Fills the command from the words after the verb; false when they do not fit.
bool ReadArguments(ConsoleCommand& command, std::vector<std::string> words) {
  switch (command.verb) {
    case ConsoleVerb::kChoose:
    case ConsoleVerb::kPress:
      if (words.empty() || !TakeInWindow(words, 1, &command.window)) return false;
      command.entry = words[0];
      return true;
    case ConsoleVerb::kSelect: {
      if (words.size() < 2 || !TakeInWindow(words, 2, &command.window)) return false;
      const std::optional<int64_t> row = Number(words[1]);
      command.entry = words[0];
      command.first = row.value_or(0);
      // Rows count from 1, so 0 and negative numbers are refused.
      return row.has_value() && *row >= 1;
    }
    case ConsoleVerb::kClose:
      if (words.size() > 1) return false;
      if (!words.empty()) command.window = words[0];
      return true;
    case ConsoleVerb::kMove:
    case ConsoleVerb::kResize: {
      if (words.size() != 3) return false;
      const std::optional<int64_t> a = Number(words[1]);
      const std::optional<int64_t> b = Number(words[2]);
      command.window = words[0];
      command.first = a.value_or(0);
      command.second = b.value_or(0);
      // Both values must fit in 32 bits, and INT32_MIN itself is refused too. The test on a and b
      // comes first, so neither is dereferenced when empty.
      if (!a || !b || *a < INT32_MIN + 1 || *a > INT32_MAX || *b < INT32_MIN + 1 || *b > INT32_MAX) {
        return false;
      }
      // A position may be zero or negative; a size must be positive both ways.
      return command.verb == ConsoleVerb::kMove || (*a > 0 && *b > 0);
    }
    case ConsoleVerb::kMaximize:
    case ConsoleVerb::kMinimize:
    case ConsoleVerb::kRestore:
      if (words.size() != 1) return false;
      command.window = words[0];
      return true;
    case ConsoleVerb::kAnswer:
      if (words.empty() || words.size() > 2) return false;
      command.entry = words[0];
      // For an answer, the window field holds the caption of the message box.
      if (words.size() == 2) command.window = words[1];
      return true;
    case ConsoleVerb::kWaitWindow:
    case ConsoleVerb::kWaitClosed:
    case ConsoleVerb::kWaitIdle: {
      if (words.empty()) return false;
      const std::string what = Lower(words[0]);
      if (what == "idle") {
        command.verb = ConsoleVerb::kWaitIdle;
        return words.size() == 1;
      }
      if (words.size() != 2 || (what != "window" && what != "closed")) return false;
      command.verb = what == "window" ? ConsoleVerb::kWaitWindow : ConsoleVerb::kWaitClosed;
      command.window = words[1];
      return true;
    }
    case ConsoleVerb::kTimeout: {
      const std::optional<int64_t> seconds = words.size() == 1 ? Number(words[0]) : std::nullopt;
      command.first = seconds.value_or(0);
      // Zero is allowed, and the upper limit is one day.
      return seconds.has_value() && *seconds >= 0 && *seconds <= 86400;
    }
    case ConsoleVerb::kCloseDown:
    case ConsoleVerb::kWindows:
    case ConsoleVerb::kHelp:
    case ConsoleVerb::kQuit:
      return words.empty();
  }
  return false;
}

}  // namespace

ParsedConsoleLine ParseConsoleLine(std::string_view utf8_line, int line_number) {
  ParsedConsoleLine parsed;
  std::vector<std::string> words;
  size_t first = 0;
  while (first < utf8_line.size() && IsBlank(utf8_line[first])) ++first;
  // Must come before the split: it guarantees at least one word for words.front() below, and keeps
  // an open quote in a comment from being an error. Only a leading # marks a comment, so "close
  // #3" still works.
  if (first == utf8_line.size() || utf8_line[first] == '#') return parsed;
  if (!Tokenize(utf8_line, &words, &parsed.error)) return parsed;
  const std::string verb = Lower(words.front());
  words.erase(words.begin());
  ConsoleCommand command;
  command.line = line_number;
  // The source keeps the line as it came, in UTF-8, whereas the words are already in Windows-1252.
  command.source = std::string(utf8_line);
  bool known = false;
  for (const VerbName& candidate : kVerbs) {
    if (verb == candidate.name) {
      command.verb = candidate.verb;
      known = true;
    }
  }
  if (!known) {
    parsed.error = "unknown command \"" + verb + "\"";
    return parsed;
  }
  if (!ReadArguments(command, std::move(words))) {
    parsed.error = "usage: " + Usage(command.verb);
    return parsed;
  }
  parsed.command = std::move(command);
  return parsed;
}

// Gives the same form that TextMatches compares, so two texts with equal, non-empty keys match
// each other.
std::string MatchKey(std::string_view text) { return Normalized(text); }

bool TextMatches(std::string_view typed, std::string_view text) {
  const std::string a = Normalized(typed);
  // An empty or all-blank typed text matches nothing, not even an empty caption.
  return !a.empty() && a == Normalized(text);
}

bool EntryMatches(std::string_view typed, std::string_view use_name, UseNumber use,
                  std::string_view text) {
  if (!typed.empty() && typed.front() == '?') {
    // The question mark is part of the comparison, so use_name must begin with one as well. Only
    // case is ignored here; blanks and shortcut marks count.
    return !use_name.empty() && Lower(typed) == Lower(use_name);
  }
  // A typed number is never tried as text: "7" does not match an entry labelled "7" unless its
  // use-number is 7. Entries with use-number 0 cannot be reached this way.
  if (const std::optional<int64_t> number = Number(typed)) return use != 0 && *number == use;
  return TextMatches(typed, text);
}

std::optional<int32_t> WindowNumberReference(std::string_view typed) {
  // Returns nullopt for anything but # and a number from 1 to INT32_MAX: "#12" gives 12, while
  // "#", "#0" and "#12a" give nothing, which leaves the caller free to take the text as a caption.
  if (typed.size() < 2 || typed.front() != '#') return std::nullopt;
  const std::optional<int64_t> number = Number(typed.substr(1));
  if (!number || *number < 1 || *number > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*number);
}

std::string_view ConsoleHelpText() {
  return "commands:\n"
         "  choose ENTRY [in WINDOW]      choose a menu item\n"
         "  press ENTRY [in WINDOW]       press a button\n"
         "  select ENTRY ROW [in WINDOW]  select a row of a list\n"
         "  close [WINDOW]                close a window (the newest when none is named)\n"
         "  move WINDOW X Y | resize WINDOW WIDTH HEIGHT\n"
         "  maximize WINDOW | minimize WINDOW | restore WINDOW\n"
         "  answer BUTTON [CAPTION]       answer the oldest message box\n"
         "  wait window WINDOW | wait closed WINDOW | wait idle\n"
         "  timeout SECONDS               how long a command waits for its window\n"
         "  closedown                     send close-down to every window\n"
         "  windows                       list the open windows\n"
         "  quit | exit                   close every window and end the program\n"
         "ENTRY: ?USENAME, a use-number or the text; WINDOW: #N or the caption;\n"
         "BUTTON: a label, its position from the left, or default.\n";
}

}  // namespace kv::platform
