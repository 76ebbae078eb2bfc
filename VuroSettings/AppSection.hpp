#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "VuroSettings/SettingsSection.hpp"

namespace vuro {

class BoolBinding;
class LaunchAtLogin;
class SettingsSwitch;

// The ready-made "App" section of a settings page: "Launch at login" bound
// to a LaunchAtLogin (the process's shared one when none is given) and
// "Show in taskbar" bound to the caller's `showDockIcon`, then the caller's
// extra rows. Every change of `showDockIcon` while the section is on screen
// (by the switch or by anyone else holding it) calls `onDockIconChange` once
// with the new value; the value it has when the section is made or shown
// calls nothing, and the section
// itself changes nothing about the taskbar. Each time the section is shown
// it re-reads the login item, so a change made outside the application
// shows. The section keeps no value of its own.
class AppSection : public SettingsSection {
  Q_OBJECT

 public:
  AppSection(const QString& appName, LaunchAtLogin* launchAtLogin, BoolBinding& showDockIcon,
             std::function<void(bool)> onDockIconChange, const std::function<QWidget*()>& extra = {},
             QWidget* parent = nullptr);

  SettingsSwitch* launchSwitch() const { return launchSwitch_; }
  SettingsSwitch* dockIconSwitch() const { return dockIconSwitch_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  LaunchAtLogin& launchAtLogin_;
  SettingsSwitch* launchSwitch_;
  SettingsSwitch* dockIconSwitch_;
};

}  // namespace vuro
