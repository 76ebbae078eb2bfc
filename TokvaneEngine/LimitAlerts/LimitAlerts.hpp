#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "TokvaneEngine/LimitAlerts/LimitAlertRule.hpp"
#include "TokvaneEngine/LimitAlerts/LimitAlertText.hpp"
#include "TokvaneEngine/Runtime/DesktopNotifier.hpp"
#include "TokvaneEngine/Runtime/Env.hpp"
#include "TokvaneEngine/Runtime/ObserverList.hpp"
#include "TokvaneEngine/Settings/UserDefaults.hpp"

namespace tokvane {

class AppModel;
class Preferences;

// Desktop notifications before a limit runs out, which the user turns on:
// one when a window of a present provider falls to the low threshold that
// tints the status item (the warning threshold), one more, critical, when
// it runs out (LimitAlertRule decides; LimitAlertText words them). What was
// sent is kept in the user defaults, so a restart repeats nothing.
//
// Off (the default), it does nothing at all: no call to the notification
// service, nothing written. While the service is known to be missing,
// nothing is decided, recorded or sent; the limits are weighed again when
// one appears.
// Main thread only; everything handed in must outlive it.
class LimitAlerts {
 public:
  // The user-defaults key of the switch (a boolean, off when missing).
  static constexpr const char* enabledKey = "limitAlertsEnabled";

  struct Dependencies {
    AppModel& model;
    Preferences& preferences;
    UserDefaults& defaults;
    DesktopNotifier& notifier;
    Env& env;
    // How the reset time is written in the notification's body.
    LimitAlertText::ClockFormatter clock;
  };

  // Reads the switch and the records; when on, asks whether the service is
  // there and decides once on the model's limits as they are.
  explicit LimitAlerts(Dependencies dependencies);
  LimitAlerts(const LimitAlerts&) = delete;
  LimitAlerts& operator=(const LimitAlerts&) = delete;

  bool isEnabled() const { return enabled_; }
  // Writes the switch at once; turning it on asks whether the service is
  // there and decides at once.
  void setEnabled(bool enabled);
  // Calls `callback` after each real change of the switch, until the
  // returned subscription is dropped or cancelled.
  [[nodiscard]] std::shared_ptr<Subscription> observe(std::function<void()> callback);

  DesktopNotifier& notifier() const { return deps_.notifier; }
  // What was sent and still counts.
  const std::vector<SentLimitAlert>& sent() const { return sent_; }

  // Decides on the model's limits now, records what it sends and sends it.
  // Runs by itself whenever the limits, the present providers, the warning
  // threshold or the service's availability change.
  void evaluate();

 private:
  void decideAndSend();

  Dependencies deps_;
  bool enabled_ = false;
  std::vector<SentLimitAlert> sent_;
  bool evaluating_ = false;
  bool evaluateAgain_ = false;
  ObserverList<bool> observers_;
  std::vector<std::shared_ptr<Subscription>> subscriptions_;
};

}  // namespace tokvane
