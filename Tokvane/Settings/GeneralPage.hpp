#pragma once

#include <memory>

#include "TokvaneEngine/Runtime/ObserverList.hpp"
#include "VuroSettings/SettingsForm.hpp"

namespace vuro {
class LaunchAtLogin;
class SettingsRow;
class SettingsSection;
class SettingsSwitch;
}  // namespace vuro

namespace tokvane {

class AppModel;
class ChoiceBox;
class LimitAlerts;
class LimitAlertsRow;
class Preferences;
class ThresholdSlider;

// The General settings page: launch at login, what the status item shows
// and when it is tinted, and, given the limit notifications, their switch.
// Every control writes at once, and the page follows the preferences, the
// model's limits and the launch-at-login state in place while it exists.
// Building and showing it writes nothing.
class GeneralPage final : public vuro::SettingsForm {
  Q_OBJECT

 public:
  GeneralPage(AppModel& model, Preferences& preferences, vuro::LaunchAtLogin& launchAtLogin,
              LimitAlerts* limitAlerts = nullptr, QWidget* parent = nullptr);

  vuro::SettingsSwitch* launchSwitch() const { return launchSwitch_; }
  ChoiceBox* styleBox() const { return styleBox_; }
  ChoiceBox* providerBox() const { return providerBox_; }
  ChoiceBox* limitBox() const { return limitBox_; }
  vuro::SettingsSwitch* resetTimeSwitch() const { return resetTimeSwitch_; }
  vuro::SettingsSwitch* tintSwitch() const { return tintSwitch_; }
  ThresholdSlider* warningSlider() const { return warning_; }
  ThresholdSlider* criticalSlider() const { return critical_; }
  // The notifications' row, when the page was given them.
  LimitAlertsRow* limitAlertsRow() const { return limitAlertsRow_; }
  vuro::SettingsSection* menuBarSection() const { return menuBarSection_; }

 protected:
  // The login item may have changed outside the program: read it again.
  void showEvent(QShowEvent* event) override;

 private:
  void buildAppSection();
  void buildMenuBarSection();
  void buildAlertsSection();
  // Shows what is stored now.
  void refresh();
  void refreshLaunchAtLogin();

  AppModel& model_;
  Preferences& preferences_;
  vuro::LaunchAtLogin& launchAtLogin_;

  vuro::SettingsSwitch* launchSwitch_ = nullptr;
  vuro::SettingsSection* menuBarSection_ = nullptr;
  vuro::SettingsSection* alertsSection_ = nullptr;
  ChoiceBox* styleBox_ = nullptr;
  vuro::SettingsRow* providerRow_ = nullptr;
  ChoiceBox* providerBox_ = nullptr;
  vuro::SettingsRow* limitRow_ = nullptr;
  ChoiceBox* limitBox_ = nullptr;
  vuro::SettingsRow* resetTimeRow_ = nullptr;
  vuro::SettingsSwitch* resetTimeSwitch_ = nullptr;
  vuro::SettingsSwitch* tintSwitch_ = nullptr;
  ThresholdSlider* warning_ = nullptr;
  ThresholdSlider* critical_ = nullptr;
  LimitAlertsRow* limitAlertsRow_ = nullptr;

  std::shared_ptr<Subscription> preferencesSubscription_;
  std::shared_ptr<Subscription> modelSubscription_;
};

}  // namespace tokvane
