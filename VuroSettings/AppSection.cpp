/*
 * Builds the App section from the plan for the app name, taking its header, footer and first two
 * row titles from that plan. Each switch is wired both ways: user toggles go to the login item or
 * the binding, and their change signals set the switch back. showEvent re-reads the login item
 * each time the section appears.
 */
#include "VuroSettings/AppSection.hpp"

#include "VuroSettings/BoolBinding.hpp"
#include "VuroSettings/LaunchAtLogin.hpp"
#include "VuroSettings/SectionRows.hpp"
#include "VuroSettings/SettingsRow.hpp"
#include "VuroSettings/SettingsSwitch.hpp"

namespace vuro {

AppSection::AppSection(const QString& appName, LaunchAtLogin* launchAtLogin, BoolBinding& showDockIcon,
                       std::function<void(bool)> onDockIconChange, const std::function<QWidget*()>& extra,
                       QWidget* parent)
    : SettingsSection({}, {}, parent),
      launchAtLogin_(launchAtLogin != nullptr ? *launchAtLogin : LaunchAtLogin::shared()),
      launchSwitch_(new SettingsSwitch),
      dockIconSwitch_(new SettingsSwitch) {
  const SectionPlan plan = appSectionPlan(appName);
  setHeader(plan.header);
  setFooter(plan.footer);
  // The plan must have at least two rows: index 0 is launch at login, index 1 the taskbar icon.
  const SectionRowPlan& launch = plan.rows[0];
  const SectionRowPlan& dock = plan.rows[1];

  launchSwitch_->setChecked(launchAtLogin_.isEnabled());
  connect(launchSwitch_, &SettingsSwitch::userToggled, this, [this](bool on) {
    // A refused change reverts itself; the switch shows what is reported.
    launchAtLogin_.setEnabled(on);
    // Reading the state back after the set shows what was reported, so a refused enable leaves the
    // switch off.
    launchSwitch_->setChecked(launchAtLogin_.isEnabled());
  });
  connect(&launchAtLogin_, &LaunchAtLogin::isEnabledChanged, launchSwitch_, &SettingsSwitch::setChecked);
  addRow(new SettingsRow(launch.title, launch.subtitle, launchSwitch_));

  dockIconSwitch_->setChecked(showDockIcon.value());
  connect(dockIconSwitch_, &SettingsSwitch::userToggled, &showDockIcon, &BoolBinding::setValue);
  connect(&showDockIcon, &BoolBinding::valueChanged, this,
          [this, onChange = std::move(onDockIconChange)](bool visible) {
            dockIconSwitch_->setChecked(visible);
            if (onChange && isVisible()) onChange(visible);
          });
  addRow(new SettingsRow(dock.title, dock.subtitle, dockIconSwitch_));

  if (extra) {
    // extra may return null, in which case no row is added.
    if (QWidget* rows = extra()) addRow(rows);
  }
}

void AppSection::showEvent(QShowEvent* event) {
  SettingsSection::showEvent(event);
  launchAtLogin_.refresh();
  launchSwitch_->setChecked(launchAtLogin_.isEnabled());
}

}  // namespace vuro
