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
//
// The welcome window of a first start comes first: while it is up the
// popover does not open by itself (it would cover the window's title and
// first step). A wait that ends meanwhile leaves the popover owed; it opens
// when the welcome window closes, unless a tray or an open request came
// first.
class TrayDecision {
 public:
  static constexpr std::chrono::milliseconds wait{2000};

  enum class Event {
    trayAppeared,   // a watcher with a host, or an XEmbed tray
    popoverOpened,  // an open request showed the popover meanwhile
    waitEnded,
    welcomeShown,   // the first start's welcome window came up
    welcomeClosed,  // ...and went, however it was closed
  };
  // `afterWelcome`: the wait ended with no tray while the welcome window
  // was up; the popover opens when it closes.
  enum class State { waiting, afterWelcome, tray, popoverOpened, noTray };
  enum class Action { none, showPopover };

  Action handle(Event event);
  State state() const { return state_; }
  // Whether a tray or an open popover settled it; nothing is owed then.
  bool decided() const { return state_ != State::waiting && state_ != State::afterWelcome; }
  bool welcomeShown() const { return welcomeShown_; }

 private:
  State state_ = State::waiting;
  bool welcomeShown_ = false;
};

}  // namespace tokvane
