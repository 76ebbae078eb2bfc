#pragma once

#include <QString>
#include <QVariant>
#include <vector>

#include "VuroSettings/AboutLink.hpp"
#include "VuroSettings/SettingsAppInfo.hpp"
#include "VuroSettings/SettingsForm.hpp"
#include "VuroSettings/SettingsPage.hpp"
#include "VuroSettings/SymbolPainter.hpp"
#include "VuroSettings/VuroFamily.hpp"

namespace vuro {

class SettingsSection;
class Updater;

// The settings window's last page: the application with its version, an
// update check and its links, then the maker's other apps.
class AboutPage : public SettingsForm {
  Q_OBJECT

 public:
  // `updater` must outlive the page.
  AboutPage(const SettingsAppInfo& app, Updater& updater, const VuroFamily& family, const SymbolPainter& symbols,
            QWidget* parent = nullptr);

  // The page record the settings window appends: id "about", title "About",
  // its symbol, gray tint, keywords, and a builder of this page.
  static SettingsPage page(const SettingsAppInfo& app, Updater& updater, const VuroFamily& family,
                           const SymbolPainter& symbols);

  // "<short> (<build>)"; a value that is not text, or empty text, counts as
  // missing: "dev" and "0".
  static QString versionText(const QVariant& shortVersion, const QVariant& build);
  // The running program's: the application's version and its "buildVersion"
  // property.
  static QString versionText();

  // Website, What's New, Contact Support.
  static std::vector<AboutLink> links(const SettingsAppInfo& app);

  SettingsSection* applicationSection() const { return application_; }
  SettingsSection* familySection() const { return family_; }

 private:
  SettingsSection* application_;
  SettingsSection* family_;
};

}  // namespace vuro
