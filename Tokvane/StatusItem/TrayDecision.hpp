#pragma once

#include <chrono>

namespace tokvane {

// Whether the desktop has a tray for the status item, decided without
// waiting on anyone: a panel may answer the item's registration late (some
// read the item's properties first), so the start gives a tray a short
// while to appear. Only when none has appeared by then does the popover
// open by itself, or the user would see nothing of the program. Once
// decided, the decision stands; a tray that appears later still gets the
// item, and the popover that opened stays until the user closes it.
class TrayDecision {
 public:
  static constexpr std::chrono::milliseconds wait{2000};

  enum class Event {
    trayAppeared,   // a watcher with a host, or an XEmbed tray
    popoverOpened,  // an open request showed the popover meanwhile
    waitEnded,
  };
  enum class State { waiting, tray, popoverOpened, noTray };
  enum class Action { none, showPopover };

  Action handle(Event event);
  State state() const { return state_; }
  bool decided() const { return state_ != State::waiting; }

 private:
  State state_ = State::waiting;
};

}  // namespace tokvane
