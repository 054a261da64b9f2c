/*
 * Turns the text of an environment file into changes to a set of collation tables, a settings
 * object and the process-wide message overrides. The text goes in chunks to an
 * EnvironmentLineReader, which hands each line to the one EnvironmentApplier of that reading,
 * where Apply picks the handler by key. Lines act in file order, and the character-set switch
 * lives in the applier, so it ends with the reading. InitCollation runs this on the program's own
 * file inside the update of the process-wide tables, then publishes the settings under a separate
 * mutex.
 */
#include "filesvc/environment/environment_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>

#include "filesvc/environment/environment_syntax.h"
#include "filesvc/errors/message_overrides.h"
#include "platform/charset.h"
#include "platform/program_path.h"

namespace kv::filesvc {

namespace {

constexpr size_t kMaxNames = 12;
constexpr size_t kMaxMonthName = 12;
constexpr size_t kMaxMonthAbbreviation = 3;
constexpr size_t kMaxAmPm = 2;
constexpr size_t kSequenceRebuildLength = 222;

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

// "MRVMSG" followed by a decimal number that fits the message code: the code.
std::optional<int32_t> MessageKeyCode(std::string_view upper_key) {
  constexpr std::string_view kPrefix = "MRVMSG";
  // A bare "MRVMSG" is refused here, since an empty digit run would otherwise yield code 0.
  if (upper_key.size() <= kPrefix.size() || upper_key.substr(0, kPrefix.size()) != kPrefix) {
    return std::nullopt;
  }
  int64_t code = 0;
  for (char c : upper_key.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    code = code * 10 + (c - '0');
    // Checking after each digit keeps `code` far below the 64-bit limit, however many digits the
    // key has; leading zeros are harmless.
    if (code > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(code);
}

// Cuts in bytes and takes at most kMaxNames entries. An empty parameter still takes its place, so
// later names keep their month position.
std::vector<std::string> FirstNames(const std::vector<std::string>& parameters,
                                    size_t max_length) {
  std::vector<std::string> names;
  for (size_t i = 0; i < parameters.size() && i < kMaxNames; ++i) {
    names.push_back(parameters[i].substr(0, max_length));
  }
  return names;
}

// Applies the lines of one environment file, in order, to a set of tables and
// settings. Remembers the character set that the values are written in.
class EnvironmentApplier {
 public:
  EnvironmentApplier(CollationTables& tables, EnvironmentSettings& settings)
      : tables_(tables), settings_(settings) {
    tables_.oemCollation = tables_.collation;
  }

  void Apply(const EnvironmentLine& line);

 private:
  void ApplyCollation(const std::string& sequence);
  void ApplyCase(const std::vector<std::string>& parameters);
  void ApplyDigraphs(const std::vector<std::string>& parameters);
  void ApplyAmPm(const std::vector<std::string>& parameters);
  void ApplyButtons(const std::vector<std::string>& parameters);

  CollationTables& tables_;
  EnvironmentSettings& settings_;
  // False at the start of each reading; the other handlers get converted parameters, and
  // ApplyCollation reads the switch itself.
  bool oem_values_ = false;
};

void EnvironmentApplier::Apply(const EnvironmentLine& line) {
  const std::string key = AsciiUpper(line.key);
  const bool sequence = key == "MRVCOLSEQ";
  std::vector<std::string> parameters =
      ParseParameters(PrepareValue(line.value, !sequence));
  // Leaves before the conversion below, because ApplyCollation needs the characters as written: it
  // fills one table from them and converts them itself for the other.
  if (sequence) {
    ApplyCollation(ValueWithoutQuotes(parameters));
    return;
  }
  if (oem_values_) {
    for (std::string& parameter : parameters) parameter = platform::OemToAnsi(parameter);
  }
  const std::string value = ValueWithoutQuotes(parameters);
  if (key == "MRVCHARSET") {
    oem_values_ = EqualsNoCase(value, "OEM");
  } else if (key == "MRVCASE") {
    ApplyCase(parameters);
  } else if (key == "MRVDIGRAPH") {
    ApplyDigraphs(parameters);
  } else if (key == "MRVMONTH") {
    settings_.monthNames = FirstNames(parameters, kMaxMonthName);
  } else if (key == "MRVMON") {
    settings_.monthAbbreviations = FirstNames(parameters, kMaxMonthAbbreviation);
  } else if (key == "MRVAMPM") {
    ApplyAmPm(parameters);
  } else if (key == "MRVBUTTON") {
    ApplyButtons(parameters);
  } else if (key == "MRVLFN") {
    settings_.longFileNames = EqualsNoCase(value, "on");
  } else if (key == "MRVSYSTEMCHARSET") {
    settings_.systemCharset = value;
  } else if (key == "MRVLAYOUT") {
    settings_.rightToLeft = EqualsNoCase(value, "RTL");
  } else if (std::optional<int32_t> code = MessageKeyCode(key)) {
    if (!value.empty()) MessageOverrides::Set(*code, value);
  }
}

void EnvironmentApplier::ApplyCollation(const std::string& sequence) {
  if (sequence.empty()) {
    const CollationTables initial = InitialCollationTables();
    tables_.collation = initial.collation;
    tables_.oemCollation = initial.oemCollation;
    return;
  }
  // The sequence goes to the table of its own character set first, then,
  // converted, to the other one. "WINDOWS" is in the program's set.
  const bool windows = EqualsNoCase(sequence, "WINDOWS");
  const std::string own = windows ? SystemCollationSequence() : sequence;
  if (oem_values_ && !windows) {
    ApplyCollationSequence(own, tables_.oemCollation);
    // Conversion may map two characters to one. ApplyCollationSequence then drops the second, and
    // the lengths no longer match, so the converted table cannot take the 222-character rebuild
    // even if the first one did.
    ApplyCollationSequence(platform::OemToAnsi(own), tables_.collation);
  } else {
    ApplyCollationSequence(own, tables_.collation);
    ApplyCollationSequence(platform::AnsiToOem(own), tables_.oemCollation);
  }
}

void EnvironmentApplier::ApplyCase(const std::vector<std::string>& parameters) {
  const std::string value = ValueWithoutQuotes(parameters);
  // The parameter count separates an empty value, which resets, from ",x", which has an empty
  // first list but two parameters and so takes the system's rules below.
  if (value.empty() && parameters.size() <= 1) {
    const CollationTables initial = InitialCollationTables();
    tables_.caseTable = initial.caseTable;
    tables_.classTable = initial.classTable;
    return;
  }
  std::string upper = parameters.size() > 0 ? parameters[0] : std::string();
  std::string lower = parameters.size() > 1 ? parameters[1] : std::string();
  if (EqualsNoCase(value, "WINDOWS") || upper.empty() || upper.size() != lower.size()) {
    upper.clear();
    lower.clear();
    // Builds two lists of equal length from the system's rules. ASCII letters may get in; the
    // pairing loop drops them.
    for (int c = 0; c < 256; ++c) {
      if (!platform::SystemIsUpper(static_cast<uint8_t>(c))) continue;
      upper.push_back(static_cast<char>(c));
      lower.push_back(static_cast<char>(platform::SystemToLower(static_cast<uint8_t>(c))));
    }
  }
  // Clearing the upper half makes each MRVCASE line replace earlier pairs instead of adding to
  // them: characters it does not name end up with 0 in both tables.
  std::fill(tables_.caseTable.begin() + 128, tables_.caseTable.end(), 0);
  std::fill(tables_.classTable.begin() + 128, tables_.classTable.end(), 0);
  for (size_t i = 0; i < upper.size() && i < lower.size(); ++i) {
    const uint8_t u = Byte(upper[i]);
    const uint8_t l = Byte(lower[i]);
    // One ASCII member drops the whole pair, but not its neighbours: with lists "A\xC9" and
    // "b\xE9" the pair A/b is skipped and 0xC9/0xE9 is still entered.
    if (u < 128 || l < 128) continue;  // the ASCII rules never change
    tables_.caseTable[u] = l;
    tables_.classTable[u] = kClassUpper;
    tables_.caseTable[l] = u;
    tables_.classTable[l] = kClassLower;
  }
}

void EnvironmentApplier::ApplyDigraphs(const std::vector<std::string>& parameters) {
  // Groups are collected in a zero-filled local array and copied whole at the end, so a new line
  // replaces all earlier digraphs and the unused entries are zero.
  std::array<Digraph, kMaxDigraphs> digraphs{};
  size_t count = 0;
  for (const std::string& parameter : parameters) {
    size_t i = 0;
    while (count < kMaxDigraphs && i < parameter.size()) {
      // A comma is skipped only where a group would start; as the second or third character of a
      // group it is taken as data.
      if (parameter[i] == ',') {  // allowed between groups
        ++i;
        continue;
      }
      // Only the rest of this parameter is lost. A parameter of four characters gives one group
      // and leaves one character over; the next parameter starts afresh.
      if (parameter.size() - i < 3) break;  // an incomplete group is ignored
      digraphs[count++] = {Byte(parameter[i]), Byte(parameter[i + 1]),
                           Byte(parameter[i + 2]), 0};
      i += 3;
    }
  }
  tables_.digraphs = digraphs;
  // Apply has already converted the parameters to the program's set, whatever MRVCHARSET said, so
  // the OEM copy is made by converting in this one direction.
  for (size_t k = 0; k < kMaxDigraphs; ++k) {
    for (size_t j = 0; j < 3; ++j) {
      tables_.oemDigraphs[k][j] = platform::AnsiToOemChar(digraphs[k][j]);
    }
    tables_.oemDigraphs[k][3] = 0;
  }
}

void EnvironmentApplier::ApplyAmPm(const std::vector<std::string>& parameters) {
  if (EqualsNoCase(ValueWithoutQuotes(parameters), "WINDOWS")) {
    // The emulated system's own texts.
    settings_.amText = "AM";
    settings_.pmText = "PM";
  } else if (parameters.size() >= 2) {
    settings_.amText = parameters[0].substr(0, kMaxAmPm);
    settings_.pmText = parameters[1].substr(0, kMaxAmPm);
  }
}

void EnvironmentApplier::ApplyButtons(const std::vector<std::string>& parameters) {
  for (size_t i = 0; i < parameters.size(); ++i) {
    // The empty caption is skipped but its position still counts: "a,,b" sets 32512 and 32514.
    if (parameters[i].empty()) continue;
    MessageOverrides::Set(kFirstButtonOverride + static_cast<int32_t>(i), parameters[i]);
  }
}

// Allocated once and never destroyed, so code that runs during process exit can still lock it.
// ProcessSettings follows the same pattern, and its callers must hold this mutex.
std::mutex& SettingsMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

EnvironmentSettings& ProcessSettings() {
  static auto* settings = new EnvironmentSettings;
  return *settings;
}

}  // namespace

std::string SystemCollationSequence() {
  std::string sequence;
  sequence.push_back('\0');
  // Character 255 is left out, so under a WINDOWS sequence it keeps its own code as weight.
  for (int c = 1; c <= 254; ++c) {
    // Stable insertion: after every character that does not sort after c.
    size_t pos = sequence.size();
    // Stopping at position 1 keeps character 0 in front without ever comparing it. Only a strictly
    // greater neighbour is passed, which leaves equal characters in code order.
    while (pos > 1 &&
           platform::SystemCompareChars(Byte(sequence[pos - 1]), static_cast<uint8_t>(c)) > 0) {
      --pos;
    }
    sequence.insert(sequence.begin() + static_cast<ptrdiff_t>(pos), static_cast<char>(c));
  }
  return sequence;
}

void ApplyCollationSequence(std::string_view sequence, std::array<uint8_t, 256>& table) {
  std::array<bool, 256> seen{};
  std::string order;
  for (char c : sequence) {
    if (!seen[Byte(c)]) order.push_back(c);
    seen[Byte(c)] = true;
  }
  // Starting from the identity discards earlier sequences and gives characters outside this one
  // their own code.
  for (int c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(c);
  if (order.size() == sequence.size() && order.size() == kSequenceRebuildLength) {
    for (size_t i = 0; i < order.size(); ++i) {
      // Index 94 gets 126, index 95 gets 128 and index 221 gets 254; weight 127 is not handed out.
      // Characters outside the sequence keep their code, so two characters may share a weight
      // here.
      table[Byte(order[i])] = static_cast<uint8_t>(i < 95 ? 32 + i : 128 + (i - 95));
    }
    return;
  }
  std::string codes = order;
  // Compares as unsigned, because a signed `char` would sort 128-255 before the ASCII codes. For
  // "ba" the sorted codes are 97, 98, so b weighs 97 and a weighs 98; the table stays a
  // permutation.
  std::sort(codes.begin(), codes.end(), [](char a, char b) { return Byte(a) < Byte(b); });
  for (size_t i = 0; i < order.size(); ++i) table[Byte(order[i])] = Byte(codes[i]);
}

void ApplyEnvironmentText(std::string_view text, CollationTables& tables,
                          EnvironmentSettings& settings) {
  EnvironmentApplier applier(tables, settings);
  EnvironmentLineReader reader(
      [&applier](const EnvironmentLine& line) { applier.Apply(line); });
  reader.Feed(text);
  reader.Finish();
}

bool ApplyEnvironmentFile(const std::string& path, CollationTables& tables,
                          EnvironmentSettings& settings) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Created only after the file is open, because its constructor already overwrites the OEM
  // collation.
  EnvironmentApplier applier(tables, settings);
  EnvironmentLineReader reader(
      [&applier](const EnvironmentLine& line) { applier.Apply(line); });
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file, or a read error ends the file there
    // A false result ends the reading early; Finish still runs, and lines applied so far stay in
    // effect.
    if (!reader.Feed(std::string_view(buffer, static_cast<size_t>(n)))) break;
  }
  reader.Finish();
  ::close(fd);
  return true;
}

std::optional<std::string> EnvironmentFilePath() {
  return platform::ProgramFileWithExtension(".ENV");
}

void InitCollation() {
  static std::once_flag once;
  // Threads that call during the first run wait until it is complete.
  std::call_once(once, [] {
    const std::optional<std::string> path = EnvironmentFilePath();
    if (!path) return;
    EnvironmentSettings settings;
    // The settings are filled in a local object while the tables are being updated and moved over
    // afterwards, so the settings mutex is not held during file reading.
    UpdateCollationTables([&](CollationTables& tables) {
      ApplyEnvironmentFile(*path, tables, settings);
    });
    std::lock_guard<std::mutex> lock(SettingsMutex());
    ProcessSettings() = std::move(settings);
  });
}

// Returns a copy, so the caller holds no reference into the shared object once the lock is
// released.
EnvironmentSettings GetEnvironmentSettings() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  return ProcessSettings();
}

}  // namespace kv::filesvc
