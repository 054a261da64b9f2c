// Engine options: option texts as SEND gives them and as driver strings hold
// them, the answers, and what each text changes or leaves alone.
#include "engine/driver/engine_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kv::engine {
namespace {

// An instance's surroundings: an open (or closed) table with its FLAGS
// value, the file's table names and the process's control file setting.
class FakeHost : public OptionHost {
 public:
  bool open = true;
  uint32_t flags = 7;
  // Tells a value that was left alone from one that was written again unchanged, which `flags`
  // cannot show.
  int flag_writes = 0;
  // Must stay sorted, because TableNameAfter does a binary search on it.
  std::vector<std::string> names = {"ITEMS", "ORDERS", "UNNAMED"};
  // The numbers as they arrived, in call order; no queue stands behind them.
  std::vector<uint64_t> queues_filled;
  std::string control_file;

  bool TableOpen() const override { return open; }
  uint32_t TableFlags() override { return flags; }
  void SetTableFlags(uint32_t value) override {
    flags = value;
    ++flag_writes;
  }
  std::string TableNameAfter(std::string_view name) override {
    // upper_bound finds the first name strictly greater than the given one: "" leads to ITEMS,
    // "ITEMS" to ORDERS, and "UNNAMED" to the end, which is answered with an empty text.
    const auto it = std::upper_bound(names.begin(), names.end(), std::string(name));
    return it == names.end() ? "" : *it;
  }
  void FillTableNameQueue(uint64_t queue) override { queues_filled.push_back(queue); }
  std::string ControlFile() const override { return control_file; }
  void SetControlFile(std::string name) override { control_file = std::move(name); }
  size_t CacheSize() const override { return cache_size; }
  void SetCacheSize(size_t bytes) override { cache_size = bytes; }
  // 64 MiB, or 67108864 bytes. The cache size test expects this start value as its kBefore, so the
  // two must change together.
  size_t cache_size = size_t{64} << 20;
};

// Pins the defaults as literals. Later tests take many expected values from a default-constructed
// EngineOptions, which would follow a changed default without failing.
TEST(EngineOptionsTest, DefaultsAreDecimalCheckOnAndFullBuildOff) {
  const EngineOptions options;
  EXPECT_TRUE(options.decimal_check);
  EXPECT_FALSE(options.full_build);
}

struct ParseCase {
  const char* text;
  OptionName name;
  // nullopt expects a read and "" expects a write of an empty value; the two must not be mixed up.
  std::optional<std::string_view> value;
};

// The PNMQ rows also guard the order of the name table. Were PNM tried first, "PNMQ=4096" would
// match it, find "Q" where "=" is expected, and come out as a read of PNM. " FULLBUILD=ON" is
// unknown because blanks are skipped only after the name, not before it.
TEST(EngineOptionsTest, ParseRecognisesNamesByTheirFirstLetters) {
  const ParseCase cases[] = {
      {"DecimalCheck", OptionName::kDecimalCheck, std::nullopt},
      {"decimalcheck=off", OptionName::kDecimalCheck, "off"},
      {"DECIMALCHECK  =  OFF", OptionName::kDecimalCheck, "OFF"},
      {"FULLBUILD=on", OptionName::kFullBuild, "on"},
      {"FullBuild =", OptionName::kFullBuild, ""},
      {"FLAGS=12", OptionName::kFlags, "12"},
      {"PNMQ=4096", OptionName::kTableNameQueue, "4096"},
      {"pnmq", OptionName::kTableNameQueue, std::nullopt},
      {"PNM=ITEMS", OptionName::kNextTableName, "ITEMS"},
      {"PNM", OptionName::kNextTableName, std::nullopt},
      {"TCF=/srv/shared/velmarix.tcf", OptionName::kControlFile, "/srv/shared/velmarix.tcf"},
      {"tcf= a b ", OptionName::kControlFile, "a b "},
      // The first letters decide; what follows the name without "=" reads.
      {"FLAGSHIP=3", OptionName::kFlags, std::nullopt},
      {"FULLBUILD ON", OptionName::kFullBuild, std::nullopt},
      {"TCFX", OptionName::kControlFile, std::nullopt},
      // Not engine options.
      {"QUICKSCAN=on", OptionName::kUnknown, std::nullopt},
      {"Recover=10", OptionName::kUnknown, std::nullopt},
      {"FULLBUIL=ON", OptionName::kUnknown, std::nullopt},
      {"DECIMAL=OFF", OptionName::kUnknown, std::nullopt},
      {"FLAG=1", OptionName::kUnknown, std::nullopt},
      {"PN", OptionName::kUnknown, std::nullopt},
      {" FULLBUILD=ON", OptionName::kUnknown, std::nullopt},
      {"=ON", OptionName::kUnknown, std::nullopt},
      {"", OptionName::kUnknown, std::nullopt},
  };
  for (const ParseCase& c : cases) {
    const OptionText parsed = ParseOptionText(c.text);
    EXPECT_EQ(parsed.name, c.name) << c.text;
    EXPECT_EQ(parsed.value, c.value) << c.text;
  }
}

// One SEND on an instance in its default state, with an open table whose
// FLAGS value is 7 and no control file set.
struct SendCase {
  const char* text;
  const char* answer;
  // The whole option set is compared, so a text that also disturbs the other option fails its row.
  EngineOptions after;
  uint32_t flags_after;
  const char* control_file_after;
};

// "FLAGS=12/TCF=x" leaves the control file empty because ApplyOption takes one option per text;
// splitting at slashes is the work of ApplyDriverString. The TCF row with blanks at both ends
// loses those but keeps the one inside the name.
TEST(EngineOptionsTest, SendAnswersTheValueBeforeTheCallAndAppliesTheNewOne) {
  const EngineOptions defaults;
  // The braces fill decimal_check first and full_build second, here and in the expectations
  // further down.
  const EngineOptions check_off{false, false};
  const EngineOptions full_on{true, true};
  const SendCase cases[] = {
      {"DecimalCheck=OFF", "ON", check_off, 7, ""},
      {"decimalcheck=off", "ON", check_off, 7, ""},
      {"DECIMALCHECK = Offline", "ON", check_off, 7, ""},
      {"DecimalCheck=ON", "ON", defaults, 7, ""},
      {"DecimalCheck=no", "ON", defaults, 7, ""},  // anything but OFF... is ON
      {"DecimalCheck=", "ON", defaults, 7, ""},
      {"FULLBUILD=on", "OFF", full_on, 7, ""},
      {"fullbuild = ON", "OFF", full_on, 7, ""},
      {"FULLBUILD=Once", "OFF", full_on, 7, ""},  // starts with ON
      {"FULLBUILD=yes", "OFF", defaults, 7, ""},
      {"FULLBUILD=", "OFF", defaults, 7, ""},
      {"FLAGS=12", "7", defaults, 12, ""},
      {"flags = 4294967295", "7", defaults, 4294967295u, ""},
      {"FLAGS=0", "7", defaults, 0, ""},
      {"FLAGS=12/TCF=x", "7", defaults, 12, ""},  // the number ends at the first non-digit
      {"TCF=/srv/shared/velmarix.tcf", "", defaults, 7, "/srv/shared/velmarix.tcf"},
      {"TCF=  /srv/a b.tcf  ", "", defaults, 7, "/srv/a b.tcf"},
      {"TCF=", "", defaults, 7, ""},
      {"PNM", "ITEMS", defaults, 7, ""},
      {"PNM=", "ITEMS", defaults, 7, ""},
      {"PNM=ITEMS", "ORDERS", defaults, 7, ""},
      {"PNM=ORDERS   ", "UNNAMED", defaults, 7, ""},
      {"PNM=UNNAMED", "", defaults, 7, ""},
      {"PNMQ=4096", "", defaults, 7, ""},
  };
  for (const SendCase& c : cases) {
    // Fresh for each row, so that no row sees what an earlier one changed.
    EngineOptions options;
    FakeHost host;
    EXPECT_EQ(ApplyOption(options, host, c.text), c.answer) << c.text;
    EXPECT_EQ(options, c.after) << c.text;
    EXPECT_EQ(host.flags, c.flags_after) << c.text;
    EXPECT_EQ(host.control_file, c.control_file_after) << c.text;
  }
}

// CACHESIZE answers the budget before the call in bytes; a value is a size
// with an optional binary suffix, ending at a blank or at the next option.
TEST(EngineOptionsTest, CacheSizeAnswersTheBudgetAndTakesOnlyASize) {
  struct Case {
    const char* text;
    // The expected budget in bytes. The answer needs no field, as each row starts from kBefore and
    // must report it.
    size_t after;
  };
  constexpr size_t kBefore = size_t{64} << 20;
  const Case cases[] = {
      {"CACHESIZE=32M", size_t{32} << 20},
      {"cachesize = 1048576", size_t{1} << 20},
      {"CacheSize=2g", size_t{2} << 30},
      {"CACHESIZE=512K/TCF=x", size_t{512} << 10},
      {"CACHESIZE=8M  ", size_t{8} << 20},
      {"CACHESIZE", kBefore},
      {"CACHESIZE=", kBefore},
      {"CACHESIZE=0", kBefore},
      {"CACHESIZE=lots", kBefore},
      {"CACHESIZE=12Q", kBefore},
      {"CACHESIZE=-1M", kBefore},
  };
  for (const Case& c : cases) {
    EngineOptions options;
    FakeHost host;
    // The answer is plain bytes whatever suffix the text used: "CACHESIZE=32M" answers "67108864"
    // and leaves the host at 33554432.
    EXPECT_EQ(ApplyOption(options, host, c.text), std::to_string(kBefore)) << c.text;
    EXPECT_EQ(host.cache_size, c.after) << c.text;
    EXPECT_EQ(options, EngineOptions{}) << c.text;
  }
  EXPECT_EQ(ParseOptionText("CACHESIZE=4M").name, OptionName::kCacheSize);
  // The full name is needed: "CACHE=4M" has eight characters and already fails the length check
  // against the nine of CACHESIZE.
  EXPECT_EQ(ParseOptionText("CACHE=4M").name, OptionName::kUnknown);
}

TEST(EngineOptionsTest, ReadingTextsAnswerTheCurrentValue) {
  // This and the host values below all differ from their defaults, so an answer that ignored the
  // current state would be caught.
  EngineOptions options{false, true};
  FakeHost host;
  host.flags = 42;
  host.control_file = "/srv/velmarix.tcf";
  const std::pair<const char*, const char*> cases[] = {
      {"DecimalCheck", "OFF"}, {"FULLBUILD", "ON"}, {"FLAGS", "42"}, {"TCF", "/srv/velmarix.tcf"}};
  for (const auto& [text, answer] : cases) EXPECT_EQ(ApplyOption(options, host, text), answer) << text;
  EXPECT_EQ(options, (EngineOptions{false, true}));
  EXPECT_EQ(host.flags, 42u);
  // A read that stored 42 back would pass the check on the value; only the count reveals it.
  EXPECT_EQ(host.flag_writes, 0);
  EXPECT_EQ(host.control_file, "/srv/velmarix.tcf");
}

// One EngineOptions serves all four calls, so their order matters: each answer shows what the call
// before it left behind, and the last one reads the result of "off".
TEST(EngineOptionsTest, FullBuildAnswersOffTheFirstTimeAndOnTheSecond) {
  EngineOptions options;
  FakeHost host;
  EXPECT_EQ(ApplyOption(options, host, "FULLBUILD=on"), "OFF");
  EXPECT_EQ(ApplyOption(options, host, "FULLBUILD=on"), "ON");
  EXPECT_EQ(ApplyOption(options, host, "FULLBUILD=off"), "ON");
  EXPECT_EQ(ApplyOption(options, host, "FULLBUILD"), "OFF");
}

TEST(EngineOptionsTest, DecimalCheckWithoutValueInAnyCaseChangesNothing) {
  // The last text ends in blanks: they are skipped, no "=" follows, and it remains a read.
  for (const char* text : {"DECIMALCHECK", "decimalcheck", "DecimalCheck", "dEcImAlChEcK  "}) {
    EngineOptions options;
    FakeHost host;
    EXPECT_EQ(ApplyOption(options, host, text), "ON") << text;
    EXPECT_EQ(options, EngineOptions{}) << text;
  }
}

// Texts that must leave every option as it was, with their answers.
TEST(EngineOptionsTest, MalformedOrForeignTextsChangeNothing) {
  // Unknown names answer an empty text, while a known name with a missing "=" or an unusable value
  // still answers its current value. The FLAGS rows cover both limits: 4294967296 fits 64 bits but
  // is one above the 32-bit maximum, and the long row of nines overflows 64 bits during parsing.
  const std::pair<const char*, const char*> cases[] = {
      {"QUICKSCAN=on", ""},       {"Recover=10", ""},        {"REGISTER", ""},
      {"LOGFILE=trace.log", ""},  {"", ""},                  {"=", ""},
      {" DecimalCheck=OFF", ""},  {"FULL=ON", ""},           {"DECIMALCHEK=OFF", ""},
      {"FULLBUILD ON", "OFF"},    {"DecimalCheck OFF", "ON"}, {"FLAGS=", "7"},
      {"FLAGS=abc", "7"},         {"FLAGS=-1", "7"},         {"FLAGS=+5", "7"},
      {"FLAGS=4294967296", "7"},  {"FLAGS=99999999999999999999999", "7"},
      {"FLAGS 12", "7"},          {"PNMQ", ""},              {"PNMQ=", ""},
      {"PNMQ=queue", ""},         {"TCF /srv/x.tcf", ""},
  };
  for (const auto& [text, answer] : cases) {
    EngineOptions options;
    FakeHost host;
    EXPECT_EQ(ApplyOption(options, host, text), answer) << text;
    EXPECT_EQ(options, EngineOptions{}) << text;
    EXPECT_EQ(host.flags, 7u) << text;
    EXPECT_EQ(host.flag_writes, 0) << text;
    EXPECT_EQ(host.control_file, "") << text;
    // PNMQ answers an empty text whether or not it fills a queue, so this list is the only
    // evidence that the host was not called.
    EXPECT_TRUE(host.queues_filled.empty()) << text;
  }
}

// The fake still holds FLAGS 7 and three table names while closed, so an empty answer proves that
// TableOpen was asked before the values were used.
TEST(EngineOptionsTest, TableOptionsDoNothingWhileNoTableIsOpen) {
  for (const char* text : {"FLAGS", "FLAGS=12", "PNM", "PNM=ITEMS"}) {
    EngineOptions options;
    FakeHost host;
    host.open = false;
    EXPECT_EQ(ApplyOption(options, host, text), "") << text;
    EXPECT_EQ(host.flag_writes, 0) << text;
  }
  // The others serve a closed table as well.
  EngineOptions options;
  FakeHost host;
  host.open = false;
  EXPECT_EQ(ApplyOption(options, host, "FULLBUILD=ON"), "OFF");
  EXPECT_EQ(ApplyOption(options, host, "DecimalCheck=OFF"), "ON");
  EXPECT_EQ(ApplyOption(options, host, "TCF=/srv/x.tcf"), "");
  EXPECT_EQ(ApplyOption(options, host, "PNMQ=77"), "");
  // Both changes must have landed in the same instance: the check off and the full build on.
  EXPECT_EQ(options, (EngineOptions{false, true}));
  EXPECT_EQ(host.control_file, "/srv/x.tcf");
  EXPECT_EQ(host.queues_filled, std::vector<uint64_t>{77});
}

TEST(EngineOptionsTest, TableNameQueueHandsTheNumberToTheHost) {
  EngineOptions options;
  FakeHost host;
  // The largest 64-bit number, 2^64 - 1, must arrive whole; a narrower or signed type on the way
  // would change it.
  EXPECT_EQ(ApplyOption(options, host, "PNMQ=18446744073709551615"), "");
  EXPECT_EQ(ApplyOption(options, host, "pnmq = 12"), "");
  EXPECT_EQ(host.queues_filled, (std::vector<uint64_t>{18446744073709551615u, 12}));
}

// Has no answer field, because ApplyDriverString returns nothing; only the state left behind can
// be checked.
struct DriverStringCase {
  const char* driver_string;
  EngineOptions after;
  uint32_t flags_after;
  const char* control_file_after;
};

// Texts are applied from left to right, so the later one wins in "/FULLBUILD=ON/FULLBUILD=OFF".
// "//QUICKSCAN=on/" yields three texts, "/QUICKSCAN=on/", "QUICKSCAN=on/" and an empty one, none
// of which names an option. The slashes of a TCF path start texts as well, such as
// "srv/shared/velmarix.tcf", and these are unknown too.
TEST(EngineOptionsTest, DriverStringAppliesTheTextAfterEverySlashInOrder) {
  const EngineOptions defaults;
  const DriverStringCase cases[] = {
      {"", defaults, 7, ""},
      {"FULLBUILD=ON", defaults, 7, ""},  // no slash: nothing is an option
      {"/FULLBUILD=ON", {true, true}, 7, ""},
      {"/FULLBUILD=ON/DecimalCheck=OFF", {false, true}, 7, ""},
      {"/fullbuild=on /decimalcheck=off /flags=3", {false, true}, 3, ""},
      {"/FULLBUILD=ON/FULLBUILD=OFF", defaults, 7, ""},
      {"/LOGFILE=trace.log/FULLBUILD=ON/ALLOWDETAILS", {true, true}, 7, ""},
      // TCF takes the rest of the driver string, slashes of a path included.
      {"/FLAGS=9/TCF=/srv/shared/velmarix.tcf", defaults, 9, "/srv/shared/velmarix.tcf"},
      // Placed before other options it swallows them as part of its name
      // (they are applied after it all the same).
      {"/TCF=a.tcf/FULLBUILD=ON", {true, true}, 7, "a.tcf/FULLBUILD=ON"},
      {"//QUICKSCAN=on/", defaults, 7, ""},
  };
  for (const DriverStringCase& c : cases) {
    EngineOptions options;
    FakeHost host;
    ApplyDriverString(options, host, c.driver_string);
    EXPECT_EQ(options, c.after) << c.driver_string;
    EXPECT_EQ(host.flags, c.flags_after) << c.driver_string;
    EXPECT_EQ(host.control_file, c.control_file_after) << c.driver_string;
  }
}

TEST(EngineOptionsTest, FullBuildPropertyTurnsItOnWithAnyValue) {
  EngineOptions options;
  EXPECT_EQ(FullBuildProperty(options), "");
  // The property looks only at whether the value is empty, so even "0" turns the option on,
  // whereas "FULLBUILD=0" would turn it off.
  SetFullBuildProperty(options, "0");
  EXPECT_TRUE(options.full_build);
  EXPECT_EQ(FullBuildProperty(options), "1");
  SetFullBuildProperty(options, "");
  EXPECT_FALSE(options.full_build);
  EXPECT_EQ(FullBuildProperty(options), "");
  // The property must leave the other option at its default.
  EXPECT_TRUE(options.decimal_check);
}

}  // namespace
}  // namespace kv::engine
