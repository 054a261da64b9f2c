/*
 * Drives WindowProcedure and small subclasses of it through scripted window sessions on a console
 * backend, and checks what the base class did. A test builds a backend from a script, creates and
 * runs the procedure inside the backend's Run, copies results out before the procedure is
 * destroyed, and then reads the transcript once the backend is gone. Helper components, relays,
 * targets, primaries and reporters write into one shared Log, so the order of calls across objects
 * can be compared as a single list. The first half covers the lifecycle, event levels, resets,
 * toolbar and field history with frame-like procedures. The second half runs one parameterized
 * form test over a table of insert, change and delete cases.
 */
#include "framework/window_procedure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/ini_store.h"
#include "framework/toolbar_relay.h"
#include "framework/window_test_support.h"
#include "platform/message_box.h"
#include "platform/profile_file.h"

namespace kv::framework {
namespace {

using platform::ControlDefinition;
using platform::Menu;
using platform::MenuItem;
using platform::StandardAction;
using platform::UseNumber;
using platform::WindowDefinition;
using platform::WindowEvent;
using platform::WindowKind;
using test_support::ConsoleFixture;
using test_support::EntriesOf;
using test_support::JsonObject;
using test_support::NumberOf;
using test_support::ReadWholeFile;

using Log = std::vector<std::string>;

// ---- Parts of the test programs ------------------------------------------

MenuItem Item(std::string text, std::string use_name,
              StandardAction action = StandardAction::kNone) {
  MenuItem item;
  item.text = std::move(text);
  item.use_name = std::move(use_name);
  item.action = action;
  return item;
}

// A frame like the program's: two demo commands, a standard action, Exit.
WindowDefinition Frame() {
  WindowDefinition frame;
  frame.caption = "Application";
  frame.kind = WindowKind::kFrame;
  Menu file{"&File", "?FILEMENU", 0, StandardAction::kNone, "", {}};
  file.items = {Item("E&xit", "?EXIT", StandardAction::kClose)};  // -2
  Menu demos{"Demos", "?DEMOS", 0, StandardAction::kNone, "", {}};
  demos.items = {Item("Forced Error", "?FORCEDERROR"),                   // -4
                 Item("Another Forced Error", "?DEMOSANOTHERFORCEDERROR")};  // -5
  Menu window{"&Window", "", 0, StandardAction::kWindowList, "", {}};
  window.items = {Item("T&ile", "?TILE", StandardAction::kTile)};  // -6
  frame.menus = {file, demos, window};
  // Numbers are assigned once the menus are complete. Scripts choose -4 and -5 and the tests
  // expect those values back, so a change to the menus has to be matched there.
  platform::AssignMenuUseNumbers(frame);
  return frame;
}

ControlDefinition Button(std::string text, UseNumber use) {
  ControlDefinition button;
  button.text = std::move(text);
  // The name is built from the use-number, so OK (2) becomes ?B2 and the toolbar's history button
  // (3012) becomes ?B3012.
  button.use_name = "?B" + std::to_string(use);
  button.use = use;
  return button;
}

constexpr UseNumber kField = 1;
constexpr UseNumber kOk = 2;
constexpr UseNumber kCancel = 3;
constexpr UseNumber kEdit = 4;
// 5 is skipped here because ToolbarProcedure gives that number to its list.
constexpr UseNumber kSave = 6;

// A form: a field (a button stands in for it), OK, Cancel and Edit, which
// changes the record (forms add Save).
WindowDefinition FormWindow() {
  WindowDefinition form;
  form.caption = "Form";
  form.controls = {Button("Field", kField), Button("OK", kOk), Button("Cancel", kCancel),
                   Button("Edit", kEdit)};
  return form;
}

// A component that notes what it is told.
class NotingComponent : public WindowComponent {
 public:
  // The name prefixes each log line, which lets a test pick out one component's calls, such as
  // those starting with "A:". The log is held by reference and has to outlive the component.
  NotingComponent(std::string name, Log& log) : name_(std::move(name)), log_(log) {}

  void Kill() override { log_.push_back(name_ + ":Kill"); }
  void Reset(uint8_t force) override {
    log_.push_back(name_ + ":Reset" + std::to_string(force));
  }
  // The answer does not change after a reset, so a component set to 1 asks again every time it is
  // polled.
  uint8_t NeedsReset() override { return needs_reset; }
  void ArmAlertKeys() override { log_.push_back(name_ + ":ArmAlertKeys"); }
  // Event codes go into the component's own list rather than the shared log, so the log keeps only
  // lifecycle calls. The returned level comes from the levels map. A code with no entry returns 0,
  // which lets the event go on.
  uint8_t HandleEvent(const WindowEvent& event) override {
    events.push_back(event.code);
    const auto claimed = levels.find(event.code);
    return claimed == levels.end() ? 0 : claimed->second;
  }
  // Update and Refresh leave no trace, so how often they are called does not affect the expected
  // logs.
  void Update() override {}
  void Refresh() override {}
  uint8_t WantsPrimarySaved() override { return 0; }
  uint8_t WantsPrimaryRestored() override { return 0; }
  void PrimarySaved() override {}
  void PrimaryRestored() override {}

  std::vector<int32_t> events;
  std::map<int32_t, uint8_t> levels;  // the level returned for an event code
  uint8_t needs_reset = 0;

 private:
  const std::string name_;
  Log& log_;
};

class NotingRelay : public ToolbarRelay {
 public:
  explicit NotingRelay(Log& log) : log_(log) {}
  void Kill() override {
    log_.push_back("relay:Kill");
    // The base Kill still runs after the note, so the relay is really taken down and only the
    // moment of the call is added to the log.
    ToolbarRelay::Kill();
  }

 private:
  Log& log_;
};

// A procedure in the program's shape: Init opens the window and restores it
// from the INI store, Kill saves it, HandleAccepted notes the use-numbers.
class FrameProcedure : public WindowProcedure {
 public:
  FrameProcedure(platform::WindowSystem& ws, IniStore& ini, WindowDefinition window, Log& log)
      : WindowProcedure(ws), ini_(ini), window_(std::move(window)), log_(log), relay_(log) {}

  // The base Init comes first because AddComponent and BUTTONS are used only after it. A nonzero
  // level returned before OpenWindow leaves the procedure with no window, and Run then skips the
  // event loop.
  uint8_t Init() override {
    log_.push_back("Init");
    const uint8_t level = WindowProcedure::Init();
    if (level != 0) return level;
    // Lets a test fail Init on purpose after the base part has succeeded but before anything is
    // attached or opened.
    if (init_level != 0) return init_level;
    FIRSTFIELD = 1;
    VCRREQUEST = &vcr_request;
    AttachToolbar(relay_);
    for (NotingComponent* component : components) AddComponent(*component);
    for (const ButtonEntry& button : buttons) BUTTONS->push_back(button);
    RESIZE = resizer;
    OpenWindow(window_, 0);
    // Restoring needs the window's identifier, so it follows OpenWindow. The result is kept so
    // that a test can see whether saved settings were found.
    restored = ini_.RestoreWindow("Main", window_system(), MYWINDOW);
    // Comes after the components were added, which is why "A:ArmAlertKeys" is the first line
    // component A logs.
    ArmAlertKeys();
    return 0;
  }

  // The base Kill runs first and its level decides the rest. A second Kill gets 5 back from it and
  // returns at once, so the settings are saved one time. The window is still open at this point,
  // so its position and size can be read.
  uint8_t Kill() override {
    const uint8_t level = WindowProcedure::Kill();
    if (level != 0) return level;
    // When Init stopped before OpenWindow, OPENED is still 0 and there is no position to save.
    if (OPENED != 0) {
      ini_.SaveWindow("Main", window_system(), MYWINDOW);
      log_.push_back("SaveWindow");
    }
    return 0;
  }

  uint8_t HandleAccepted() override {
    // Noted before the base handler and before the components see the event, so a choice is listed
    // even when a component then ends the loop on it.
    accepted.push_back(CurrentEvent().control);
    return WindowProcedure::HandleAccepted();
  }

  void OnOpened() override {
    // The event current at this moment shows what triggered the opening: the open event normally,
    // or the gained focus when the open event was skipped.
    opened_at.push_back(CurrentEvent().code);
    WindowProcedure::OnOpened();
  }

  uint8_t HandleWindowEvent() override {
    // Returning 0 without calling the base hides the open event from the base's window handling
    // only. The event still goes on to the components.
    if (skip_open_event && CurrentEvent().code == platform::kEventOpenWindow) return 0;
    return WindowProcedure::HandleWindowEvent();
  }

  uint8_t init_level = 0;
  bool skip_open_event = false;
  std::vector<NotingComponent*> components;
  std::vector<ButtonEntry> buttons;
  NotingComponent* resizer = nullptr;
  int32_t vcr_request = 0;
  std::vector<UseNumber> accepted;
  std::vector<int32_t> opened_at;  // the event during which OnOpened ran
  WindowRecord restored;

 private:
  IniStore& ini_;
  const WindowDefinition window_;
  Log& log_;
  NotingRelay relay_;
};

class WindowProcedureTest : public ConsoleFixture {
 protected:
  std::string Ini() const { return dir_.Join("kelvardo.INI"); }
  // Reads the settings file directly instead of asking IniStore, so a test checks what was written
  // to disk.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const {
    return platform::ReadProfileValue(Ini(), section, key);
  }
};

// ---- Lifecycle and events ------------------------------------------------

TEST_F(WindowProcedureTest, TheFrameSeesItsCommandsAndIsFoundAgainWhereItWasClosed) {
  // First run: no settings file yet.
  {
    IniStore ini;
    ini.Init(Ini(), kIniFile, 0);
    Log log;
    // The script picks commands by text and by use-number, then moves and resizes the frame before
    // leaving, so the saved settings must hold the later values 30, 40, 500 and 300.
    std::unique_ptr<platform::ConsoleBackend> ws =
        Backend("choose \"Forced Error\"\nchoose -5\nchoose T&ile\nmove Application 30 40\n"
                "resize Application 500 300\nwait idle\nchoose E&xit\n");
    uint8_t response = 0;
    std::vector<UseNumber> accepted;
    // Starts at 1 so that the expected 0 can only come from the restore, which finds no settings
    // on a first run.
    uint8_t got = 1;
    ws->Run([&] {
      FrameProcedure main(*ws, ini, Frame(), log);
      response = main.Run();
      accepted = main.accepted;
      got = main.restored.GOT;
      return 0;
    });
    ws.reset();
    ini.Kill();
    EXPECT_EQ(got, 0);
    EXPECT_EQ(response, kResponseCancelled);
    // Tile and Exit are standard actions and are not delivered as accepted events, so just the two
    // demo commands appear.
    EXPECT_EQ(accepted, (std::vector<UseNumber>{-4, -5}));
    EXPECT_EQ(Value("Main", "Maximize"), "No");
    EXPECT_EQ(Value("Main", "Minimize"), "No");
    EXPECT_EQ(Value("Main", "XPos"), "30");
    EXPECT_EQ(Value("Main", "YPos"), "40");
    EXPECT_EQ(Value("Main", "Width"), "500");
    EXPECT_EQ(Value("Main", "Height"), "300");
    EXPECT_EQ(Value(kSectorSection, "Sectors"), "0");
    const std::vector<JsonObject> t = Transcript();
    EXPECT_EQ(EntriesOf(t, "window_open").size(), 1u);
    EXPECT_EQ(EntriesOf(t, "window_close").size(), 1u);
    EXPECT_EQ(EntriesOf(t, "standard_action").size(), 2u);  // tile, and exit's close
  }
  // Next run: the frame comes back at the saved place and size.
  {
    // Uses the same settings file as the first block, so this run starts from what the first one
    // saved.
    IniStore ini;
    ini.Init(Ini(), kIniFile, 0);
    Log log;
    // The script neither moves nor closes the frame. Its end brings the close-down, which ends the
    // event loop.
    std::unique_ptr<platform::ConsoleBackend> ws = Backend("wait window Application\nwait idle\n");
    ws->Run([&] {
      FrameProcedure main(*ws, ini, Frame(), log);
      main.Run();
      return 0;
    });
    ws.reset();
    // The close entry carries the window's final place and size. Nothing in this script changes
    // them, so 30, 40, 500 and 300 must come from the restore.
    const std::vector<JsonObject> closed = EntriesOf(Transcript(), "window_close");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(NumberOf(closed[0], "x"), 30);
    EXPECT_EQ(NumberOf(closed[0], "y"), 40);
    EXPECT_EQ(NumberOf(closed[0], "width"), 500);
    EXPECT_EQ(NumberOf(closed[0], "height"), 300);
  }
}

TEST_F(WindowProcedureTest, AFailedInitSkipsTheEventLoopButStillKills) {
  IniStore ini;
  ini.Init(Ini(), kIniFile, 0);
  Log log;
  NotingComponent component("A", log);
  std::unique_ptr<platform::ConsoleBackend> ws = Backend("");
  uint8_t response = 0;
  uint8_t dead = 0;
  ws->Run([&] {
    FrameProcedure main(*ws, ini, Frame(), log);
    // A nonzero level makes Init return before the window is opened. Run then goes straight to
    // Kill, which sets DEAD, and the response stays cancelled.
    main.init_level = 2;
    response = main.Run();
    dead = main.DEAD;
    return 0;
  });
  ws.reset();
  EXPECT_EQ(response, kResponseCancelled);
  EXPECT_EQ(dead, 1);
  EXPECT_EQ(log, (Log{"Init"}));  // no window, so nothing saved
  EXPECT_TRUE(EntriesOf(Transcript(), "window_open").empty());
  // The settings file must not exist at all, since Kill skipped the save.
  EXPECT_EQ(ReadWholeFile(Ini()), "<missing>");
}

TEST_F(WindowProcedureTest, OpeningMarksTheWindowTheSecondSizeResetsAndComponentsSeeEverything) {
  IniStore ini;
  ini.Init(Ini(), kIniNowhere, 0);
  // Both cases use the same script, and the second differs by one reset: three are logged when the
  // open event is handled, two when the focus has to open the window.
  const struct {
    const char* name;
    bool skip_open_event;
    std::vector<int32_t> opened_at;
    Log log;
  } cases[] = {
      // Open: OnOpened resets; the first size only marks; the focus resets;
      // the script's resize is the second size and resets.
      {"open event", false, {platform::kEventOpenWindow},
       {"A:ArmAlertKeys", "A:Reset0", "A:Reset0", "A:Reset0", "A:Kill"}},
      // Without the open event handled, gaining the focus opens the window.
      {"focus before open", true, {platform::kEventGainFocus},
       {"A:ArmAlertKeys", "A:Reset0", "A:Reset0", "A:Kill"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    NotingComponent component("A", log);
    std::unique_ptr<platform::ConsoleBackend> ws =
        Backend("wait window Application\nwait idle\nresize Application 500 300\nwait idle\n");
    std::vector<int32_t> opened_at;
    ws->Run([&] {
      FrameProcedure main(*ws, ini, Frame(), log);
      main.components = {&component};
      main.skip_open_event = c.skip_open_event;
      main.Run();
      opened_at = main.opened_at;
      return 0;
    });
    ws.reset();
    EXPECT_EQ(opened_at, c.opened_at);
    Log parts;
    for (const std::string& line : log) {
      // rfind with position 0 matches only at the start of the line, so this is a prefix test. It
      // drops "Init", "relay:Kill" and "SaveWindow", which are not the component's own.
      if (line.rfind("A:", 0) == 0) parts.push_back(line);
    }
    EXPECT_EQ(parts, c.log);
    // The list is the same for both cases because skipping the open event in the window handler
    // does not keep it from the components. The first four events come from opening the window,
    // the next two from the script's resize, and the last from the end of the script.
    EXPECT_EQ(component.events,
              (std::vector<int32_t>{platform::kEventOpenWindow, platform::kEventSized,
                                    platform::kEventGainFocus, platform::kEventResizeRequest,
                                    platform::kEventSized, platform::kEventResizeRequest,
                                    platform::kEventCloseDown}));
  }
}

TEST_F(WindowProcedureTest, AComponentsLevelClaimsAnEventOrEndsTheLoop) {
  IniStore ini;
  ini.Init(Ini(), kIniNowhere, 0);
  const struct {
    uint8_t level;
    std::vector<UseNumber> accepted;  // as the frame's handler saw them
    size_t events_after_first;        // events the component saw after the first choice
  } cases[] = {
      {0, {-4, -5}, 2},  // -5, then the close-down at the end of the script
      {5, {-4, -5}, 2},  // claimed: no default action, the loop goes on
      {3, {-4}, 0},      // the loop ends at once; the window closes after Kill
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    Log log;
    NotingComponent component("A", log);
    // The same level is returned for every accepted event, so with 5 both choices are claimed,
    // while with 3 the first one already ends the loop.
    component.levels[platform::kEventAccepted] = c.level;
    std::unique_ptr<platform::ConsoleBackend> ws =
        Backend("wait window Application\nwait idle\nchoose -4\nwait idle\nchoose -5\n"
                "wait idle\n");
    std::vector<UseNumber> accepted;
    ws->Run([&] {
      FrameProcedure main(*ws, ini, Frame(), log);
      main.components = {&component};
      main.Run();
      accepted = main.accepted;
      return 0;
    });
    ws.reset();
    // With level 3 the frame still lists -4, because its own handler runs before the component
    // gets to end the loop.
    EXPECT_EQ(accepted, c.accepted);
    const auto first = std::find(component.events.begin(), component.events.end(),
                                 platform::kEventAccepted);
    ASSERT_NE(first, component.events.end());
    // The extra 1 leaves out the first accepted event itself. With level 0 the tail is -4, -5 and
    // the close-down, so 3 - 1 = 2; with level 3 the tail is -4 alone, giving 0.
    EXPECT_EQ(static_cast<size_t>(component.events.end() - first - 1), c.events_after_first);
    // One close is expected even when the loop was ended by level 3, because Run closes the window
    // after Kill.
    EXPECT_EQ(EntriesOf(Transcript(), "window_close").size(), 1u);
  }
}

TEST_F(WindowProcedureTest, AComponentThatNeedsAResetGetsOneAfterEachUnclaimedEvent) {
  IniStore ini;
  ini.Init(Ini(), kIniNowhere, 0);
  for (const uint8_t autorefresh : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(autorefresh));
    Log log;
    NotingComponent component("A", log);
    // Stays set for the whole run, so with AUTOREFRESH on, every event that reaches the component
    // leads to one more reset.
    component.needs_reset = 1;
    std::unique_ptr<platform::ConsoleBackend> ws =
        Backend("wait window Application\nwait idle\nchoose -4\nwait idle\n");
    ws->Run([&] {
      struct Refreshing : FrameProcedure {
        using FrameProcedure::FrameProcedure;
        uint8_t autorefresh = 1;
        uint8_t Init() override {
          const uint8_t level = FrameProcedure::Init();
          // Set after the frame's Init but before the event loop starts, so it applies from the
          // first event on.
          AUTOREFRESH = autorefresh;
          return level;
        }
      } main(*ws, ini, Frame(), log);
      main.autorefresh = autorefresh;
      main.components = {&component};
      main.Run();
      return 0;
    });
    ws.reset();
    const size_t resets = static_cast<size_t>(std::count(log.begin(), log.end(), "A:Reset0"));
    // The window's own resets come from OnOpened and the focus; AUTOREFRESH
    // adds one after each of the six events that reach the component (open,
    // size, focus, resize request, accepted, close-down).
    EXPECT_EQ(component.events.size(), 6u);
    // With AUTOREFRESH off the component's wish is ignored and only the window's 2 resets remain.
    // With it on, 2 + 6 = 8.
    EXPECT_EQ(resets, autorefresh != 0 ? 8u : 2u);
  }
}

TEST_F(WindowProcedureTest, KillTakesDownComponentsFrontToBackThenTheRelayThenTheResizer) {
  IniStore ini;
  ini.Init(Ini(), kIniFile, 0);
  Log log;
  // Declared outside the procedure because it does not own them: they must outlive both Run and
  // the second Kill.
  NotingComponent a("A", log), b("B", log), resizer("R", log);
  std::unique_ptr<platform::ConsoleBackend> ws = Backend("wait window Application\nwait idle\n");
  uint8_t second_kill = 0;
  size_t log_after_run = 0;
  ws->Run([&] {
    FrameProcedure main(*ws, ini, Frame(), log);
    main.components = {&a, &b};
    main.resizer = &resizer;
    main.Run();
    log_after_run = log.size();
    // Called after Run has already killed the procedure and closed the window. The call must
    // return 5 and add nothing to the log, which the size taken just before it proves.
    second_kill = main.Kill();
    return 0;
  });
  ws.reset();
  Log kills;
  for (const std::string& line : log) {
    // Keeps the lines that show the order of the teardown. SaveWindow comes last because the frame
    // saves after the base Kill has finished.
    if (line.find("Kill") != std::string::npos || line == "SaveWindow") kills.push_back(line);
  }
  EXPECT_EQ(kills, (Log{"A:Kill", "B:Kill", "relay:Kill", "R:Kill", "SaveWindow"}));
  EXPECT_EQ(second_kill, kHandlerHandled);
  EXPECT_EQ(log.size(), log_after_run);
  EXPECT_EQ(Value("Main", "Maximize"), "No");
}

TEST_F(WindowProcedureTest, ResponseButtonsEndTheProcedureWithTheirResponse) {
  IniStore ini;
  ini.Init(Ini(), kIniNowhere, 0);
  const struct {
    const char* script;
    uint8_t response;
    int32_t vcr_after;  // the navigation request is cleared on a cancel
  } cases[] = {
      {"press OK\n", kResponseCompleted, 7},
      {"press Cancel\n", kResponseCancelled, 0},
      {"close Form\n", kResponseCancelled, 7},
      {"press Edit\nwait idle\n", kResponseCancelled, 7},  // no response button: close-down
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Log log;
    std::unique_ptr<platform::ConsoleBackend> ws =
        Backend(std::string("wait window Form\nwait idle\n") + c.script);
    uint8_t response = 0;
    int32_t vcr = 0;
    std::vector<UseNumber> accepted;
    ws->Run([&] {
      FrameProcedure form(*ws, ini, FormWindow(), log);
      // OK and Cancel end the form only because they are listed here with a response. Edit is not
      // listed, so pressing it leaves the loop running.
      form.buttons = {{kOk, kResponseCompleted}, {kCancel, kResponseCancelled}};
      // A nonzero start value shows whether the request was cleared. Closing the window also
      // answers cancelled, yet it leaves the 7 in place; pressing Cancel sets it to 0.
      form.vcr_request = 7;
      response = form.Run();
      vcr = form.vcr_request;
      return 0;
    });
    ws.reset();
    EXPECT_EQ(response, c.response);
    EXPECT_EQ(vcr, c.vcr_after);
    EXPECT_EQ(EntriesOf(Transcript(), "window_close").size(), 1u);
  }
}

// A toolbar target that notes the commands it takes.
class NotingTarget : public ToolbarTarget {
 public:
  NotingTarget(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  void ShowButtons() override { log_.push_back(name_ + ":ShowButtons"); }
  void Activate() override { log_.push_back(name_ + ":Activate"); }
  uint8_t WantsToolbar() override { return wants; }
  void TakeToolbarEvent(const WindowEvent& event, int32_t* vcr_request) override {
    // In "browse:Take4 vcr4" the first 4 is the accepted control, kEdit, and the second is the
    // navigation request, which ToolbarProcedure happens to start at 4 too. A null request is
    // logged as -1.
    log_.push_back(name_ + ":Take" + std::to_string(event.control) + " vcr" +
                   std::to_string(vcr_request != nullptr ? *vcr_request : -1));
  }
  uint8_t wants = 0;

 private:
  const std::string name_;
  Log& log_;
};

// A procedure with a toolbar of two targets, a field with history and a list.
class ToolbarProcedure : public WindowProcedure {
 public:
  ToolbarProcedure(platform::WindowSystem& ws, ToolbarTarget& browse, ToolbarTarget& form,
                   std::string& live)
      : WindowProcedure(ws), browse_(browse), form_(form), live_(live) {}

  uint8_t Init() override {
    const uint8_t level = WindowProcedure::Init();
    if (level != 0) return level;
    FIRSTFIELD = kField;
    VCRREQUEST = &vcr_request;
    HISTORYKEY = 99;
    // The entry ties the field to the address of the live string, so recalling it overwrites the
    // caller's variable, which must outlive the procedure.
    HISTORY->push_back({kField, &live_, "remembered"});
    // Attaching also initializes the relay, so the targets are added afterwards. Selecting target
    // 10 is what logs "browse:Activate".
    AttachToolbar(relay);
    relay.AddTarget(10, browse_);
    relay.AddTarget(20, form_);
    relay.SelectTarget(10);
    WindowDefinition window = FormWindow();
    window.controls.push_back(Button("History", kToolbarHistoryControl));
    ControlDefinition rows;
    rows.kind = platform::ControlKind::kList;
    rows.use_name = "?ROWS";
    rows.use = 5;
    rows.columns = {{"Name", 10, 20}};
    window.controls.push_back(rows);
    OpenWindow(window, 0);
    // The rows are set on the open window, since the call needs MYWINDOW.
    window_system().SetListRows(MYWINDOW, 5, {{"one"}, {"two"}});
    return 0;
  }

  uint8_t Kill() override {
    // Read before the base Kill, which takes the relay down; afterwards the last selected target
    // could no longer be observed this way.
    current_at_kill = relay.Current();
    return WindowProcedure::Kill();
  }

  ToolbarRelay relay;
  int32_t vcr_request = 4;
  ToolbarTarget* current_at_kill = nullptr;

 private:
  ToolbarTarget& browse_;
  ToolbarTarget& form_;
  std::string& live_;
};

TEST_F(WindowProcedureTest, AcceptedControlsReachTheToolbarsTargetAndItsHistoryButtonRecalls) {
  Log log;
  NotingTarget browse("browse", log), form("form", log);
  // Just the form target wants the toolbar, so the list's new selection moves it from browse to
  // form.
  form.wants = 1;
  std::string live = "typed";
  std::unique_ptr<platform::ConsoleBackend> ws =
      Backend("wait window Form\nwait idle\npress Edit\npress History\nwait idle\n"
              "select ?ROWS 1\nwait idle\npress Edit\nwait idle\n");
  ToolbarTarget* current_at_kill = nullptr;
  ws->Run([&] {
    ToolbarProcedure procedure(*ws, browse, form, live);
    procedure.Run();
    current_at_kill = procedure.current_at_kill;
    return 0;
  });
  ws.reset();
  // The history button recalls the focused field (the first field); the new
  // selection of a list hands the toolbar to the last target that wants it.
  EXPECT_EQ(log, (Log{"browse:Activate", "browse:Take4 vcr4", "browse:Take3012 vcr4",
                      "form:Take4 vcr4"}));
  EXPECT_EQ(live, "remembered");
  EXPECT_EQ(current_at_kill, &form);
}

// A procedure whose Edit button raises the alert keys of a list, as the
// keyboard would on the focused field.
class HistoryProcedure : public WindowProcedure {
 public:
  HistoryProcedure(platform::WindowSystem& ws, std::string& live)
      : WindowProcedure(ws), live_(live) {}

  uint8_t Init() override {
    const uint8_t level = WindowProcedure::Init();
    if (level != 0) return level;
    FIRSTFIELD = kField;
    HISTORYKEY = history_key;
    HISTORY->push_back({kField, &live_, "remembered"});
    OpenWindow(FormWindow(), 0);
    return 0;
  }

  uint8_t HandleAccepted() override {
    if (CurrentEvent().control == kEdit) {
      WindowEvent alert;
      alert.code = platform::kEventAlertKey;
      alert.control = kField;
      alert.key_code = key_code;
      // The alert is posted, not handled on the spot, so it arrives through the event loop like a
      // key press, after the current accepted event is finished.
      window_system().PostEvent(MYWINDOW, alert);
    }
    return WindowProcedure::HandleAccepted();
  }

  int32_t history_key = 0;
  int32_t key_code = 0;

 private:
  std::string& live_;
};

TEST_F(WindowProcedureTest, TheHistoryKeyOnAFieldRecallsItsSavedValue) {
  // Recall needs a matching key, so 98 against 99 leaves "typed". In the last case both are 0 and
  // still nothing is recalled, because a history key of 0 means there is none.
  const struct {
    int32_t history_key;
    int32_t key_code;
    const char* live_after;
  } cases[] = {{99, 99, "remembered"}, {99, 98, "typed"}, {0, 0, "typed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key_code);
    std::string live = "typed";
    std::unique_ptr<platform::ConsoleBackend> ws =
        Backend("wait window Form\nwait idle\npress Edit\nwait idle\n");
    ws->Run([&] {
      HistoryProcedure procedure(*ws, live);
      procedure.history_key = c.history_key;
      procedure.key_code = c.key_code;
      procedure.Run();
      return 0;
    });
    ws.reset();
    EXPECT_EQ(live, c.live_after);
  }
}

// ---- Forms ----------------------------------------------------------------

// A primary file of one text field, with images, that notes its operations.
class TextPrimary : public FormPrimary {
 public:
  explicit TextPrimary(Log& log) : log_(log) {}

  uint16_t SaveImage() override {
    // Numbers start at 1, so a SAVED that is still 0 finds no image here.
    images_[++next_] = record;
    return next_;
  }
  void RestoreImage(uint16_t image) override {
    // The lookup comes first because operator[] would add an empty image for an unknown number and
    // spoil the count in images_held. The image stays held after a restore and needs its own
    // DiscardImage.
    if (images_.count(image) != 0) record = images_[image];
  }
  void DiscardImage(uint16_t image) override { images_.erase(image); }
  uint8_t Use(uint8_t) override { return 0; }
  uint8_t MatchesImage(uint16_t image) override {
    // This is how a form finds out whether the record changed: after Edit the record is "initial+"
    // while the image holds "initial", so the result is 0. An unknown image never matches.
    return images_.count(image) != 0 && images_[image] == record ? 1 : 0;
  }
  uint8_t Insert() override { return Note("Insert", insert_results); }
  std::string CurrentPosition() override { return "pos:" + record; }
  void RereadByPosition(const std::string& position) override {
    // Only the position is noted and the record stays as it is, so a test checks which record was
    // asked for, such as "pos:initial+".
    log_.push_back("Reread " + position);
  }
  void SnapshotLinks() override {}
  uint8_t Update(bool) override { return Note("Update", update_results); }
  uint8_t Delete(bool ask) override {
    // The log keeps the two ways of deleting apart, so a case can check whether confirmation was
    // requested.
    return Note(ask ? "Delete asking" : "Delete", delete_results);
  }
  uint8_t CancelAutoNumber() override { return Note("CancelAutoNumber", cancel_results); }
  uint8_t AssignAutoNumbers() override { return Note("AssignAutoNumbers", assign_results); }

  // Images still held; every image the procedure made is released by Kill.
  size_t images_held() const { return images_.size(); }

  std::string record = "initial";
  // Results of the next calls, in order; 0 once they are used up.
  std::deque<uint8_t> insert_results, update_results, delete_results, cancel_results,
      assign_results;

 private:
  uint8_t Note(const std::string& name, std::deque<uint8_t>& results) {
    // Logged before the result is looked up, so failed calls appear too. With results {1}, the
    // first call returns 1 and later ones return 0, which is how a retry comes to succeed.
    log_.push_back(name);
    if (results.empty()) return 0;
    const uint8_t result = results.front();
    results.pop_front();
    return result;
  }

  Log& log_;
  std::map<uint16_t, std::string> images_;
  uint16_t next_ = 0;
};

// Questions answered from a list, then with No.
class AnsweringErrors : public ProcedureErrors {
 public:
  explicit AnsweringErrors(Log& log) : log_(log) {}
  uint8_t Raise(uint16_t id) override {
    log_.push_back("Raise " + std::to_string(id));
    return static_cast<uint8_t>(Next());
  }
  uint32_t AskById(uint16_t id, uint32_t buttons, uint32_t default_button) override {
    // The logged form is identifier, offered buttons, default button, so a change in how a
    // question is asked fails the test as well.
    log_.push_back("Ask " + std::to_string(id) + " " + std::to_string(buttons) + " " +
                   std::to_string(default_button));
    return Next();
  }
  std::deque<uint32_t> answers;

 private:
  uint32_t Next() {
    // Running out of answers gives No rather than an error, so a case lists answers only up to the
    // last one that differs from No.
    if (answers.empty()) return platform::kButtonNo;
    const uint32_t answer = answers.front();
    answers.pop_front();
    return answer;
  }
  Log& log_;
};

// A form procedure on TextPrimary: Edit changes the record.
class FormProcedure : public WindowProcedure {
 public:
  FormProcedure(platform::WindowSystem& ws, TextPrimary& primary, AnsweringErrors& errors)
      : WindowProcedure(ws), primary_(primary), errors_(errors) {}

  uint8_t Init() override {
    // Set before the base Init runs, so the request is already known there.
    REQUEST = request;
    const uint8_t level = WindowProcedure::Init();
    if (level != 0) return level;
    PRIMARY = &primary_;
    ERRORS = &errors_;
    FIRSTFIELD = kField;
    OKCONTROL = kOk;
    SAVECONTROL = kSave;
    // Only Cancel has a response entry. OK and Save are found through OKCONTROL and SAVECONTROL,
    // which lets the form carry out its request before it ends.
    BUTTONS->push_back({kCancel, kResponseCancelled});
    // A 0 in the case means keep the action the base Init left, so it is not copied over it.
    if (insert_action != 0) INSERTACTION = insert_action;
    if (delete_action != 0) DELETEACTION = delete_action;
    // Needs PRIMARY, ERRORS and the actions to be set. A delete done at once is carried out here
    // and returns a nonzero level, so no window is opened and Run skips the loop.
    const uint8_t prepared = PrepareRequest();
    if (prepared != 0) return prepared;
    WindowDefinition window = FormWindow();
    window.controls.push_back(Button("Save", kSave));
    OpenWindow(window, 0);
    return 0;
  }

  uint8_t HandleAccepted() override {
    // Changes the record before the base handler runs, turning "initial" into "initial+", so it no
    // longer matches the saved image and closing the form raises the save question.
    if (CurrentEvent().control == kEdit) primary_.record += "+";
    return WindowProcedure::HandleAccepted();
  }

  uint8_t request = kRequestInsert;
  uint8_t insert_action = 0;
  uint8_t delete_action = 0;

 private:
  TextPrimary& primary_;
  AnsweringErrors& errors_;
};

struct FormCase {
  const char* name;
  uint8_t request;
  const char* script;
  std::deque<uint32_t> answers;
  // Results for successive calls of each operation, 0 being success. An update list of {1} fails
  // the first Update; answering Yes then repeats it and the second succeeds.
  std::deque<uint8_t> insert_results, update_results, delete_results, cancel_results;
  // 0 keeps the default. Among the delete cases, 2 deletes at once with confirmation, 4 deletes at
  // once without it, and 1 opens the form and waits for OK.
  uint8_t insert_action, delete_action;
  uint8_t response;
  Log log;  // the primary's operations and the reporter's questions
  size_t windows_opened;
};

// googletest uses this to print a case by its name in failure messages instead of dumping its
// bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

// The question raised when a changed record would be abandoned; 38 is kErrorSaveRecord, and the
// other two numbers are the buttons and the default.
const std::string kAskSave = "Ask 38 70 64";

class FormTest : public WindowProcedureTest, public testing::WithParamInterface<FormCase> {};

TEST_P(FormTest, CarriesOutTheRequest) {
  const FormCase& c = GetParam();
  Log log;
  TextPrimary primary(log);
  primary.insert_results = c.insert_results;
  primary.update_results = c.update_results;
  primary.delete_results = c.delete_results;
  primary.cancel_results = c.cancel_results;
  AnsweringErrors errors(log);
  errors.answers = c.answers;
  std::unique_ptr<platform::ConsoleBackend> ws = Backend(c.script);
  uint8_t response = 0;
  ws->Run([&] {
    FormProcedure form(*ws, primary, errors);
    form.request = c.request;
    form.insert_action = c.insert_action;
    form.delete_action = c.delete_action;
    response = form.Run();
    return 0;
  });
  ws.reset();
  EXPECT_EQ(response, c.response);
  // The whole list must match in order, so an extra, missing or repeated operation fails the case.
  EXPECT_EQ(log, c.log);
  // Every image taken during the run must have been discarded, whichever way the form ended.
  EXPECT_EQ(primary.images_held(), 0u);
  const std::vector<JsonObject> t = Transcript();
  EXPECT_EQ(EntriesOf(t, "window_open").size(), c.windows_opened);
  // Opens and closes are compared with the same number, 0 for a delete at once, so a window left
  // open also fails.
  EXPECT_EQ(EntriesOf(t, "window_close").size(), c.windows_opened);
}

constexpr uint32_t kYes = platform::kButtonYes;
constexpr uint32_t kCancelAnswer = platform::kButtonCancel;

// In the case where the insert form stays open, insert action 3 makes OK insert "initial+" and
// prepare a next record with AssignAutoNumbers. Closing then cancels that unused number and
// rereads "pos:initial+", and the response is completed because a record was inserted. A saved
// insert that is then cancelled still answers cancelled, without a question, since nothing changed
// after the save.
INSTANTIATE_TEST_SUITE_P(
    Requests, FormTest,
    testing::Values(
        FormCase{"InsertCompletedByOk", kRequestInsert, "press Edit\npress OK\n", {}, {}, {}, {},
                 {}, 0, 0, kResponseCompleted, {"Insert"}, 1},
        FormCase{"InsertUnchangedClosedWithoutAQuestion", kRequestInsert, "close Form\n", {}, {},
                 {}, {}, {}, 0, 0, kResponseCancelled, {"CancelAutoNumber"}, 1},
        FormCase{"InsertChangedClosedAnsweringNo", kRequestInsert, "press Edit\nclose Form\n",
                 {platform::kButtonNo}, {}, {}, {}, {}, 0, 0, kResponseCancelled,
                 {kAskSave, "CancelAutoNumber"}, 1},
        FormCase{"InsertChangedClosedAnsweringYesPressesOk", kRequestInsert,
                 "press Edit\nclose Form\n", {kYes}, {}, {}, {}, {}, 0, 0, kResponseCompleted,
                 {kAskSave, "Insert"}, 1},
        FormCase{"InsertChangedClosedAnsweringCancelStaysOpen", kRequestInsert,
                 "press Edit\nclose Form\nwait idle\nclose Form\n", {kCancelAnswer}, {}, {}, {},
                 {}, 0, 0, kResponseCancelled, {kAskSave, kAskSave, "CancelAutoNumber"}, 1},
        FormCase{"AFailedInsertKeepsTheFormOpen", kRequestInsert,
                 "press Edit\npress OK\nwait idle\npress Cancel\n", {}, {1}, {}, {}, {}, 0, 0,
                 kResponseCancelled, {"Insert", kAskSave, "CancelAutoNumber"}, 1},
        FormCase{"AFailedCancelOfTheAutoNumberKeepsTheFormOpen", kRequestInsert,
                 "close Form\nwait idle\nclose Form\n", {}, {}, {}, {}, {1}, 0, 0,
                 kResponseCancelled, {"CancelAutoNumber", "CancelAutoNumber"}, 1},
        FormCase{"AnInsertFormThatStaysHandsBackTheRecordInsertedLast", kRequestInsert,
                 "press Edit\npress OK\nwait idle\nclose Form\n", {}, {}, {}, {}, {}, 3, 0,
                 kResponseCompleted,
                 {"Insert", "AssignAutoNumbers", "CancelAutoNumber", "Reread pos:initial+"}, 1},
        FormCase{"ASavedInsertThatIsCancelledAsksNothing", kRequestInsert,
                 "press Edit\npress Save\nwait idle\npress Cancel\n", {}, {}, {}, {}, {}, 0, 0,
                 kResponseCancelled, {"Insert", "CancelAutoNumber"}, 1},
        FormCase{"ASavedInsertChangedAgainIsUpdatedByOk", kRequestInsert,
                 "press Edit\npress Save\nwait idle\npress Edit\npress OK\n", {}, {}, {}, {},
                 {}, 0, 0, kResponseCompleted, {"Insert", "Update"}, 1},
        FormCase{"ASaveOnAChangeFormWritesAndStays", kRequestChange,
                 "press Edit\npress Save\nwait idle\npress OK\n", {}, {}, {}, {}, {}, 0, 0,
                 kResponseCompleted, {"Update"}, 1},
        FormCase{"AChangeThatFailsIsTriedAgainOnYes", kRequestChange, "press Edit\npress OK\n",
                 {kYes}, {}, {1}, {}, {}, 0, 0, kResponseCompleted,
                 {"Update", "Ask 37 70 64", "Update"}, 1},
        FormCase{"AnUnchangedChangeWritesNothing", kRequestChange, "press OK\n", {}, {}, {}, {},
                 {}, 0, 0, kResponseCompleted, {}, 1},
        FormCase{"ADeleteAtOnceRunsNoWindow", kRequestDelete, "", {}, {}, {}, {}, {}, 0, 2,
                 kResponseCompleted, {"Delete asking"}, 0},
        FormCase{"AFailedDeleteAtOnceIsCancelled", kRequestDelete, "", {}, {}, {}, {2}, {}, 0, 4,
                 kResponseCancelled, {"Delete"}, 0},
        FormCase{"ADeleteFormDeletesOnOk", kRequestDelete, "press OK\n", {}, {}, {}, {}, {}, 0, 1,
                 kResponseCompleted, {"Delete"}, 1},
        FormCase{"AFailedDeleteAsksAndCancelKeepsTheForm", kRequestDelete,
                 "press OK\nwait idle\npress Cancel\n", {kCancelAnswer}, {}, {}, {3}, {}, 0, 1,
                 kResponseCancelled, {"Delete", "Ask 36 70 64"}, 1}),
    [](const testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::framework
