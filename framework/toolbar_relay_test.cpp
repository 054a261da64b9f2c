/*
 * Checks how the relay chooses its current target and when commands get through. Fake targets
 * write each call into a shared log, so a test can tell which target was reached and in what
 * order.
 */
#include "framework/toolbar_relay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::framework {
namespace {

using Log = std::vector<std::string>;

class Target : public ToolbarTarget {
 public:
  Target(std::string name, Log& log, uint8_t wants = 0)
      : name_(std::move(name)), log_(log), wants_(wants) {}
  void ShowButtons() override { log_.push_back(name_ + ":ShowButtons"); }
  void Activate() override { log_.push_back(name_ + ":Activate"); }
  uint8_t WantsToolbar() override { return wants_; }
  void TakeToolbarEvent(const platform::WindowEvent& event, int32_t* vcr_request) override {
    log_.push_back(name_ + ":Take" + std::to_string(event.control));
    if (vcr_request != nullptr) *vcr_request = event.control;
  }

 private:
  const std::string name_;
  Log& log_;
  const uint8_t wants_;
};

// The control number serves as a marker: Target writes it into the log and into the navigation
// request, so each relayed event can be told apart.
platform::WindowEvent Accepted(platform::UseNumber control) {
  platform::WindowEvent event;
  event.code = platform::kEventAccepted;
  event.control = control;
  return event;
}

// Target 30, added last, is current before each selection, which is why the cases that change
// nothing expect c. The log is compared before ShowButtons runs, to show that only the selection
// by control activates a target.
TEST(ToolbarRelayTest, SelectTargetPicksByControlOrByWhoWantsTheToolbar) {
  const struct {
    const char* name;
    uint8_t wants[3];
    int32_t control;
    const char* current;  // after the selection; targets 10, 20, 30 are a, b, c
    Log log;
  } cases[] = {
      {"by control", {0, 0, 0}, 20, "b", {"b:Activate"}},
      {"an unlisted control changes nothing", {0, 0, 0}, 99, "c", {}},
      {"the last that wants it", {1, 1, 0}, 0, "b", {}},
      {"none wants it: nothing changes", {0, 0, 0}, 0, "c", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    Target a("a", log, c.wants[0]), b("b", log, c.wants[1]), t("c", log, c.wants[2]);
    ToolbarRelay relay;
    relay.Init();
    relay.AddTarget(10, a);
    relay.AddTarget(20, b);
    relay.AddTarget(30, t);
    relay.SelectTarget(c.control);
    EXPECT_EQ(log, c.log);
    log.clear();
    relay.ShowButtons();
    EXPECT_EQ(log, Log{std::string(c.current) + ":ShowButtons"});
  }
}

// Follows one relay through its whole life. Events 1 and 2 meet no target, 3 reaches a, 4 reaches
// b, and 5 comes after Kill, so the log stays at two entries and vcr holds 4, the last control
// delivered.
TEST(ToolbarRelayTest, CommandsReachTheCurrentTargetOnlyWhileTheListHoldsOne) {
  Log log;
  Target a("a", log), b("b", log);
  ToolbarRelay relay;
  int32_t vcr = 0;
  relay.AddTarget(10, a);  // before Init: there is no list to add to
  relay.Relay(Accepted(1), &vcr);
  relay.ShowButtons();
  EXPECT_TRUE(log.empty());
  relay.Init();
  relay.Relay(Accepted(2), &vcr);
  EXPECT_TRUE(log.empty());
  relay.AddTarget(10, a);
  relay.Relay(Accepted(3), &vcr);
  relay.AddTarget(20, b);  // the target added last is current
  relay.Relay(Accepted(4), &vcr);
  EXPECT_EQ(log, (Log{"a:Take3", "b:Take4"}));
  EXPECT_EQ(vcr, 4);
  relay.Kill();
  EXPECT_EQ(relay.Current(), nullptr);
  relay.Relay(Accepted(5), &vcr);
  relay.SelectTarget(10);
  EXPECT_EQ(log, (Log{"a:Take3", "b:Take4"}));
}

}  // namespace
}  // namespace kv::framework
