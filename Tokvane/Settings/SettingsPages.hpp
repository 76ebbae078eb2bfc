#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "VuroSettings/SettingsAppInfo.hpp"
#include "VuroSettings/SettingsPage.hpp"

namespace tokvane {

// Who the program is, for the settings window and its About page: the id
// "tokvane", the name, the tagline and the program's links.
vuro::SettingsAppInfo appInfo();

// The program's own pages of the settings window, as data; the window
// appends its About page after them. `content` builds each page's body.
vuro::SettingsPage generalPage(std::function<QWidget*()> content = {});
vuro::SettingsPage providersPage(std::function<QWidget*()> content = {});
vuro::SettingsPage machinesPage(std::function<QWidget*()> content = {});
// General, Providers, then Machines.
std::vector<vuro::SettingsPage> settingsPages(std::function<QWidget*()> generalContent = {},
                                              std::function<QWidget*()> providersContent = {},
                                              std::function<QWidget*()> machinesContent = {});

}  // namespace tokvane
