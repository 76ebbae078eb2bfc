#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "VuroSettings/SettingsPage.hpp"

namespace vuro {

// The rules that turn the application's pages into the list the settings
// window shows, filter it by a search and pick the page shown first.
namespace PageAssembly {

// The search words of the kit's own settings (shortcut, launch at login,
// dock, permissions, sound), all lower case, added to the general page.
const QStringList& sharedGeneralKeywords();

// The same pages in the same order, the one with the id "general" carrying
// the shared keywords.
std::vector<SettingsPage> withSharedGeneralKeywords(std::vector<SettingsPage> pages);

// The application's pages followed by the About page. A repeated id (or an
// application page named "about") is a programming error: std::logic_error.
std::vector<SettingsPage> assemble(std::vector<SettingsPage> appPages, SettingsPage about);

// The pages whose title or one of whose keywords contains the trimmed query,
// ignoring case, in their order; all of them for a blank query.
std::vector<SettingsPage> filter(const std::vector<SettingsPage>& pages, const QString& query);

// The page to select: the requested one when it is in the list, else
// "general" (also for an empty list), else the first page.
QString resolve(const std::optional<QString>& requested, const std::vector<SettingsPage>& pages);

}  // namespace PageAssembly

}  // namespace vuro
