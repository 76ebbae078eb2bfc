#include "TokvaneEngine/LimitAlerts/LimitAlerts.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "TokvaneEngine/LimitAlerts/SentLimitAlerts.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"

namespace tokvane {

namespace {

bool contains(const std::vector<SentLimitAlert>& records, const SentLimitAlert& record) {
  return std::find(records.begin(), records.end(), record) != records.end();
}

}  // namespace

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
  // Those on their way count as sent while they are.
  std::vector<SentLimitAlert> known = sent_;
  for (const Pending& pending : pending_) known.insert(known.end(), pending.records.begin(), pending.records.end());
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
      .sent = known,
      .now = now,
  });
  // What stands of the records kept; the alerts on their way keep theirs
  // until they hear of them, and what the decision adds is the new alerts'.
  std::vector<SentLimitAlert> kept;
  std::vector<SentLimitAlert> added;
  for (SentLimitAlert& record : decision.sent) {
    if (contains(sent_, record)) {
      kept.push_back(std::move(record));
    } else if (std::none_of(pending_.begin(), pending_.end(),
                            [&](const Pending& pending) { return contains(pending.records, record); })) {
      added.push_back(std::move(record));
    }
  }
  if (kept != sent_) {
    sent_ = std::move(kept);
    SentLimitAlerts::write(deps_.defaults, sent_);
  }
  for (const LimitAlert& alert : decision.alerts) {
    Pending pending{nextPendingID_++, {}};
    for (const SentLimitAlert& record : added) {
      if (record.provider == alert.provider && record.windowID == alert.window.id) pending.records.push_back(record);
    }
    const uint64_t id = pending.id;
    pending_.push_back(std::move(pending));
    // The notifier may answer at once, within this call.
    deps_.notifier.show(LimitAlertText::notification(alert, now, deps_.clock),
                        [this, alive = std::weak_ptr<bool>(alive_), id](DesktopNotifier::Delivery delivery) {
                          if (alive.lock()) delivered(id, delivery);
                        });
  }
}

void LimitAlerts::delivered(uint64_t id, DesktopNotifier::Delivery delivery) {
  const auto found =
      std::find_if(pending_.begin(), pending_.end(), [id](const Pending& pending) { return pending.id == id; });
  if (found == pending_.end()) return;
  std::vector<SentLimitAlert> records = std::move(found->records);
  pending_.erase(found);
  // Not shown: nothing is recorded, so it is decided again at the next
  // evaluation (when a service appears, if it is missing now).
  if (delivery == DesktopNotifier::Delivery::notShown) return;
  bool changed = false;
  for (SentLimitAlert& record : records) {
    if (contains(sent_, record)) continue;
    sent_.push_back(std::move(record));
    changed = true;
  }
  if (changed) SentLimitAlerts::write(deps_.defaults, sent_);
}

}  // namespace tokvane
