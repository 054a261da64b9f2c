/*
 * Keeps the text driver's options behind a table that pairs each name with a function to read its
 * value as text and one to set it from text. ApplyOption looks a name up there, and
 * ApplyDriverString feeds it one piece at a time. SetUpForOpen overwrites the buffer size and
 * quick scan, so a driver string must be applied after it to have its say on those two.
 */
#include "textdriver/text_options.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

namespace kv::textdriver {

namespace {

// The widest tab a value may set.
constexpr uint32_t kMaxTab = 256;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return Upper(x) == Upper(y); });
}

std::optional<bool> ParseSwitch(std::string_view value) {
  if (EqualsNoCase(value, "ON")) return true;
  if (EqualsNoCase(value, "OFF")) return false;
  return std::nullopt;
}

// The whole text must be digits: from_chars stops at the first other character, so "12x" leaves
// ptr short of the end, and a number too large for 32 bits sets ec.
std::optional<uint32_t> ParseNumber(std::string_view value) {
  uint32_t number = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, number);
  if (value.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return number;
}

// "count,b1,b2,...": exactly `count` byte values after the count.
std::optional<std::string> ParseByteList(std::string_view value) {
  std::vector<uint32_t> numbers;
  while (true) {
    const size_t comma = value.find(',');
    const auto number = ParseNumber(Trim(value.substr(0, comma)));
    if (!number) return std::nullopt;
    numbers.push_back(*number);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  // "3,13,13,10" gives four numbers, the count 3 plus three bytes. "0" alone gives an empty list,
  // so lines get no end bytes; "2,13" is refused.
  if (numbers[0] > kMaxEndOfRecordBytes || numbers.size() != numbers[0] + 1) return std::nullopt;
  std::string bytes;
  for (size_t i = 1; i < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
    bytes.push_back(static_cast<char>(numbers[i]));
  }
  return bytes;
}

std::string SwitchText(bool on) { return on ? "ON" : "OFF"; }

std::string ByteListText(const std::string& bytes) {
  std::string text = std::to_string(bytes.size());
  // The cast matters where char is signed: byte 0xE9 must read as 233, not -23.
  for (const char c : bytes) text += "," + std::to_string(static_cast<uint8_t>(c));
  return text;
}

uint32_t BufferFloor(const TextOptions& options) { return options.recordLength; }

// One option: its name, how its value reads and how a new value is taken.
// Set returns false when the value is not of the option's form.
struct OptionRule {
  const char* name;
  std::string (*get)(const TextOptions&);
  bool (*set)(TextOptions&, std::string_view value);
};

bool SetSwitch(bool& target, std::string_view value) {
  const auto on = ParseSwitch(value);
  if (on) target = *on;
  return on.has_value();
}

const OptionRule kRules[] = {
    {"CLIP", [](const TextOptions& o) { return SwitchText(o.clip); },
     [](TextOptions& o, std::string_view v) { return SetSwitch(o.clip, v); }},
    {"CTRLZISEOF", [](const TextOptions& o) { return SwitchText(o.ctrlZIsEof); },
     [](TextOptions& o, std::string_view v) { return SetSwitch(o.ctrlZIsEof, v); }},
    {"ENDOFRECORD", [](const TextOptions& o) { return ByteListText(o.endOfRecord); },
     [](TextOptions& o, std::string_view v) {
       auto bytes = ParseByteList(v);
       if (bytes) o.endOfRecord = std::move(*bytes);
       // Still true after the move: moving the string out does not empty the optional.
       return bytes.has_value();
     }},
    {"FILEBUFFERS", [](const TextOptions& o) { return std::to_string(FileBufferUnits(o)); },
     [](TextOptions& o, std::string_view v) {
       const auto units = ParseNumber(v);
       if (!units || *units > kMaxFileBufferUnits) return false;
       // The buffer is kept at one record or more, so FILEBUFFERS=0 gives one record length, and
       // the value read back can be higher than the one set.
       o.bufferBytes = std::max(*units * kFileBufferUnit, BufferFloor(o));
       return true;
     }},
    {"QUICKSCAN", [](const TextOptions& o) { return SwitchText(o.quickScan); },
     [](TextOptions& o, std::string_view v) { return SetSwitch(o.quickScan, v); }},
    {"TAB", [](const TextOptions& o) { return std::to_string(o.tab); },
     [](TextOptions& o, std::string_view v) {
       const auto tab = ParseNumber(v);
       if (!tab || *tab == 0 || *tab > kMaxTab) return false;
       o.tab = *tab;
       return true;
     }},
};

const OptionRule* FindRule(std::string_view name) {
  for (const OptionRule& rule : kRules) {
    if (EqualsNoCase(name, rule.name)) return &rule;
  }
  return nullptr;
}

uint32_t OpenBufferBytes(bool exclusive_sharing, uint32_t record_length) {
  // Worked out in 64 bits and capped, so a huge record length cannot wrap. A record of 100 bytes
  // gives 512, or 1024 with exclusive sharing; one of 1000 gives 2000 for both.
  const uint64_t twice = 2ull * record_length;
  const uint64_t base = exclusive_sharing ? 1024 : 512;
  return static_cast<uint32_t>(std::min<uint64_t>(std::max(base, twice), UINT32_MAX));
}

}  // namespace

TextOptions DefaultTextOptions(uint32_t record_length) {
  TextOptions options;
  options.recordLength = record_length;
  SetUpForOpen(options, false);
  return options;
}

void SetUpForOpen(TextOptions& options, bool exclusive_sharing) {
  options.bufferBytes = OpenBufferBytes(exclusive_sharing, options.recordLength);
  options.quickScan = exclusive_sharing;
}

std::string ApplyOption(TextOptions& options, std::string_view text) {
  const size_t equals = text.find('=');
  const OptionRule* rule = FindRule(Trim(text.substr(0, equals)));
  if (rule == nullptr) return "";
  // Read before the change, since the caller gets the old value. Without '=' this is a plain
  // query, and a refused value leaves the option unchanged; an unknown name has already returned
  // "".
  std::string before = rule->get(options);
  if (equals != std::string_view::npos) rule->set(options, Trim(text.substr(equals + 1)));
  return before;
}

void ApplyDriverString(TextOptions& options, std::string_view driver_string) {
  size_t slash = driver_string.find('/');
  while (slash != std::string_view::npos) {
    const size_t next = driver_string.find('/', slash + 1);
    const size_t end = next == std::string_view::npos ? driver_string.size() : next;
    // Text before the first slash is skipped: "a/CLIP=OFF/TAB=4" applies CLIP=OFF, then TAB=4.
    // Pieces with unknown names are ignored, and a later piece wins over an earlier one for the
    // same option.
    ApplyOption(options, driver_string.substr(slash + 1, end - slash - 1));
    slash = next;
  }
}

uint32_t FileBufferUnits(const TextOptions& options) {
  const uint64_t bytes = options.bufferBytes;
  // Rounds up, so a buffer one byte larger than one unit counts as two; the 64-bit sum keeps the
  // addition from wrapping.
  return static_cast<uint32_t>((bytes + kFileBufferUnit - 1) / kFileBufferUnit);
}

}  // namespace kv::textdriver
