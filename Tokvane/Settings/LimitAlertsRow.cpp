#include "Tokvane/Settings/LimitAlertsRow.hpp"

#include "TokvaneEngine/LimitAlerts/LimitAlerts.hpp"
#include "VuroSettings/SettingsSwitch.hpp"

namespace tokvane {

LimitAlertsRow::LimitAlertsRow(LimitAlerts& alerts, QWidget* parent)
    : vuro::SettingsRow(title(), note(alerts.notifier().availability()), nullptr, parent), alerts_(alerts) {
  switch_ = new vuro::SettingsSwitch;
  switch_->setCheckable(true);
  setTrailing(switch_);
  connect(switch_, &vuro::SettingsSwitch::userToggled, this, [this](bool on) {
    alerts_.setEnabled(on);
    refresh();
  });
  alertsSubscription_ = alerts_.observe([this] { refresh(); });
  serviceSubscription_ = alerts_.notifier().observeAvailability([this] { refresh(); });
  refresh();
}

QString LimitAlertsRow::title() { return QStringLiteral("Notify when a limit runs low"); }

QString LimitAlertsRow::note(DesktopNotifier::Availability availability) {
  if (availability == DesktopNotifier::Availability::missing) return QStringLiteral("No notification service");
  return QStringLiteral("At the warning level, and again when a limit runs out.");
}

void LimitAlertsRow::showEvent(QShowEvent* event) {
  vuro::SettingsRow::showEvent(event);
  // A service may have come or gone since the page was last seen. Asked
  // only while the notifications are on: switched off they call nothing
  // (asking could start a service the bus can activate).
  if (alerts_.isEnabled()) alerts_.notifier().checkAvailability();
}

void LimitAlertsRow::refresh() {
  switch_->setChecked(alerts_.isEnabled());
  setSubtitle(note(alerts_.notifier().availability()));
}

}  // namespace tokvane
