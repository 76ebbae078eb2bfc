// The tray decision at start: the popover opens by itself only when no tray
// has appeared by the end of the wait, once, and never after a tray or an
// open request came first.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tokvane/StatusItem/TrayDecision.hpp"

namespace tokvane {
namespace {

using Event = TrayDecision::Event;
using State = TrayDecision::State;
using Action = TrayDecision::Action;

struct DecisionCase {
  std::string name;
  std::vector<Event> events;
  std::vector<Action> actions;
  State state;
};

TEST(TrayDecision, FollowsTheEventsInTheOrderTheyCome) {
  const std::vector<DecisionCase> cases = {
      {"nothing yet", {}, {}, State::waiting},
      {"no tray by the end of the wait", {Event::waitEnded}, {Action::showPopover}, State::noTray},
      {"a host that answered within the wait", {Event::trayAppeared}, {Action::none}, State::tray},
      {"a host that answered, then the wait ended",
       {Event::trayAppeared, Event::waitEnded},
       {Action::none, Action::none},
       State::tray},
      {"a tray after the wait keeps the popover that opened",
       {Event::waitEnded, Event::trayAppeared},
       {Action::showPopover, Action::none},
       State::noTray},
      {"the wait ends only once",
       {Event::waitEnded, Event::waitEnded},
       {Action::showPopover, Action::none},
       State::noTray},
      {"an open request showed it: not shown again",
       {Event::popoverOpened, Event::waitEnded},
       {Action::none, Action::none},
       State::popoverOpened},
      {"an open request after a tray appeared changes nothing",
       {Event::trayAppeared, Event::popoverOpened, Event::waitEnded},
       {Action::none, Action::none, Action::none},
       State::tray},
  };
  for (const DecisionCase& c : cases) {
    TrayDecision decision;
    std::vector<Action> actions;
    for (Event event : c.events) actions.push_back(decision.handle(event));
    EXPECT_EQ(actions, c.actions) << c.name;
    EXPECT_EQ(decision.state(), c.state) << c.name;
    EXPECT_EQ(decision.decided(), c.state != State::waiting) << c.name;
  }
}

}  // namespace
}  // namespace tokvane
