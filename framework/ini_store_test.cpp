/*
 * Runs IniStore on settings files below the fixture's directory and on windows of the console
 * backend, and compares what the store returns with what lies on disk. A typical test seeds a file
 * or leaves it absent, calls Init, performs the operation, and then reads the file through the
 * profile functions instead of the store. Init comes before the reads and writes because it fixes
 * the file name and storage kind they use. Table tests that reuse the one settings file remove or
 * overwrite it in each round, so no round sees the values of the one before. Window operations run
 * inside the backend's Run, and the last test shares one store between threads.
 */
#include "framework/ini_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/window_test_support.h"
#include "platform/env_test_support.h"
#include "platform/profile_file.h"
#include "platform/value_store.h"

namespace kv::framework {
namespace {

using platform::ReadProfileValue;
using platform::WindowDefinition;
using platform::WindowId;
using platform::WindowKind;
using platform::WindowPlacement;
using test_support::ConsoleFixture;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

class IniStoreTest : public ConsoleFixture {
 protected:
  // Gives only the path. The file does not exist until a test or the store writes it, which
  // several tests use to prove that nothing was saved.
  std::string Ini() const { return dir_.Join("kelvardo.INI"); }
  // Reads past the store, straight from the file, so a check cannot be satisfied by something the
  // store merely remembers. A missing key gives nullopt, which is distinct from an empty value.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const {
    return ReadProfileValue(Ini(), section, key);
  }
};

// The resizable flag matters to the store: a window of fixed size has its position saved and
// restored but not its width and height.
WindowDefinition Frame(bool resizable = true) {
  WindowDefinition frame;
  frame.caption = "Application";
  frame.kind = WindowKind::kFrame;
  frame.resizable = resizable;
  return frame;
}

// ---- Values ----------------------------------------------------------------

TEST(IniNumberTest, ParsesDecimalsAndTurnsAnythingElseIntoZero) {
  // The limits are the interesting rows: -2147483648 is the smallest 32-bit number and parses,
  // 2147483648 is one above the largest and gives 0, and the twenty nines do not fit 64 bits
  // either. Digits followed by anything but blanks, as in "12abc" and "1 2", give 0 and not the
  // leading 12 or 1.
  const struct {
    const char* text;
    int32_t number;
  } cases[] = {{"12", 12},          {"  -40  ", -40},         {"+7", 7},
               {"", 0},             {"abc", 0},               {"12abc", 0},
               {"1 2", 0},          {"-2147483648", INT32_MIN}, {"2147483648", 0},
               {"99999999999999999999", 0}};
  for (const auto& c : cases) EXPECT_EQ(IniNumber(c.text), c.number) << c.text;
}

TEST_F(IniStoreTest, ReadFieldTakesTheNthCommaSeparatedFieldAndStartsOverPastTheLast) {
  // The long value is 995 x's, a comma and eight y's, 1004 characters in all. Cut to 999, it keeps
  // 996 characters up to and including the comma and then three y's, so field 2 is "yyy".
  ASSERT_TRUE(WriteWholeFile(Ini(),
                             "[S]\nabc=a,b,c\nplain=whole\nempty=a,,c\ntrail=x,\nlong=" +
                                 std::string(995, 'x') + ",yyyyyyyy\n"));
  IniStore store;
  store.Init(Ini(), kIniFile, 0);
  // With three fields, n = 4 and n = 0 both give the first one. An empty field between commas or
  // after a trailing comma counts as a field and reads as "", and a missing key gives the unknown
  // text for n = 2 because that text has no comma.
  const struct {
    const char* key;
    int32_t n;
    const char* field;
  } cases[] = {
      {"abc", 1, "a"},   {"abc", 2, "b"},   {"abc", 3, "c"},     {"abc", 4, "a"},
      {"abc", 0, "a"},   {"plain", 1, "whole"}, {"plain", 3, "whole"}, {"empty", 2, ""},
      {"empty", 3, "c"}, {"trail", 2, ""},  {"missing", 2, "---Unknown---"},
      {"long", 2, "yyy"},  // the value is cut to 999 characters before it is split
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store.ReadField("S", c.key, c.n), c.field) << c.key << " " << c.n;
  }
}

TEST_F(IniStoreTest, NamesAndTheDefaultLoseTheirTrailingBlanks) {
  IniStore store;
  store.Init(Ini(), kIniFile, 0);
  // No file exists yet, so the default comes back, and it comes back as "7" because its blanks are
  // dropped too.
  EXPECT_EQ(store.ReadValue("Main   ", "XPos  ", "7  "), "7");
  store.WriteValue("Main  ", "Key  ", "value");
  EXPECT_EQ(store.ReadText("Main", "Key"), "value");
  // Looking the key up under the trimmed names in the file shows that the blanks were dropped
  // before writing, not just matched loosely when reading.
  EXPECT_EQ(Value("Main", "Key"), "value");
  store.DeleteValue("Main ", "Key ");
  EXPECT_EQ(Value("Main", "Key"), std::nullopt);
}

TEST_F(IniStoreTest, ReadIntoUsesTheVariableAsDefaultAndConvertsTheResult) {
  ASSERT_TRUE(WriteWholeFile(Ini(), "[W]\nnum=12\nbad=twelve\ntext=hello\n"));
  IniStore store;
  store.Init(Ini(), kIniFile, 0);
  // "bad" ends at 0 and not at its earlier 5, since the default stands in for a missing value, not
  // for one that fails to parse. The kAbsent row needs INT32_MIN to survive the trip through text
  // and back; if IniNumber refused it, a missing coordinate would turn into 0 and look like a
  // saved position.
  const struct {
    const char* key;
    int32_t before;
    int32_t after;
  } cases[] = {{"num", 5, 12}, {"bad", 5, 0}, {"missing", 5, 5},
               {"missing", WindowRecord::kAbsent, WindowRecord::kAbsent}};
  for (const auto& c : cases) {
    int32_t variable = c.before;
    store.ReadInto("W", c.key, variable);
    EXPECT_EQ(variable, c.after) << c.key;
  }
  std::string text = "kept";
  store.ReadInto("W", "missing", text);
  EXPECT_EQ(text, "kept");
  store.ReadInto("W", "text", text);
  EXPECT_EQ(text, "hello");
}

TEST_F(IniStoreTest, AMalformedFileReadsAsDefaultsAndIsRewrittenCleanly) {
  // The explicit length keeps the two NUL characters in the string; built from the literal alone,
  // it would end at the first one and the file would be well formed.
  ASSERT_TRUE(WriteWholeFile(Ini(), std::string("[Main]\nXPos=5\n\0\0garbage", 22)));
  IniStore store;
  store.Init(Ini(), kIniFile, 0);
  EXPECT_EQ(store.ReadValue("Main", "XPos", "dflt"), "dflt");
  EXPECT_EQ(store.Sectors()->size(), 0u);
  // One write replaces the malformed content as a whole: the NULs are gone, YPos is stored, and
  // the old XPos is not carried over, in line with its having read as the default above.
  store.WriteValue("Main", "YPos", "9");
  const std::string text = ReadWholeFile(Ini());
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(Value("Main", "YPos"), "9");
  EXPECT_EQ(Value("Main", "XPos"), std::nullopt);
}

TEST_F(IniStoreTest, TheFileNameIsCutToItsField) {
  IniStore store;
  store.Init(std::string(300, 'n'), kIniFile, 0);
  EXPECT_EQ(store.file_name(), std::string(kIniFileNameLimit, 'n'));
}

TEST_F(IniStoreTest, AnEmptyFileNameMeansTheUsersProfile) {
  // Points the user's profile below the test directory for as long as this object lives; without
  // it the test would write into the real profile of whoever runs it.
  platform::test_support::ScopedEnv config("XDG_CONFIG_HOME", dir_.Join("config"));
  IniStore store;
  store.Init("", kIniFile, 0);
  store.WriteValue("Main", "XPos", "21");
  EXPECT_EQ(store.ReadText("Main", "XPos"), "21");
  EXPECT_EQ(ReadProfileValue(platform::ProfileFilePath(""), "Main", "XPos"), "21");
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // profile path begins with the redirected directory.
  EXPECT_EQ(platform::ProfileFilePath("").rfind(dir_.Join("config"), 0), 0u);
  EXPECT_EQ(ReadWholeFile(Ini()), "<missing>");
}

TEST_F(IniStoreTest, TheStoreThatKeepsNothingReadsEmptyAndWritesNothing) {
  ASSERT_TRUE(WriteWholeFile(Ini(), "[Main]\nXPos=5\n"));
  IniStore store;
  store.Init(Ini(), kIniNowhere, 0);
  // Neither the 5 in the file nor the default "dflt" comes back, because this kind ignores both.
  EXPECT_EQ(store.ReadValue("Main", "XPos", "dflt"), "");
  store.WriteValue("Main", "YPos", "1");
  store.DeleteValue("Main", "XPos");
  // Kill is part of the check: with the other kinds it writes the sector list, which would add a
  // section to the file compared below.
  store.Kill();
  EXPECT_EQ(ReadWholeFile(Ini()), "[Main]\nXPos=5\n");
}

TEST_F(IniStoreTest, RegistryValuesLiveUnderTheFileNameAndSectionBelowTheRoot) {
  // The root key travels in Init's signed extra_data, hence the casts. An extra of 0 selects
  // kClassesRoot, and an empty file name gives the bare section "Main" with no leading backslash.
  const struct {
    const char* file_name;
    int32_t extra;
    uint32_t root;
    const char* key_path;
  } cases[] = {
      {"Software\\kelvardo", static_cast<int32_t>(platform::kCurrentUser), platform::kCurrentUser,
       "Software\\kelvardo\\Main"},
      {"Software\\kelvardo", 0, platform::kClassesRoot, "Software\\kelvardo\\Main"},
      {"", static_cast<int32_t>(platform::kCurrentUser), platform::kCurrentUser, "Main"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key_path);
    // A new file for each row, since the first and second rows share a key path and the first and
    // third a root.
    const std::string path = dir_.Join("values" + std::to_string(++n) + ".ini");
    platform::ValueStore values(path);
    IniStore store;
    // Has to come before the first value operation, and Init already reads the sector list;
    // otherwise that read would go to the user's own value store.
    store.UseValueStore(values);
    store.Init(c.file_name, kIniRegistry, c.extra);
    store.WriteValue("Main", "XPos", "10");
    EXPECT_EQ(values.Read(c.root, c.key_path, "XPos"), "10");
    EXPECT_EQ(store.ReadValue("Main", "XPos", "d"), "10");
    EXPECT_EQ(store.ReadValue("Main", "YPos", "d"), "d");
    // An empty value is no value: writing it deletes, reading it gives the default.
    store.WriteValue("Main", "XPos", "");
    EXPECT_EQ(values.Read(c.root, c.key_path, "XPos"), std::nullopt);
    EXPECT_EQ(store.ReadValue("Main", "XPos", "d"), "d");
    store.WriteValue("Main", "XPos", "11");
    store.DeleteValue("Main", "XPos");
    EXPECT_EQ(values.Read(c.root, c.key_path, "XPos"), std::nullopt);
  }
}

// ---- The sector list ---------------------------------------------------------

TEST_F(IniStoreTest, TheSectorListIsReadAtInitAndWrittenBackUnchangedAtKill) {
  const std::string unknown = "---Unknown---,---Unknown---,---Unknown---";
  const std::string long_field(150, 'f');
  // Each row gives the list as Init reads it and the values Kill then leaves. A missing record
  // reads as the unknown text, which has no commas and so fills all three fields; "solo" spreads
  // the same way and is written back as "solo,solo,solo". A count that does not parse is 0, and a
  // negative one also gives an empty list.
  const struct {
    const char* name;
    std::optional<std::string> file;  // nothing: no file
    std::vector<SectorRecord> read;
    std::vector<std::string> written;  // "Sectors", then "Sectors_1", ...
  } cases[] = {
      {"first run", std::nullopt, {}, {"0"}},
      {"two records",
       "[__Dont_Touch_Me__]\nSectors=2\nSectors_1=a,b,c\nSectors_2=d,e,f\n",
       {{"a", "b", "c"}, {"d", "e", "f"}},
       {"2", "a,b,c", "d,e,f"}},
      {"a missing record",
       "[__Dont_Touch_Me__]\nSectors=2\nSectors_1=a,b,c\n",
       {{"a", "b", "c"}, {"---Unknown---", "---Unknown---", "---Unknown---"}},
       {"2", "a,b,c", unknown}},
      {"a record without commas", "[__Dont_Touch_Me__]\nSectors=1\nSectors_1=solo\n",
       {{"solo", "solo", "solo"}}, {"1", "solo,solo,solo"}},
      {"fields longer than 99 characters",
       "[__Dont_Touch_Me__]\nSectors=1\nSectors_1=" + long_field + ",x,y\n",
       {{std::string(99, 'f'), "x", "y"}},
       {"1", std::string(99, 'f') + ",x,y"}},
      {"a count that is no number", "[__Dont_Touch_Me__]\nSectors=many\nSectors_1=a,b,c\n", {},
       {"0"}},
      {"a negative count", "[__Dont_Touch_Me__]\nSectors=-2\n", {}, {"0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Ini().c_str());
    if (c.file) {
      ASSERT_TRUE(WriteWholeFile(Ini(), *c.file));
    }
    IniStore store;
    // Before Init and after Kill there is no list at all, which differs from the empty list that
    // Init makes on a first run.
    EXPECT_EQ(store.Sectors(), std::nullopt);
    store.Init(Ini(), kIniFile, 0);
    EXPECT_EQ(store.Sectors(), c.read);
    store.Kill();
    EXPECT_EQ(store.Sectors(), std::nullopt);
    EXPECT_EQ(Value(kSectorSection, "Sectors"), c.written[0]);
    for (size_t i = 1; i < c.written.size(); ++i) {
      EXPECT_EQ(Value(kSectorSection, "Sectors_" + std::to_string(i)), c.written[i]);
    }
    // A second Kill has no list left to write.
    std::remove(Ini().c_str());
    store.Kill();
    EXPECT_EQ(ReadWholeFile(Ini()), "<missing>");
  }
}

TEST_F(IniStoreTest, AWildSectorCountIsCutSoInitEnds) {
  ASSERT_TRUE(WriteWholeFile(Ini(), "[__Dont_Touch_Me__]\nSectors=2000000000\n"));
  IniStore store;
  store.Init(Ini(), kIniFile, 0);
  ASSERT_TRUE(store.Sectors());
  // None of the records exists in the file, so the size comes from the count alone, cut from
  // 2000000000 to 4096.
  EXPECT_EQ(static_cast<int64_t>(store.Sectors()->size()), kMaxSectors);
}

TEST_F(IniStoreTest, InitHookRunsBeforeTheSectorListIsRead) {
  ASSERT_TRUE(WriteWholeFile(Ini(), "[__Dont_Touch_Me__]\nSectors=1\nSectors_1=old,b,c\n"));
  struct Hooked : IniStore {
    // The override can already write through the store, as file name and kind are set by then. Its
    // value replaces "old,b,c" on disk, and the list shows "new" only if Init reads the records
    // afterwards.
    void InitHook() override { WriteValue(kSectorSection, "Sectors_1", "new,b,c"); }
  } store;
  store.Init(Ini(), kIniFile, 0);
  const std::vector<SectorRecord> expected = {{"new", "b", "c"}};
  EXPECT_EQ(store.Sectors(), expected);
}

// ---- Windows -----------------------------------------------------------------

TEST_F(IniStoreTest, SaveWindowWritesTheKeysThatTheWindowsStateCalls) {
  const std::optional<std::string> none;
  const struct {
    const char* script;
    bool resizable;
    // Maximize, Minimize, XPos, YPos, Width, Height
    std::optional<std::string> keys[6];
  } cases[] = {
      {"move Application 30 40\nresize Application 500 300\n", true,
       {"No", "No", "30", "40", "500", "300"}},
      {"maximize Application\n", true, {"Yes", "No", none, none, none, none}},
      {"minimize Application\n", true, {"No", "Yes", none, none, none, none}},
      {"move Application 7 8\n", false, {"No", "No", "7", "8", none, none}},
  };
  const char* const names[] = {"Maximize", "Minimize", "XPos", "YPos", "Width", "Height"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Values of an earlier run that the window's state no longer calls for go.
    ASSERT_TRUE(WriteWholeFile(Ini(), "[Main]\nXPos=1\nYPos=2\nWidth=3\nHeight=4\nOther=kept\n"));
    IniStore store;
    store.Init(Ini(), kIniFile, 0);
    std::unique_ptr<platform::ConsoleBackend> ws = Backend(std::string(c.script) + "wait idle\n");
    ws->Run([&] {
      const WindowId window = ws->OpenWindow(Frame(c.resizable));
      while (std::optional<platform::WindowEvent> event = ws->WaitEvent(window)) {
        // Saving comes before DefaultAction handles the close event, because a window that is no
        // longer open saves nothing.
        if (event->code == platform::kEventCloseDown) store.SaveWindow("Main", *ws, window);
        ws->DefaultAction(window, *event);
      }
      return 0;
    });
    ws.reset();
    // The seeded numbers 1 to 4 make the empty expectations meaningful: a maximised window must
    // remove all four keys, and a window of fixed size must remove Width and Height, while keys of
    // others in the section stay.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Value("Main", names[i]), c.keys[i]) << names[i];
    EXPECT_EQ(Value("Main", "Other"), "kept");
  }
}

TEST_F(IniStoreTest, SaveWindowOfAWindowThatIsNotOpenSavesNothing) {
  IniStore store;
  store.Init(Ini(), kIniFile, 0);
  std::unique_ptr<platform::ConsoleBackend> ws = Backend("");
  ws->Run([&] {
    const WindowId window = ws->OpenWindow(Frame());
    // The identifier is kept but the window is gone, so its state cannot be read and not even an
    // empty section may appear.
    ws->CloseWindow(window);
    store.SaveWindow("Main", *ws, window);
    return 0;
  });
  EXPECT_EQ(ReadWholeFile(Ini()), "<missing>");
}

TEST_F(IniStoreTest, RestoreWindowAppliesWhatWasSavedAndNothingElse) {
  // The console opens a frame at 0,0 with the size 640x400.
  const struct {
    const char* name;
    std::optional<std::string> file;
    bool resizable;
    uint8_t got;
    WindowPlacement after;
  } cases[] = {
      {"first run", std::nullopt, true, 0, {0, 0, 640, 400, false, false, true}},
      {"lower-case yes", "[Main]\nMaximize=yes\nXPos=5\nYPos=6\n", true, 0,
       {0, 0, 640, 400, false, false, true}},
      {"normal", "[Main]\nMaximize=No\nMinimize=No\nXPos=30\nYPos=40\nWidth=500\nHeight=300\n",
       true, 1, {30, 40, 500, 300, false, false, true}},
      {"maximised", "[Main]\nMaximize=Yes\nMinimize=No\n", true, 1,
       {0, 0, 640, 400, true, false, true}},
      {"minimised", "[Main]\nMaximize=No\nMinimize=Yes\n", true, 1,
       {0, 0, 640, 400, false, true, true}},
      {"fixed size", "[Main]\nMaximize=No\nXPos=3\nYPos=4\nWidth=500\nHeight=300\n", false, 1,
       {3, 4, 640, 400, false, false, false}},
      {"only a horizontal position", "[Main]\nMaximize=No\nXPos=12\n", true, 1,
       {12, 0, 640, 400, false, false, true}},
      {"numbers that do not parse", "[Main]\nMaximize=No\nXPos=left\nYPos=9\n", true, 1,
       {0, 9, 640, 400, false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Ini().c_str());
    if (c.file) {
      ASSERT_TRUE(WriteWholeFile(Ini(), *c.file));
    }
    IniStore store;
    store.Init(Ini(), kIniFile, 0);
    std::unique_ptr<platform::ConsoleBackend> ws = Backend("");
    std::optional<WindowPlacement> after;
    WindowRecord record;
    ws->Run([&] {
      const WindowId window = ws->OpenWindow(Frame(c.resizable));
      record = store.RestoreWindow("Main", *ws, window);
      // The placement has to be taken while the window is still open; it is kept outside the
      // lambda for the checks after Run.
      after = ws->Placement(window);
      ws->CloseWindow(window);
      return 0;
    });
    ASSERT_TRUE(after);
    EXPECT_EQ(record.GOT, c.got);
    EXPECT_EQ(after->x, c.after.x);
    EXPECT_EQ(after->y, c.after.y);
    EXPECT_EQ(after->width, c.after.width);
    EXPECT_EQ(after->height, c.after.height);
    EXPECT_EQ(after->maximized, c.after.maximized);
    EXPECT_EQ(after->minimized, c.after.minimized);
  }
}

TEST_F(IniStoreTest, WindowSectionsWrittenByManyThreadsAreNeverMixed) {
  IniStore store;
  store.Init(Ini(), kIniFile, 0);
  std::unique_ptr<platform::ConsoleBackend> ws = Backend("");
  std::vector<WindowRecord> seen;
  ws->Run([&] {
    // The two windows differ in all four numbers, so any blend of two saves, such as X 10 with Y
    // 21, matches neither.
    WindowDefinition a = Frame();
    a.kind = WindowKind::kWindow;
    a.x = 10;
    a.y = 11;
    a.width = 100;
    a.height = 101;
    WindowDefinition b = a;
    b.x = 20;
    b.y = 21;
    b.width = 200;
    b.height = 201;
    WindowDefinition target = a;
    const WindowId windows[2] = {ws->OpenWindow(a), ws->OpenWindow(b)};
    // Restoring changes the window it is given, so the reader gets a third one; applied to a
    // saver's window, it would alter the values being saved.
    const WindowId restored = ws->OpenWindow(target);
    std::atomic<bool> done{false};
    std::vector<std::thread> savers;
    for (const WindowId window : windows) {
      // The identifier is captured by value because the loop variable ends with its round while
      // the thread goes on running.
      savers.emplace_back([&, window] {
        for (int i = 0; i < 15; ++i) store.SaveWindow("Shared", *ws, window);
      });
    }
    std::thread reader([&] {
      while (!done) seen.push_back(store.RestoreWindow("Shared", *ws, restored));
    });
    for (std::thread& saver : savers) saver.join();
    done = true;
    reader.join();
    // Runs after all the threads are joined, so it needs no lock on seen, and it makes sure that
    // at least one record comes from a finished save even if the reader was never scheduled in
    // time.
    seen.push_back(store.RestoreWindow("Shared", *ws, restored));
    for (const WindowId window : {windows[0], windows[1], restored}) ws->CloseWindow(window);
    return 0;
  });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().GOT, 1);
  for (const WindowRecord& record : seen) {
    if (record.GOT == 0) continue;  // read before the first save
    const bool is_a = record.X == 10 && record.Y == 11 && record.W == 100 && record.H == 101;
    const bool is_b = record.X == 20 && record.Y == 21 && record.W == 200 && record.H == 201;
    EXPECT_TRUE(is_a || is_b) << record.X << "," << record.Y << " " << record.W << "x" << record.H;
  }
}

}  // namespace
}  // namespace kv::framework
