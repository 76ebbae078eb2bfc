/*
 * Keeps the user's settings in memory over a UserDefaults store. The constructor registers
 * in-memory defaults, reads every key once and corrects bad values only in memory. Each setter
 * stores the value, writes it back under its key and then notifies observers through the private
 * update helper. The two thresholds are kept in step with each other by applyCritical.
 */
#include "TokvaneEngine/Settings/Preferences.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "TokvaneCore/Foundation/XDGPaths.hpp"

namespace tokvane {

namespace {

constexpr const char* kShowDockIcon = "showDockIcon";
constexpr const char* kHasCompletedOnboarding = "hasCompletedOnboarding";
constexpr const char* kMenuBarStyle = "menuBarStyle";
constexpr const char* kPinnedProvider = "pinnedProvider";
constexpr const char* kShowResetTime = "showResetTime";
constexpr const char* kMenuBarWindows = "menuBarWindows";
constexpr const char* kWarningThreshold = "warningThreshold";
constexpr const char* kCriticalThreshold = "criticalThreshold";
constexpr const char* kTintEnabled = "tintEnabled";
constexpr const char* kProviderOrder = "providerOrder";
constexpr const char* kDisabledProviders = "disabledProviders";
constexpr const char* kClaudeLiveLimits = "claudeLiveLimits";
constexpr const char* kSummaryUnit = "summaryUnit";
constexpr const char* kPopoverTab = "popoverTab";
constexpr const char* kShareUsage = "shareUsage";
constexpr const char* kShareFolder = "shareFolder";
constexpr const char* kMachineName = "machineName";
constexpr const char* kMachineScope = "machineScope";

// A stored array of texts; anything else counts as missing.
std::optional<std::vector<std::string>> textList(const UserDefaults& defaults, const std::string& key) {
  const auto value = defaults.object(key);
  if (!value) return std::nullopt;
  // A stored value of any other type, such as a single string, is treated as missing.
  if (const auto* list = std::get_if<std::vector<std::string>>(&*value)) return *list;
  return std::nullopt;
}

std::vector<ProviderID> providersNamed(const std::vector<std::string>& texts) {
  std::vector<ProviderID> providers;
  for (const auto& text : texts) {
    // Names that match no provider are dropped silently. Order and repeats are kept, and
    // cleanedOrder later removes the repeats.
    if (auto id = providerFromRawValue(text)) providers.push_back(*id);
  }
  return providers;
}

// A stored threshold; one that does not read as a finite number reads as 0,
// like any other value that is not numeric.
double storedFraction(const UserDefaults& defaults, const std::string& key) {
  const double value = defaults.doubleValue(key);
  // A stored NaN, for example, reads as 0 here, and the constructor then raises it to the minimum.
  return std::isfinite(value) ? value : 0;
}

}  // namespace

Preferences::Preferences(UserDefaults& defaults) : defaults_(defaults) {
  // Only these keys get registered defaults. Any other key that was never stored reads as false or
  // as none.
  defaults_.registerDefaults({
      {kShowDockIcon, false},
      {kHasCompletedOnboarding, false},
      {kShowResetTime, true},
      {kWarningThreshold, 0.25},
      {kCriticalThreshold, 0.1},
      {kTintEnabled, true},
      {kClaudeLiveLimits, true},
  });

  showDockIcon_ = defaults_.boolValue(kShowDockIcon);
  hasCompletedOnboarding_ = defaults_.boolValue(kHasCompletedOnboarding);
  // Any stored text other than "icon", including none, gives the provider style.
  menuBarStyle_ = defaults_.stringValue(kMenuBarStyle) == "icon" ? MenuBarStyle::icon : MenuBarStyle::provider;
  pinnedProvider_ = ProviderID::claude;
  if (const auto text = defaults_.stringValue(kPinnedProvider)) {
    pinnedProvider_ = providerFromRawValue(*text).value_or(ProviderID::claude);
  }
  showResetTime_ = defaults_.boolValue(kShowResetTime);
  if (const auto value = defaults_.object(kMenuBarWindows)) {
    if (const auto* windows = std::get_if<std::map<std::string, std::string>>(&*value)) menuBarWindows_ = *windows;
  }
  // The critical bound uses the warning value just computed, so the warning threshold must be read
  // first. For example, stored 0.12 and 0.1 give warning 0.12 and critical min(max(0.1, 0.05),
  // 0.07) = 0.07.
  warningThreshold_ = std::max(storedFraction(defaults_, kWarningThreshold), minimumWarning);
  criticalThreshold_ = std::min(std::max(storedFraction(defaults_, kCriticalThreshold), minimumCritical),
                                warningThreshold_ - thresholdGap);
  tintEnabled_ = defaults_.boolValue(kTintEnabled);
  // A missing list becomes empty, and cleanedOrder then fills in every provider in the default
  // order.
  providerOrder_ =
      cleanedOrder(providersNamed(textList(defaults_, kProviderOrder).value_or(std::vector<std::string>{})));
  if (const auto names = textList(defaults_, kDisabledProviders)) {
    for (ProviderID id : providersNamed(*names)) disabledProviders_.insert(id);
  }
  claudeLiveLimits_ = defaults_.boolValue(kClaudeLiveLimits);
  summaryUnit_ = defaults_.stringValue(kSummaryUnit) == "tokens" ? SummaryUnit::tokens : SummaryUnit::cost;
  popoverTab_ = PopoverTab::usage;
  if (const auto text = defaults_.stringValue(kPopoverTab)) {
    popoverTab_ = popoverTabFromRawValue(*text).value_or(PopoverTab::usage);
  }
  shareUsage_ = defaults_.boolValue(kShareUsage);
  shareFolder_ = defaults_.stringValue(kShareFolder).value_or("");
  machineName_ = defaults_.stringValue(kMachineName).value_or("");
  // With no stored text the member keeps its initialiser, MachineScope::all.
  if (const auto text = defaults_.stringValue(kMachineScope)) {
    machineScope_ = machineScopeFromRawValue(*text).value_or(MachineScope::all);
  }
}

// Assigns the field before calling write because several write lambdas read the member rather than
// the argument. For example, providerOrder_ must already hold the cleaned list. The write happens
// even when nothing changed, and observers are called only afterwards, so they see the stored copy
// already up to date.
template <typename T>
void Preferences::update(T& field, T value, Property property, const std::function<void()>& write) {
  // Written as a negated == so that T needs only operator==.
  const bool changed = !(field == value);
  field = std::move(value);
  write();
  if (changed) observers_.notify(property);
}

void Preferences::writeBool(std::string_view key, bool value) { defaults_.set(std::string(key), value); }

void Preferences::setShowDockIcon(bool value) {
  update(showDockIcon_, value, Property::showDockIcon, [&] { writeBool(kShowDockIcon, value); });
}

void Preferences::setHasCompletedOnboarding(bool value) {
  update(hasCompletedOnboarding_, value, Property::hasCompletedOnboarding,
         [&] { writeBool(kHasCompletedOnboarding, value); });
}

void Preferences::setMenuBarStyle(MenuBarStyle value) {
  update(menuBarStyle_, value, Property::menuBarStyle,
         [&] { defaults_.set(kMenuBarStyle, std::string(rawValue(value))); });
}

void Preferences::setPinnedProvider(ProviderID value) {
  update(pinnedProvider_, value, Property::pinnedProvider,
         [&] { defaults_.set(kPinnedProvider, std::string(rawValue(value))); });
}

void Preferences::setShowResetTime(bool value) {
  update(showResetTime_, value, Property::showResetTime, [&] { writeBool(kShowResetTime, value); });
}

void Preferences::setMenuBarWindows(std::map<std::string, std::string> value) {
  update(menuBarWindows_, std::move(value), Property::menuBarWindows,
         [&] { defaults_.set(kMenuBarWindows, menuBarWindows_); });
}

std::optional<std::string> Preferences::menuBarWindow(ProviderID provider) const {
  // Entries are keyed by the provider's raw value, the same text under which providers are stored
  // elsewhere.
  if (auto it = menuBarWindows_.find(std::string(rawValue(provider))); it != menuBarWindows_.end()) return it->second;
  return std::nullopt;
}

// Changes the map in place and does not go through update. The whole map is written and observers
// are told every time, even when the entry was already as given.
void Preferences::setMenuBarWindow(std::optional<std::string> windowID, ProviderID provider) {
  const std::string key(rawValue(provider));
  if (windowID) {
    menuBarWindows_[key] = std::move(*windowID);
  } else {
    menuBarWindows_.erase(key);
  }
  defaults_.set(kMenuBarWindows, menuBarWindows_);
  observers_.notify(Property::menuBarWindows);
}

// Always writes the value, even when it is unchanged. For example, with warning 0.25 the upper
// bound is 0.2. A value of 0.3 becomes 0.2, but 0.2 + 1e-12 is kept as given because it lies
// within the tolerance of its bound.
bool Preferences::applyCritical(double value) {
  // A value within the tolerance of its bounds is kept as given, not snapped.
  const double bounded = std::min(std::max(value, minimumCritical), warningThreshold_ - thresholdGap);
  if (!(std::fabs(bounded - value) <= thresholdTolerance)) value = bounded;
  const bool changed = criticalThreshold_ != value;
  criticalThreshold_ = value;
  defaults_.set(kCriticalThreshold, value);
  return changed;
}

void Preferences::setWarningThreshold(double value) {
  // Ignoring a non-finite value keeps NaN and infinity out of both the member and the store.
  if (!std::isfinite(value)) return;
  value = std::max(value, minimumWarning);
  const bool warningChanged = warningThreshold_ != value;
  warningThreshold_ = value;
  defaults_.set(kWarningThreshold, value);
  // Raising the warning threshold leaves the critical one alone; lowering it
  // pulls the critical one down with it. Observers hear once both are set.
  bool criticalChanged = false;
  // The critical threshold moves only when it lies more than the tolerance above the new upper
  // bound. For example, lowering warning from 0.25 to 0.12 with critical at 0.1 gives 0.1 > 0.07,
  // so critical becomes 0.07. Raising warning to 0.4 leaves critical at 0.1.
  if (criticalThreshold_ > value - thresholdGap + thresholdTolerance)
    criticalChanged = applyCritical(value - thresholdGap);
  // Both notifications wait until both values and their stored copies are set, so an observer
  // never sees a pair that breaks the bound.
  if (warningChanged) observers_.notify(Property::warningThreshold);
  if (criticalChanged) observers_.notify(Property::criticalThreshold);
}

void Preferences::setCriticalThreshold(double value) {
  if (!std::isfinite(value)) return;
  if (applyCritical(value)) observers_.notify(Property::criticalThreshold);
}

void Preferences::setTintEnabled(bool value) {
  update(tintEnabled_, value, Property::tintEnabled, [&] { writeBool(kTintEnabled, value); });
}

void Preferences::setProviderOrder(const std::vector<ProviderID>& value) {
  // The stored list holds the raw values of the cleaned order, not of the order the caller passed
  // in.
  update(providerOrder_, cleanedOrder(value), Property::providerOrder, [&] {
    std::vector<std::string> texts;
    for (ProviderID id : providerOrder_) texts.emplace_back(rawValue(id));
    defaults_.set(kProviderOrder, std::move(texts));
  });
}

void Preferences::setDisabledProviders(std::set<ProviderID> value) {
  update(disabledProviders_, std::move(value), Property::disabledProviders, [&] {
    std::vector<std::string> texts;
    for (ProviderID id : disabledProviders_) texts.emplace_back(rawValue(id));
    // Sorting the texts makes the stored list alphabetical, independent of the set's order by enum
    // value.
    std::sort(texts.begin(), texts.end());
    defaults_.set(kDisabledProviders, std::move(texts));
  });
}

void Preferences::setClaudeLiveLimits(bool value) {
  update(claudeLiveLimits_, value, Property::claudeLiveLimits, [&] { writeBool(kClaudeLiveLimits, value); });
}

void Preferences::setSummaryUnit(SummaryUnit value) {
  update(summaryUnit_, value, Property::summaryUnit,
         [&] { defaults_.set(kSummaryUnit, std::string(rawValue(value))); });
}

void Preferences::setPopoverTab(PopoverTab value) {
  update(popoverTab_, value, Property::popoverTab, [&] { defaults_.set(kPopoverTab, std::string(rawValue(value))); });
}

void Preferences::setShareUsage(bool value) {
  update(shareUsage_, value, Property::shareUsage, [&] { writeBool(kShareUsage, value); });
}

void Preferences::setShareFolder(std::string value) {
  update(shareFolder_, std::move(value), Property::shareFolder, [&] { defaults_.set(kShareFolder, shareFolder_); });
}

void Preferences::setMachineName(std::string value) {
  update(machineName_, std::move(value), Property::machineName, [&] { defaults_.set(kMachineName, machineName_); });
}

void Preferences::rereadSharing() {
  // All three values are read and compared against the old ones before any member is replaced.
  // Every member is then updated before the first notification, so an observer sees all three new
  // values together.
  const bool share = defaults_.boolValue(kShareUsage);
  std::string folder = defaults_.stringValue(kShareFolder).value_or("");
  std::string name = defaults_.stringValue(kMachineName).value_or("");
  std::vector<Property> changed;
  if (share != shareUsage_) changed.push_back(Property::shareUsage);
  if (folder != shareFolder_) changed.push_back(Property::shareFolder);
  if (name != machineName_) changed.push_back(Property::machineName);
  shareUsage_ = share;
  shareFolder_ = std::move(folder);
  machineName_ = std::move(name);
  for (const Property property : changed) observers_.notify(property);
}

void Preferences::setMachineScope(MachineScope value) {
  update(machineScope_, value, Property::machineScope,
         [&] { defaults_.set(kMachineScope, std::string(rawValue(value))); });
}

// The home folder with "Sync" appended, as a path text. Nothing is stored.
std::string Preferences::defaultShareFolder() { return (XDGPaths::home() / "Sync").string(); }

std::vector<ProviderID> Preferences::enabledProviders() const {
  std::vector<ProviderID> enabled;
  // Follows the user's order and skips disabled providers. The result is empty when every provider
  // is disabled.
  for (ProviderID id : providerOrder_) {
    if (!disabledProviders_.count(id)) enabled.push_back(id);
  }
  return enabled;
}

StatusTitle::Settings Preferences::statusTitleSettings() const {
  // Aggregate initialisation is positional, so these arguments must stay in the order of
  // StatusTitle::Settings's fields. The first field is true only for the provider style.
  return StatusTitle::Settings{menuBarStyle_ == MenuBarStyle::provider,
                               pinnedProvider_,
                               showResetTime_,
                               menuBarWindows_,
                               warningThreshold_,
                               criticalThreshold_,
                               tintEnabled_,
                               enabledProviders()};
}

std::shared_ptr<Subscription> Preferences::observe(std::function<void(Property)> callback) {
  return observers_.subscribe(std::move(callback));
}

std::vector<ProviderID> Preferences::cleanedOrder(const std::vector<ProviderID>& order) {
  std::vector<ProviderID> cleaned;
  auto add = [&](ProviderID id) {
    if (std::find(cleaned.begin(), cleaned.end(), id) == cleaned.end()) cleaned.push_back(id);
  };
  for (ProviderID id : order) {
    // An out-of-range value (a cast from a stray integer) names no provider.
    if (std::find(allProviders.begin(), allProviders.end(), id) != allProviders.end()) add(id);
  }
  // Appends whatever the given order left out, in the default order. For example, with
  // allProviders [A, B, C], an input of [B, A, B] gives [B, A, C], and an empty input gives [A, B,
  // C].
  for (ProviderID id : allProviders) add(id);
  return cleaned;
}

}  // namespace tokvane
