/*
 * Turns option texts into reads and changes of settings. ApplyOption has ParseOptionText split a
 * text into a known name and an optional value, then hands both to the helper for that option. A
 * helper that reports an old setting copies it before storing the new one. Settings of the
 * instance live in the EngineOptions argument and the others are reached through OptionHost, so
 * nothing is kept here between calls. ApplyDriverString runs the same path once per slash and
 * drops the answers.
 */
#include "engine/driver/engine_options.h"

#include "engine/store/cache_budget.h"

#include <array>
#include <charconv>
#include <limits>
#include <system_error>

namespace kv::engine {
namespace {

// The names in the order they are tried: "PNMQ" before "PNM", so that the
// longer name wins.
struct KnownName {
  // Must be upper case: StartsWithNoCase folds the text but not the prefix.
  std::string_view letters;
  OptionName name;
};
constexpr std::array<KnownName, 7> kNames = {{
    {"DECIMALCHECK", OptionName::kDecimalCheck},
    {"FULLBUILD", OptionName::kFullBuild},
    {"FLAGS", OptionName::kFlags},
    {"PNMQ", OptionName::kTableNameQueue},
    {"PNM", OptionName::kNextTableName},
    {"TCF", OptionName::kControlFile},
    {"CACHESIZE", OptionName::kCacheSize},
}};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether `text` starts with `upper_prefix`, without regard to (ASCII) case.
bool StartsWithNoCase(std::string_view text, std::string_view upper_prefix) {
  if (text.size() < upper_prefix.size()) return false;
  for (size_t i = 0; i < upper_prefix.size(); ++i) {
    if (Upper(text[i]) != upper_prefix[i]) return false;
  }
  return true;
}

std::string_view SkipBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  // A text of blanks only would pass npos to substr, which throws, so it becomes an empty view.
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// Names used by the engine (table names, file names) lose their trailing
// blanks, as every fixed-width text of the system does before it is used.
std::string_view WithoutTrailingBlanks(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// The leading decimal digits of `text` as a number no larger than `limit`;
// nullopt without digits or above the limit. What follows the digits is not
// part of the number (a driver string text runs on to the next option).
std::optional<uint64_t> LeadingNumber(std::string_view text, uint64_t limit) {
  uint64_t value = 0;
  // For an unsigned target from_chars takes neither a sign nor leading blanks, so "-1" and "+5"
  // fail. "12/TCF=x" gives 12, and a number too large for 64 bits reports an error instead of
  // wrapping.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() || value > limit) return std::nullopt;
  return value;
}

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

std::string ApplyDecimalCheck(EngineOptions& options, const OptionText& text) {
  std::string before = OnOff(options.decimal_check);
  // Only a value starting with OFF switches the check off; "no" or an empty value switches it on.
  if (text.value) options.decimal_check = !StartsWithNoCase(*text.value, "OFF");
  return before;
}

std::string ApplyFullBuild(EngineOptions& options, const OptionText& text) {
  std::string before = OnOff(options.full_build);
  // The reverse of DecimalCheck: only a value starting with ON switches it on, so "yes" switches
  // it off.
  if (text.value) options.full_build = StartsWithNoCase(*text.value, "ON");
  return before;
}

std::string ApplyFlags(OptionHost& host, const OptionText& text) {
  if (!host.TableOpen()) return {};
  std::string before = std::to_string(host.TableFlags());
  if (text.value) {
    // The limit makes the cast below lossless: 4294967295 is stored, 4294967296 is refused.
    if (const auto flags = LeadingNumber(*text.value, std::numeric_limits<uint32_t>::max())) {
      host.SetTableFlags(static_cast<uint32_t>(*flags));
    }
  }
  return before;
}

std::string ApplyNextTableName(OptionHost& host, const OptionText& text) {
  if (!host.TableOpen()) return {};
  return host.TableNameAfter(text.value ? WithoutTrailingBlanks(*text.value) : std::string_view{});
}

std::string ApplyTableNameQueue(OptionHost& host, const OptionText& text) {
  if (!text.value) return {};
  if (const auto queue = LeadingNumber(*text.value, std::numeric_limits<uint64_t>::max())) {
    host.FillTableNameQueue(*queue);
  }
  return {};
}

std::string ApplyControlFile(OptionHost& host, const OptionText& text) {
  std::string before = host.ControlFile();
  // "TCF=" stores an empty name, which clears the setting.
  if (text.value) host.SetControlFile(std::string(WithoutTrailingBlanks(*text.value)));
  return before;
}

std::string ApplyCacheSize(OptionHost& host, const OptionText& text) {
  std::string before = std::to_string(host.CacheSize());
  if (text.value) {
    // Without a blank or slash find_first_of gives npos and substr keeps the whole value;
    // "512K/TCF=x" is cut to "512K".
    const std::string_view size = text.value->substr(0, text.value->find_first_of(" /"));
    if (const auto bytes = ParseCacheSize(size)) host.SetCacheSize(*bytes);
  }
  return before;
}

}  // namespace

OptionText ParseOptionText(std::string_view text) {
  for (const KnownName& known : kNames) {
    if (!StartsWithNoCase(text, known.letters)) continue;
    OptionText parsed{known.name, std::nullopt};
    const std::string_view after = SkipBlanks(text.substr(known.letters.size()));
    // "FULLBUILD=" gets a present but empty value, so it counts as a write, unlike "FULLBUILD".
    if (!after.empty() && after.front() == '=') parsed.value = SkipBlanks(after.substr(1));
    return parsed;
  }
  return {};
}

std::string ApplyOption(EngineOptions& options, OptionHost& host, std::string_view text) {
  const OptionText parsed = ParseOptionText(text);
  switch (parsed.name) {
    case OptionName::kDecimalCheck: return ApplyDecimalCheck(options, parsed);
    case OptionName::kFullBuild: return ApplyFullBuild(options, parsed);
    case OptionName::kFlags: return ApplyFlags(host, parsed);
    case OptionName::kTableNameQueue: return ApplyTableNameQueue(host, parsed);
    case OptionName::kNextTableName: return ApplyNextTableName(host, parsed);
    case OptionName::kControlFile: return ApplyControlFile(host, parsed);
    case OptionName::kCacheSize: return ApplyCacheSize(host, parsed);
    case OptionName::kUnknown: break;
  }
  return {};
}

void ApplyDriverString(EngineOptions& options, OptionHost& host, std::string_view driver_string) {
  // The search goes on just behind the last slash, not behind the option it began, so a slash
  // inside a value starts a text too: "/TCF=a.tcf/FULLBUILD=ON" sets TCF to "a.tcf/FULLBUILD=ON"
  // and then turns FULLBUILD on.
  for (size_t slash = driver_string.find('/'); slash != std::string_view::npos;
       slash = driver_string.find('/', slash + 1)) {
    ApplyOption(options, host, driver_string.substr(slash + 1));
  }
}

void SetFullBuildProperty(EngineOptions& options, std::string_view value) {
  options.full_build = !value.empty();
}

std::string FullBuildProperty(const EngineOptions& options) {
  return options.full_build ? "1" : "";
}

}  // namespace kv::engine
