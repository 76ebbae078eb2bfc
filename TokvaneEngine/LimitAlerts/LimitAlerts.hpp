#pragma once

#include <cstdint>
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
// An alert is recorded once the service has answered with its id, or has
// not answered in time (a busy service shows it all the same); while it is
// on its way it is not decided again. One that no service took (none there
// yet, at login say, or one that refused it) is not recorded: it is decided
// again at the next evaluation, so it comes when a service appears if it
// still holds then.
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
  // What was sent (shown, or taken as shown) and still counts.
  const std::vector<SentLimitAlert>& sent() const { return sent_; }

  // Decides on the model's limits now and sends what is due; each alert is
  // recorded once the service took it.
  // Runs by itself whenever the limits, the present providers, the warning
  // threshold or the service's availability change.
  void evaluate();

 private:
  // An alert handed to the notifier that has not heard what came of it: the
  // records it stands for.
  struct Pending {
    uint64_t id = 0;
    std::vector<SentLimitAlert> records;
  };

  void decideAndSend();
  void delivered(uint64_t id, DesktopNotifier::Delivery delivery);

  Dependencies deps_;
  bool enabled_ = false;
  std::vector<SentLimitAlert> sent_;
  std::vector<Pending> pending_;
  uint64_t nextPendingID_ = 1;
  // What the notifier's handlers hold, so that an answer arriving after this
  // object went does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool evaluating_ = false;
  bool evaluateAgain_ = false;
  ObserverList<bool> observers_;
  std::vector<std::shared_ptr<Subscription>> subscriptions_;
};

}  // namespace tokvane
