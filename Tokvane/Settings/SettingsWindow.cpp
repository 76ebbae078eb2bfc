/*
 * Builds the settings window controller from the program's identity, its page list and its symbol
 * painter. Each page body is made by a lambda only when the kit calls it. The lambdas share
 * ownership of the model. The preferences and the launch-at-login switch are captured by
 * reference, and the limit alerts by raw pointer, so these must outlive the window.
 */
#include "Tokvane/Settings/SettingsWindow.hpp"

#include <utility>

#include "Tokvane/Settings/GeneralPage.hpp"
#include "Tokvane/Settings/MachinesPage.hpp"
#include "Tokvane/Settings/ProvidersPage.hpp"
#include "Tokvane/Settings/SettingsPages.hpp"
#include "TokvaneCore/Providers/ProviderLocations.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneQt/Symbols/SymbolCache.hpp"
#include "VuroSettings/LaunchAtLogin.hpp"
#include "VuroSettings/VuroFamily.hpp"

namespace tokvane {

// Adapts SymbolCache::paint to the kit's painter signature; the lambda captures nothing.
vuro::SymbolPainter symbolPainter() {
  return [](QPainter& painter, const QString& symbol, const QRectF& rect, const QColor& tint) {
    SymbolCache::paint(painter, symbol, rect, tint);
  };
}

std::unique_ptr<vuro::SettingsWindowController> makeSettingsWindow(vuro::Updater& updater, AppModel& model,
                                                                   Preferences& preferences,
                                                                   vuro::LaunchAtLogin& launchAtLogin,
                                                                   const ProviderLocations& locations,
                                                                   LimitAlerts* limitAlerts) {
  // The builders hold the model, so the window keeps it alive.
  std::shared_ptr<AppModel> shared = model.shared_from_this();
  // The limitAlerts pointer is copied as given and may be null; GeneralPage receives it unchanged.
  auto general = [shared, &preferences, &launchAtLogin, limitAlerts]() -> QWidget* {
    return new GeneralPage(*shared, preferences, launchAtLogin, limitAlerts);
  };
  // The locations are captured by value, so this builder keeps its own copy instead of referring
  // to the caller's object.
  auto providers = [shared, &preferences, locations]() -> QWidget* {
    return new ProvidersPage(*shared, preferences, locations);
  };
  auto machines = [shared, &preferences]() -> QWidget* { return new MachinesPage(*shared, preferences); };
  return std::make_unique<vuro::SettingsWindowController>(
      appInfo(), updater, vuro::VuroFamily::current(),
      settingsPages(std::move(general), std::move(providers), std::move(machines)), symbolPainter());
}

}  // namespace tokvane
