#include "TokvaneEngine/LimitAlerts/LimitAlerts.hpp"

#include <set>
#include <utility>

#include "TokvaneEngine/LimitAlerts/SentLimitAlerts.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"

namespace tokvane {

LimitAlerts::LimitAlerts(Dependencies dependencies) : deps_(std::move(dependencies)) {
  enabled_ = deps_.defaults.boolValue(enabledKey);
  sent_ = SentLimitAlerts::read(deps_.defaults);

  subscriptions_.push_back(deps_.model.observe([this](AppModel::Property property) {
    if (property == AppModel::Property::limits || property == AppModel::Property::present) evaluate();
  }));
  subscriptions_.push_back(deps_.preferences.observe([this](Preferences::Property property) {
    if (property == Preferences::Property::warningThreshold) evaluate();
  }));
  subscriptions_.push_back(deps_.notifier.observeAvailability([this] { evaluate(); }));

  if (enabled_) {
    deps_.notifier.checkAvailability();
    evaluate();
  }
}

void LimitAlerts::setEnabled(bool enabled) {
  const bool changed = enabled != enabled_;
  enabled_ = enabled;
  deps_.defaults.set(enabledKey, enabled);
  if (!changed) return;
  observers_.notify(enabled);
  if (enabled) {
    deps_.notifier.checkAvailability();
    evaluate();
  }
}

std::shared_ptr<Subscription> LimitAlerts::observe(std::function<void()> callback) {
  return observers_.subscribe([callback = std::move(callback)](bool) { callback(); });
}

void LimitAlerts::evaluate() {
  if (!enabled_ || deps_.notifier.availability() == DesktopNotifier::Availability::missing) return;
  // Sending may tell of the service at once, which decides again: that
  // pass runs once this one is done.
  if (evaluating_) {
    evaluateAgain_ = true;
    return;
  }
  evaluating_ = true;
  do {
    evaluateAgain_ = false;
    decideAndSend();
  } while (evaluateAgain_);
  evaluating_ = false;
}

void LimitAlerts::decideAndSend() {
  const Date now = deps_.env.now();
  std::vector<ProviderID> providers = deps_.model.present();
  std::set<ProviderID> restored;
  for (const ProviderID provider : providers) {
    if (deps_.model.limitsAreRestored(provider)) restored.insert(provider);
  }
  LimitAlertRule::Decision decision = LimitAlertRule::decide({
      .limits = deps_.model.limits(),
      .providers = std::move(providers),
      .restored = std::move(restored),
      .lowThreshold = deps_.preferences.warningThreshold(),
      .sent = sent_,
      .now = now,
  });
  if (decision.sent != sent_) {
    sent_ = std::move(decision.sent);
    SentLimitAlerts::write(deps_.defaults, sent_);
  }
  for (const LimitAlert& alert : decision.alerts)
    deps_.notifier.show(LimitAlertText::notification(alert, now, deps_.clock));
}

}  // namespace tokvane
