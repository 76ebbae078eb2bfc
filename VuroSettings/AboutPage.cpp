/*
 * Builds the About settings page from the top down: a header with the application's name and
 * tagline, then an application section. That section holds the selectable version, an update
 * button when the updater is available, and one link row per link. A second section lists the
 * family's other apps. page wraps a builder that keeps copies of the app info, family and symbols
 * but only a reference to the updater, so the updater must outlive every page it builds. Each half
 * of the version text falls back on its own.
 */
#include "VuroSettings/AboutPage.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPushButton>

#include "VuroSettings/AppHeader.hpp"
#include "VuroSettings/LinkRow.hpp"
#include "VuroSettings/SecondaryLabel.hpp"
#include "VuroSettings/SettingsIcon.hpp"
#include "VuroSettings/SettingsRow.hpp"
#include "VuroSettings/SettingsSection.hpp"
#include "VuroUpdates/Updater.hpp"

namespace vuro {

namespace {

// Translations are looked up in the "VuroSettings" context.
QString localized(const char* text) { return QCoreApplication::translate("VuroSettings", text); }

// The text a value holds, or `fallback` when it holds no text or an empty one.
QString textOr(const QVariant& value, const QString& fallback) {
  // Only a QString variant counts, so an integer build such as 42 gives the fallback, not "42".
  if (value.typeId() != QMetaType::QString) return fallback;
  const QString text = value.toString();
  return text.isEmpty() ? fallback : text;
}

}  // namespace

AboutPage::AboutPage(const SettingsAppInfo& app, Updater& updater, const VuroFamily& family,
                     const SymbolPainter& symbols, QWidget* parent)
    : SettingsForm(parent) {
  addWidget(new AppHeader(app.name, app.tagline));
  application_ = addSection();
  auto* version = new SecondaryLabel(versionText(), 13);
  version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  application_->addRow(new SettingsRow(localized("Version"), {}, version));
  if (updater.isAvailable()) {
    auto* check = new QPushButton(localized("Check for Updates…"));
    // The lambda holds the updater by reference, so the button is only safe to click while the
    // updater exists.
    connect(check, &QPushButton::clicked, this, [&updater] { updater.checkForUpdates(); });
    application_->addRow(new SettingsRow(localized("Updates"), {}, check));
  }
  for (const AboutLink& link : links(app)) {
    auto* row = new LinkRow(link.title, link.symbol, link.tint, symbols);
    // Each row keeps its own copy of the URL; whether opening it succeeded is ignored.
    connect(row, &LinkRow::clicked, this, [url = link.url] { (void)QDesktopServices::openUrl(url); });
    application_->addRow(row);
  }

  family_ = addSection(localized("More Vuro apps"));
  // Each row's object name is the other app's id, so a row can be found with findChild by that id.
  for (const FamilyApp& other : family.others(app.id)) {
    auto* row = new SettingsRow(other.name, other.pitch);
    row->setObjectName(other.id);
    family_->addRow(row);
  }
}

SettingsPage AboutPage::page(const SettingsAppInfo& app, Updater& updater, const VuroFamily& family,
                             const SymbolPainter& symbols) {
  return SettingsPage{
      SettingsPage::aboutID,
      localized("About"),
      "info.circle.fill",
      SettingsIcon::gray(),
      {"about", "version", "update", "updates", "website", "support", "apps"},
      [app, &updater, family, symbols]() -> QWidget* { return new AboutPage(app, updater, family, symbols); }};
}

QString AboutPage::versionText(const QVariant& shortVersion, const QVariant& build) {
  // Example: versionText(QVariant("1.4"), QVariant()) gives "1.4 (0)"; two empty strings give "dev
  // (0)".
  return QStringLiteral("%1 (%2)").arg(textOr(shortVersion, "dev"), textOr(build, "0"));
}

QString AboutPage::versionText() {
  const QString shortVersion = QCoreApplication::applicationVersion();
  QCoreApplication* application = QCoreApplication::instance();
  // An empty application version is passed as an invalid variant and a missing application gives
  // no build. Either way textOr falls back, to "dev" and "0".
  return versionText(shortVersion.isEmpty() ? QVariant() : QVariant(shortVersion),
                     application != nullptr ? application->property("buildVersion") : QVariant());
}

std::vector<AboutLink> AboutPage::links(const SettingsAppInfo& app) {
  // The order here is the order of the link rows on the page.
  return {
      {"Website", "globe", QColor(0, 122, 255), app.website},
      {"What's New", "sparkles", QColor(255, 149, 0), app.changelog},
      {"Contact Support", "envelope.fill", QColor(0, 122, 255), app.support},
  };
}

}  // namespace vuro
