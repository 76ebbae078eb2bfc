#pragma once

#include <QString>
#include <memory>

#include "TokvaneEngine/Runtime/DesktopNotifier.hpp"
#include "TokvaneEngine/Runtime/ObserverList.hpp"
#include "VuroSettings/SettingsRow.hpp"

namespace vuro {
class SettingsSwitch;
}  // namespace vuro

namespace tokvane {

class LimitAlerts;

// The General page's switch of the limit notifications, "Notify when a
// limit runs low", with what they do under it, or "No notification service"
// while the desktop has none. It follows the switch and the service in
// place and, while the switch is on, asks the service again each time it
// comes on screen (turning it on asks too).
class LimitAlertsRow final : public vuro::SettingsRow {
  Q_OBJECT

 public:
  explicit LimitAlertsRow(LimitAlerts& alerts, QWidget* parent = nullptr);

  static QString title();
  // The line under the switch for what the service's availability is.
  static QString note(DesktopNotifier::Availability availability);

  vuro::SettingsSwitch* toggle() const { return switch_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  LimitAlerts& alerts_;
  vuro::SettingsSwitch* switch_ = nullptr;
  std::shared_ptr<Subscription> alertsSubscription_;
  std::shared_ptr<Subscription> serviceSubscription_;
};

}  // namespace tokvane
