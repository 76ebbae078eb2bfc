/*
 * Decides whether the popover opens because no tray appeared, deferring it while the welcome
 * window is open.
 */
#include "Tokvane/StatusItem/TrayDecision.hpp"

namespace tokvane {

TrayDecision::Action TrayDecision::handle(Event event) {
  switch (event) {
    case Event::trayAppeared:
      if (!decided()) state_ = State::tray;
      return Action::none;
    case Event::popoverOpened:
      if (!decided()) state_ = State::popoverOpened;
      return Action::none;
    case Event::waitEnded:
      // A wait that ends after the choice was made does nothing.
      if (state_ != State::waiting) return Action::none;
      state_ = welcomeShown_ ? State::afterWelcome : State::noTray;
      return state_ == State::noTray ? Action::showPopover : Action::none;
    // This only records the flag; the state moves on when the wait ends or the welcome closes.
    case Event::welcomeShown: welcomeShown_ = true; return Action::none;
    case Event::welcomeClosed:
      welcomeShown_ = false;
      if (state_ != State::afterWelcome) return Action::none;
      state_ = State::noTray;
      return Action::showPopover;
  }
  return Action::none;
}

}  // namespace tokvane
