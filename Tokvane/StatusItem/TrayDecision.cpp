#include "Tokvane/StatusItem/TrayDecision.hpp"

namespace tokvane {

TrayDecision::Action TrayDecision::handle(Event event) {
  if (state_ != State::waiting) return Action::none;
  switch (event) {
    case Event::trayAppeared: state_ = State::tray; return Action::none;
    case Event::popoverOpened: state_ = State::popoverOpened; return Action::none;
    case Event::waitEnded: state_ = State::noTray; return Action::showPopover;
  }
  return Action::none;
}

}  // namespace tokvane
