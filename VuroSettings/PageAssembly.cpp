/*
 * Pure functions over page lists, touching no widgets. They add the shared keywords to the general
 * page and append the About page while checking that no id repeats. They also filter the list by a
 * search over titles and keywords, and resolve which page to show first.
 */
#include "VuroSettings/PageAssembly.hpp"

#include <QSet>
#include <algorithm>
#include <stdexcept>

namespace vuro::PageAssembly {

const QStringList& sharedGeneralKeywords() {
  static const QStringList keywords{"shortcut", "hotkey",   "launch",     "login",       "startup",
                                    "dock",     "menu bar", "permission", "permissions", "sound"};
  return keywords;
}

std::vector<SettingsPage> withSharedGeneralKeywords(std::vector<SettingsPage> pages) {
  for (SettingsPage& page : pages) {
    // addingKeywords returns a new page, which replaces the old one at the same position.
    if (page.id == SettingsPage::generalID) page = page.addingKeywords(sharedGeneralKeywords());
  }
  return pages;
}

std::vector<SettingsPage> assemble(std::vector<SettingsPage> appPages, SettingsPage about) {
  appPages.push_back(std::move(about));
  QSet<QString> ids;
  for (const SettingsPage& page : appPages) {
    // The About page is checked together with the others, so an application page using its id also
    // throws.
    if (ids.contains(page.id)) throw std::logic_error("settings page id used twice: " + page.id.toStdString());
    ids.insert(page.id);
  }
  return appPages;
}

std::vector<SettingsPage> filter(const std::vector<SettingsPage>& pages, const QString& query) {
  // Example: "  Dock " becomes "dock", which matches the keyword "dock" on the general page once
  // the shared keywords are added.
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return pages;
  std::vector<SettingsPage> found;
  for (const SettingsPage& page : pages) {
    const bool matches = page.title.toLower().contains(q) ||
                         std::any_of(page.keywords.cbegin(), page.keywords.cend(),
                                     [&q](const QString& keyword) { return keyword.toLower().contains(q); });
    if (matches) found.push_back(page);
  }
  return found;
}

QString resolve(const std::optional<QString>& requested, const std::vector<SettingsPage>& pages) {
  auto has = [&pages](const QString& id) {
    return std::any_of(pages.cbegin(), pages.cend(), [&id](const SettingsPage& page) { return page.id == id; });
  };
  if (requested && has(*requested)) return *requested;
  // An empty list still yields "general", even though no such page exists.
  if (pages.empty() || has(SettingsPage::generalID)) return SettingsPage::generalID;
  return pages.front().id;
}

}  // namespace vuro::PageAssembly
