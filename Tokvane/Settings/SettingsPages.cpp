/*
 * Describes the program and its settings pages as data for the settings kit: its identity and
 * links, then each page's id, title, symbol name, tint, search keywords and the builder of its
 * body. Each builder is moved in unchanged, so an empty one, the default, is handed on empty.
 * settingsPages fixes the order as General, Providers, Machines.
 */
#include "Tokvane/Settings/SettingsPages.hpp"

#include <string_view>
#include <utility>

#include "TokvaneCore/Usage/ToolTable.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"

namespace tokvane {

namespace {

// Parses in strict mode, so a malformed link gives an invalid QUrl rather than a silently
// corrected one.
QUrl link(std::string_view text) {
  return QUrl(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
}

}  // namespace

vuro::SettingsAppInfo appInfo() {
  return {
      .id = QStringLiteral("tokvane"),
      .name = QStringLiteral("Tokvane"),
      .tagline = QStringLiteral("Your AI coding usage, at a glance."),
      .website = link(Preferences::homePageLink),
      .changelog = link(Preferences::changelogLink),
      .support = link(Preferences::supportMailLink),
  };
}

// Only the General page uses the kit's own general id; the other two pages use ids of their own.
vuro::SettingsPage generalPage(std::function<QWidget*()> content) {
  return {
      .id = vuro::SettingsPage::generalID,
      .title = QStringLiteral("General"),
      .symbol = QStringLiteral("gearshape.fill"),
      .tint = SystemColors::gray().light,
      .keywords = {QStringLiteral("login"), QStringLiteral("menu bar"), QStringLiteral("threshold"),
                   QStringLiteral("warning"), QStringLiteral("critical"), QStringLiteral("tint"),
                   QStringLiteral("reset")},
      .content = std::move(content),
  };
}

vuro::SettingsPage providersPage(std::function<QWidget*()> content) {
  // Each tool is found by its stored name.
  QStringList keywords;
  // One keyword per tool table row, so every tool in the table can be found by searching for its
  // stored name.
  for (const ToolTable::Row& tool : ToolTable::rows()) {
    keywords.append(QString::fromUtf8(tool.rawValue.data(), static_cast<qsizetype>(tool.rawValue.size())));
  }
  // The fixed words follow the tool names and match the page's other controls: ordering, history
  // re-reads, the live-limits switch and the privacy note.
  keywords << QStringLiteral("reorder") << QStringLiteral("history") << QStringLiteral("live limits")
           << QStringLiteral("privacy");
  return {
      .id = QStringLiteral("providers"),
      .title = QStringLiteral("Providers"),
      .symbol = QStringLiteral("square.stack.3d.up.fill"),
      .tint = SystemColors::orange().light,
      .keywords = std::move(keywords),
      .content = std::move(content),
  };
}

// The Machines page is found by its sync, sharing and folder terms.
vuro::SettingsPage machinesPage(std::function<QWidget*()> content) {
  return {
      .id = QStringLiteral("machines"),
      .title = QStringLiteral("Machines"),
      .symbol = QStringLiteral("rectangle.on.rectangle"),
      .tint = SystemColors::blue().light,
      .keywords = {QStringLiteral("sync"), QStringLiteral("syncthing"), QStringLiteral("share"),
                   QStringLiteral("folder"), QStringLiteral("server"), QStringLiteral("all machines")},
      .content = std::move(content),
  };
}

std::vector<vuro::SettingsPage> settingsPages(std::function<QWidget*()> generalContent,
                                              std::function<QWidget*()> providersContent,
                                              std::function<QWidget*()> machinesContent) {
  // Each builder is moved into its page, so this function holds no copy of any of them.
  return {generalPage(std::move(generalContent)), providersPage(std::move(providersContent)),
          machinesPage(std::move(machinesContent))};
}

}  // namespace tokvane
