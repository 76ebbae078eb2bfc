// The settings window: General with the provider's limit in the menu bar and
// with the icon alone, its limit notifications switched on with a
// notification service and without one, Providers while a provider's logs
// are read again, About, and a search that finds pages and one that finds
// none.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <memory>

#include "Tokvane/Settings/SettingsWindow.hpp"
#include "TokvaneEngine/LimitAlerts/LimitAlerts.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneQt/Identity/ProgramIdentity.hpp"
#include "VuroSettings/LaunchAtLogin.hpp"
#include "VuroSettings/SettingsWindowController.hpp"
#include "VuroUpdates/Updater.hpp"
#include "tests/interface/support/PopoverModel.hpp"
#include "tests/support/FakeCenters.hpp"
#include "tools/screenshots/Scene.hpp"

namespace tokvane::screenshots {
namespace {

using popovertest::PopoverModel;

// An updater that is there and does nothing.
class QuietUpdater final : public vuro::Updater {
 public:
  bool isAvailable() const override { return true; }
  void checkForUpdates() override {}
};

struct Setup {
  std::optional<QString> page;
  QString query;
  std::function<void(PopoverModel&)> configure;
  // Runs after the window shows its page.
  std::function<void(PopoverModel&)> after;
  // The limit notifications: switched on, and whether a notification
  // service is there.
  bool notify = false;
  DesktopNotifier::Availability service = DesktopNotifier::Availability::present;
  // The page scrolled to its end.
  bool scrolledDown = false;
};

LimitWindow window(const char* id, const char* label, double used, double duration) {
  return LimitWindow(id, label, used, duration, Date::now() + duration / 2, LimitSource::live());
}

void twoProviders(PopoverModel& harness) {
  harness.makePresent(ProviderID::claude);
  harness.makePresent(ProviderID::codex);
  ProviderLimits claude;
  claude.plan = "Max 5x";
  claude.windows = {window("session", "Session", 0.28, 18000), window("weekly", "Weekly", 0.81, 604800)};
  ProviderLimits codex;
  codex.plan = "Plus";
  codex.windows = {window("session", "Session", 0.4, 18000), window("weekly", "Weekly", 0.45, 604800)};
  harness.setLimits(ProviderID::claude, claude);
  harness.setLimits(ProviderID::codex, codex);
}

QImage renderSettings(Appearance appearance, const Setup& setup) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // The program's icon, as the program sets it (the About page shows it).
  QGuiApplication::setWindowIcon(ProgramIdentity::applicationIcon());
  PopoverModel harness;
  twoProviders(harness);
  if (setup.configure) setup.configure(harness);
  QuietUpdater updater;
  testing::FakeDesktopNotifier notifier;
  notifier.setAvailability(setup.service);
  LimitAlerts alerts({*harness.model, harness.preferences, harness.defaults, notifier, harness.env, {}});
  alerts.setEnabled(setup.notify);
  auto controller = makeSettingsWindow(updater, *harness.model, harness.preferences, vuro::LaunchAtLogin::shared(),
                                       harness.locations, &alerts);
  controller->show(setup.page);
  if (!setup.query.isEmpty()) controller->router().setQuery(setup.query);
  QWidget& shown = *controller->window();
  shown.setPalette(paletteFor(appearance));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  if (setup.after) setup.after(harness);
  if (setup.scrolledDown) {
    for (QScrollArea* area : shown.findChildren<QScrollArea*>())
      area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  }
  QImage image = grabWidget(shown, appearance);
  shown.hide();
  return image;
}

SceneRegistration generalProvider("settings-general-provider", [](Appearance a) {
  return renderSettings(
      a, {.configure = [](PopoverModel& harness) { harness.preferences.setMenuBarStyle(MenuBarStyle::provider); }});
});
SceneRegistration generalIcon("settings-general-icon", [](Appearance a) {
  return renderSettings(
      a, {.configure = [](PopoverModel& harness) { harness.preferences.setMenuBarStyle(MenuBarStyle::icon); }});
});
SceneRegistration generalNotify("settings-general-notify-on",
                                [](Appearance a) { return renderSettings(a, {.notify = true, .scrolledDown = true}); });
SceneRegistration generalNotifyMissing("settings-general-notify-missing", [](Appearance a) {
  return renderSettings(a, {.notify = true, .service = DesktopNotifier::Availability::missing, .scrolledDown = true});
});
// The re-read is started and the window grabbed before it can end.
SceneRegistration providersRereading("settings-providers-rereading", [](Appearance a) {
  return renderSettings(a, {.page = QStringLiteral("providers"),
                            .after = [](PopoverModel& harness) { harness.model->reread(ProviderID::claude); }});
});
SceneRegistration about("settings-about",
                        [](Appearance a) { return renderSettings(a, {.page = QStringLiteral("about")}); });
SceneRegistration search("settings-search",
                         [](Appearance a) { return renderSettings(a, {.query = QStringLiteral("limit")}); });
SceneRegistration searchNoMatch("settings-search-nomatch",
                                [](Appearance a) { return renderSettings(a, {.query = QStringLiteral("zebra")}); });

}  // namespace
}  // namespace tokvane::screenshots
