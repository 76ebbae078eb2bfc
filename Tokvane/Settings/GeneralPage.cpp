/*
 * Builds the General settings form and keeps its controls matching the preferences, the model's
 * limits and the login item. Each control writes through a handler tied to a user action
 * (userToggled, activated, or the slider's writer). refresh then reads everything back: the style
 * box, which menu-bar rows are visible, the provider and limit boxes for the pinned provider, the
 * switches and both threshold sliders. refresh runs after building, on any preference change and
 * on a limits change. The login switch has its own refresh, also run whenever the page is shown.
 */
#include "Tokvane/Settings/GeneralPage.hpp"

#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "Tokvane/Settings/ChoiceBox.hpp"
#include "Tokvane/Settings/GeneralPageModel.hpp"
#include "Tokvane/Settings/LimitAlertsRow.hpp"
#include "Tokvane/Settings/ThresholdSlider.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"
#include "VuroSettings/LaunchAtLogin.hpp"
#include "VuroSettings/SettingsRow.hpp"
#include "VuroSettings/SettingsSection.hpp"
#include "VuroSettings/SettingsSwitch.hpp"

namespace tokvane {

namespace {

using namespace GeneralPageModel;

// A switch whose only writes are the user's.
vuro::SettingsSwitch* makeSwitch(QWidget* owner, const std::function<void(bool)>& write) {
  auto* control = new vuro::SettingsSwitch;
  control->setCheckable(true);
  // The owner is the connection's context, so the handler is dropped when the page is destroyed.
  QObject::connect(control, &vuro::SettingsSwitch::userToggled, owner, write);
  return control;
}

// A row of the section that is a note in the callout font and the
// secondary colour.
QWidget* noteRow(const QString& text) {
  auto* row = new QWidget;
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(12, 8, 12, 8);
  auto* label = new TextLabel(text, Fonts::system(12), SystemColors::secondaryLabel());
  // Word wrap lets a long note break across lines within the section's width.
  label->setWordWrap(true);
  layout->addWidget(label);
  return row;
}

// The windows the model reports for a provider, none when it has no limits.
std::vector<LimitWindow> windowsOf(const AppModel& model, ProviderID provider) {
  const auto& limits = model.limits();
  // Copies the model's windows for this provider. A provider missing from the map gives an empty
  // list, which leaves only "Lowest left" in the limit box.
  if (auto it = limits.find(provider); it != limits.end()) return it->second.windows;
  return {};
}

}  // namespace

GeneralPage::GeneralPage(AppModel& model, Preferences& preferences, vuro::LaunchAtLogin& launchAtLogin,
                         LimitAlerts* limitAlerts, QWidget* parent)
    : vuro::SettingsForm(parent), model_(model), preferences_(preferences), launchAtLogin_(launchAtLogin) {
  // The sections are built first so that refresh has every control to fill. The notifications row
  // is appended to the alerts section after the sliders and the note, and only when limitAlerts is
  // given.
  buildAppSection();
  buildMenuBarSection();
  buildAlertsSection();
  if (limitAlerts) {
    limitAlertsRow_ = new LimitAlertsRow(*limitAlerts);
    alertsSection_->addRow(limitAlertsRow_);
  }
  refresh();
  refreshLaunchAtLogin();

  // Any preference property refreshes the whole page, since the style, the pinned provider and the
  // thresholds each feed several controls.
  preferencesSubscription_ = preferences_.observe([this](Preferences::Property) { refresh(); });
  modelSubscription_ = model_.observe([this](AppModel::Property property) {
    // Only the limits matter from the model: they supply the limit box's windows.
    if (property == AppModel::Property::limits) refresh();
  });
  // The login item reports its own changes, so the switch follows them without a full refresh.
  connect(&launchAtLogin_, &vuro::LaunchAtLogin::isEnabledChanged, this, [this] { refreshLaunchAtLogin(); });
}

void GeneralPage::buildAppSection() {
  auto* section = addSection(QStringLiteral("App"));
  launchSwitch_ = makeSwitch(this, [this](bool on) {
    // A refused change reverts itself; the switch shows what is reported.
    launchAtLogin_.setEnabled(on);
    refreshLaunchAtLogin();
  });
  section->addRow(new vuro::SettingsRow(QStringLiteral("Launch at login"),
                                        QStringLiteral("Start Tokvane quietly when you log in."), launchSwitch_));
}

void GeneralPage::buildMenuBarSection() {
  menuBarSection_ = addSection(QStringLiteral("Menu bar"));

  styleBox_ = new ChoiceBox;
  connect(styleBox_, &QComboBox::activated, this, [this](int index) {
    // The index maps onto styleOptions(), the same list refresh fills the box from, so entry i is
    // option i.
    const auto options = styleOptions();
    if (index >= 0 && index < static_cast<int>(options.size()))
      preferences_.setMenuBarStyle(options[static_cast<size_t>(index)].style);
  });
  menuBarSection_->addRow(new vuro::SettingsRow(QStringLiteral("Show in the menu bar"), {}, styleBox_));

  providerBox_ = new ChoiceBox;
  connect(providerBox_, &QComboBox::activated, this, [this](int index) {
    // The box holds one entry per provider in providerOrder(), in that order, so the index maps
    // straight onto it.
    const auto& order = preferences_.providerOrder();
    if (index >= 0 && index < static_cast<int>(order.size()))
      preferences_.setPinnedProvider(order[static_cast<size_t>(index)]);
  });
  providerRow_ = new vuro::SettingsRow(QStringLiteral("Provider"), {}, providerBox_);
  menuBarSection_->addRow(providerRow_);

  limitBox_ = new ChoiceBox;
  connect(limitBox_, &QComboBox::activated, this, [this](int index) {
    // The entries are read again: the ones on screen are the ones chosen
    // from, since the box follows every change at once.
    const ProviderID provider = preferences_.pinnedProvider();
    // limitChoice puts "Lowest left" at index 0 with no window id, so choosing it stores none. A
    // stored window not reported now sits last, and choosing it stores the same id again.
    const LimitChoice choice = limitChoice(windowsOf(model_, provider), preferences_.menuBarWindow(provider));
    if (index >= 0 && index < static_cast<int>(choice.options.size()))
      preferences_.setMenuBarWindow(choice.options[static_cast<size_t>(index)].windowID, provider);
  });
  limitRow_ =
      new vuro::SettingsRow(QStringLiteral("Limit"),
                            QStringLiteral("Lowest left picks whichever limit is closest to running out."), limitBox_);
  menuBarSection_->addRow(limitRow_);

  resetTimeSwitch_ = makeSwitch(this, [this](bool on) {
    preferences_.setShowResetTime(on);
    // The page is refreshed right after the write, so the switch shows what was stored.
    refresh();
  });
  resetTimeRow_ = new vuro::SettingsRow(QStringLiteral("Show time to reset"), {}, resetTimeSwitch_);
  menuBarSection_->addRow(resetTimeRow_);

  tintSwitch_ = makeSwitch(this, [this](bool on) {
    preferences_.setTintEnabled(on);
    refresh();
  });
  menuBarSection_->addRow(new vuro::SettingsRow(QStringLiteral("Tint the icon"),
                                                QStringLiteral("Colors the icon when a limit runs low."), tintSwitch_));
}

void GeneralPage::buildAlertsSection() {
  auto* section = addSection(QStringLiteral("Alerts"));
  alertsSection_ = section;
  // Each slider gets a reader and a writer for its threshold; refresh below makes it read the
  // stored value again.
  warning_ = new ThresholdSlider(
      warningRange, [this] { return preferences_.warningThreshold(); },
      [this](double value) { preferences_.setWarningThreshold(value); });
  warning_->slider()->setAccessibleName(QStringLiteral("Warning below"));
  section->addRow(new vuro::SettingsRow(QStringLiteral("Warning below"), {}, warning_));
  critical_ = new ThresholdSlider(
      criticalRange, [this] { return preferences_.criticalThreshold(); },
      [this](double value) { preferences_.setCriticalThreshold(value); });
  critical_->slider()->setAccessibleName(QStringLiteral("Critical below"));
  section->addRow(new vuro::SettingsRow(QStringLiteral("Critical below"), {}, critical_));
  section->addRow(
      noteRow(QStringLiteral("A limit turns yellow at the warning level and red at the critical level. "
                             "Critical stays below warning.")));
}

void GeneralPage::refresh() {
  const MenuBarStyle style = preferences_.menuBarStyle();
  QStringList styleTexts;
  // Falls back to the first option when the stored style matches none of them.
  int styleIndex = 0;
  for (const StyleOption& option : styleOptions()) {
    // Taken before the push, so the index is the option's position in the list.
    if (option.style == style) styleIndex = static_cast<int>(styleTexts.size());
    styleTexts.push_back(option.text);
  }
  styleBox_->setChoices(styleTexts, styleIndex);

  const auto rows = menuBarRows(style);
  // menuBarRows lists the rows a style uses; for the icon style the provider, limit and reset-time
  // rows are hidden.
  const auto shows = [&rows](MenuBarRow row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); };
  menuBarSection_->setRowVisible(providerRow_, shows(MenuBarRow::provider));
  menuBarSection_->setRowVisible(limitRow_, shows(MenuBarRow::limit));
  menuBarSection_->setRowVisible(resetTimeRow_, shows(MenuBarRow::resetTime));

  const ProviderID pinned = preferences_.pinnedProvider();
  QStringList providerTexts;
  // Stays -1, leaving the box with no selection, when the pinned provider is not in the provider
  // order.
  int providerIndex = -1;
  for (const ProviderOption& option : providerOptions(preferences_.providerOrder())) {
    if (option.provider == pinned) providerIndex = static_cast<int>(providerTexts.size());
    providerTexts.push_back(option.text);
  }
  providerBox_->setChoices(providerTexts, providerIndex);

  // Built from the same two inputs the limit box's activated handler reads, so a picked index
  // refers to this same list.
  const LimitChoice limit = limitChoice(windowsOf(model_, pinned), preferences_.menuBarWindow(pinned));
  QStringList limitTexts;
  std::transform(limit.options.begin(), limit.options.end(), std::back_inserter(limitTexts),
                 [](const LimitOption& option) { return option.text; });
  // selected is 0 for "Lowest left", a matched window's position, or the last entry for a stored
  // window the model does not report now.
  limitBox_->setChoices(limitTexts, limit.selected);

  resetTimeSwitch_->setChecked(preferences_.showResetTime());
  tintSwitch_->setChecked(preferences_.tintEnabled());
  warning_->refresh();
  critical_->refresh();
}

void GeneralPage::refreshLaunchAtLogin() { launchSwitch_->setChecked(launchAtLogin_.isEnabled()); }

void GeneralPage::showEvent(QShowEvent* event) {
  vuro::SettingsForm::showEvent(event);
  // Re-read first, so isEnabled reports the login item's current state before the switch is set
  // from it.
  launchAtLogin_.refresh();
  refreshLaunchAtLogin();
}

}  // namespace tokvane
