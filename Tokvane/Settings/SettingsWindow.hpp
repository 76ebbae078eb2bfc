#pragma once

#include <memory>

#include "VuroSettings/SettingsWindowController.hpp"
#include "VuroSettings/SymbolPainter.hpp"

namespace vuro {
class LaunchAtLogin;
class Updater;
}  // namespace vuro

namespace tokvane {

class AppModel;
class LimitAlerts;
class Preferences;
class ProviderLocations;

// The settings window's controller, no window yet: the program's identity,
// its updater, the maker's other apps, the General and Providers pages
// (their builders hold the model, the preferences, the launch-at-login
// switch, the tools' locations and, when given, the limit notifications)
// and the program's symbols. Everything handed in must outlive it; the model
// is kept alive by the pages.
std::unique_ptr<vuro::SettingsWindowController> makeSettingsWindow(vuro::Updater& updater, AppModel& model,
                                                                   Preferences& preferences,
                                                                   vuro::LaunchAtLogin& launchAtLogin,
                                                                   const ProviderLocations& locations,
                                                                   LimitAlerts* limitAlerts = nullptr);

// Draws the program's symbols for the kit.
vuro::SymbolPainter symbolPainter();

}  // namespace tokvane
