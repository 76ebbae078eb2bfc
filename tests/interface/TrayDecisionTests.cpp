// The tray decision at start: the popover opens by itself only when no tray
// has appeared by the end of the wait, once, and never after a tray or an
// open request came first; a first start's welcome window keeps it closed
// until the window is gone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tokvane/StatusItem/TrayDecision.hpp"

namespace tokvane {
namespace {

using Event = TrayDecision::Event;
using State = TrayDecision::State;
using Action = TrayDecision::Action;

// One scripted run: the events fed in order, the action expected back from each event, paired by
// index, and the state expected after the last event.
struct DecisionCase {
  std::string name;
  std::vector<Event> events;
  std::vector<Action> actions;
  State state;
};

TEST(TrayDecision, FollowsTheEventsInTheOrderTheyCome) {
  // In every case below, once showPopover has been returned, each later event returns none, so the
  // popover opens at most once per run. The cases cover the orders in which the wait's end, a
  // tray, an open request and the welcome window can arrive.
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
      // The first start's welcome window comes first.
      {"the wait ends under the welcome window: nothing opens over it",
       {Event::welcomeShown, Event::waitEnded},
       {Action::none, Action::none},
       State::afterWelcome},
      {"the welcome window closes with no tray: the popover opens then",
       {Event::welcomeShown, Event::waitEnded, Event::welcomeClosed},
       {Action::none, Action::none, Action::showPopover},
       State::noTray},
      {"closed before the wait ended: the popover opens at its end, as without it",
       {Event::welcomeShown, Event::welcomeClosed, Event::waitEnded},
       {Action::none, Action::none, Action::showPopover},
       State::noTray},
      {"a tray that appears under the welcome window keeps the popover closed",
       {Event::welcomeShown, Event::waitEnded, Event::trayAppeared, Event::welcomeClosed},
       {Action::none, Action::none, Action::none, Action::none},
       State::tray},
      {"an open request under the welcome window: not shown again",
       {Event::welcomeShown, Event::waitEnded, Event::popoverOpened, Event::welcomeClosed},
       {Action::none, Action::none, Action::none, Action::none},
       State::popoverOpened},
      {"a tray, then the welcome window: nothing opens",
       {Event::trayAppeared, Event::welcomeShown, Event::waitEnded, Event::welcomeClosed},
       {Action::none, Action::none, Action::none, Action::none},
       State::tray},
      {"the popover opens once",
       {Event::welcomeShown, Event::waitEnded, Event::welcomeClosed, Event::welcomeClosed, Event::waitEnded},
       {Action::none, Action::none, Action::showPopover, Action::none, Action::none},
       State::noTray},
  };
  // Each case gets a fresh TrayDecision, so no state carries from one case into the next. With no
  // events at all, the decision stays in waiting.
  for (const DecisionCase& c : cases) {
    TrayDecision decision;
    std::vector<Action> actions;
    // handle returns one action per event, so the list shows which event triggered showPopover.
    // For example, in the welcome-then-no-tray case it is the third event, welcomeClosed, not
    // waitEnded.
    for (Event event : c.events) actions.push_back(decision.handle(event));
    EXPECT_EQ(actions, c.actions) << c.name;
    EXPECT_EQ(decision.state(), c.state) << c.name;
    // decided() must be false in exactly two states, waiting and afterWelcome, where the outcome
    // is still open. For example, welcomeShown then waitEnded leaves afterWelcome and undecided; a
    // following welcomeClosed settles it as noTray.
    EXPECT_EQ(decision.decided(), c.state != State::waiting && c.state != State::afterWelcome) << c.name;
  }
}

}  // namespace
}  // namespace tokvane
