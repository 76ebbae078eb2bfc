// The settings window: General with the provider's limit in the menu bar and
// with the icon alone, its limit notifications switched on with a
// notification service and without one, Providers while a provider's logs
// are read again, Machines (off, an empty folder, a folder with a machine in
// each standing), About, and a search that finds pages and one that finds
// none.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Tokvane/Settings/SettingsWindow.hpp"
#include "TokvaneCore/Foundation/FNV1a.hpp"
#include "TokvaneCore/Foundation/XDGPaths.hpp"
#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"
#include "TokvaneCore/Machines/MachineFolder.hpp"
#include "TokvaneEngine/LimitAlerts/LimitAlerts.hpp"
#include "TokvaneEngine/Machines/MachineExchange.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneQt/Identity/ProgramIdentity.hpp"
#include "VuroSettings/LaunchAtLogin.hpp"
#include "VuroSettings/SettingsWindowController.hpp"
#include "VuroUpdates/Updater.hpp"
#include "tests/interface/support/PopoverModel.hpp"
#include "tests/interface/support/SummaryModelHarness.hpp"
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

// The Machines page over a model whose ledger holds a few events of this
// machine, after `configure` laid out the shared folder.
QImage renderMachines(Appearance appearance, const std::function<void(testing::SummaryModelHarness&)>& configure,
                      bool scrolledToTheEnd = false) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  testing::SummaryModelHarness harness;
  // Syncthing's default folder, in the session's own home.
  harness.shareFolderPath = XDGPaths::home() / "Sync";
  std::filesystem::remove_all(harness.shareFolderPath);
  for (int day = 0; day < 6; ++day) {
    harness.add(ProviderID::claude, "claude-sonnet-4-5", day, TokenCounts{400'000, 2'000'000, 60'000, 0, 40'000, 0});
  }
  if (configure) configure(harness);
  harness.publish();
  QuietUpdater updater;
  auto controller = makeSettingsWindow(updater, *harness.model, harness.preferences, vuro::LaunchAtLogin::shared(),
                                       harness.locations);
  controller->show(QStringLiteral("machines"));
  QWidget& shown = *controller->window();
  shown.setPalette(paletteFor(appearance));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  if (scrolledToTheEnd) {
    for (QScrollArea* area : shown.findChildren<QScrollArea*>()) {
      area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  QImage image = grabWidget(shown, appearance);
  shown.hide();
  std::filesystem::remove_all(harness.shareFolderPath);
  return image;
}

// A file under `fileName` whose header is whole but whose body is `body`.
std::string withHeader(int format, const std::string& body) {
  return "tokvane-machine " + std::to_string(format) + " " + std::to_string(body.size()) + " " +
         FNV1a::hex16(FNV1a::hash64(body)) + "\n" + body;
}

// Every standing a machine of the folder can have: counted, stale, reading
// this machine's logs, written by a newer program, unreadable, and a copy
// of this machine's own file.
void severalMachines(testing::SummaryModelHarness& h) {
  const std::string thisID(32, 'a');
  h.defaults.set(MachineExchange::machineIDKey, thisID);
  const TokenCounts day{300'000, 1'500'000, 50'000, 0, 30'000, 0};
  MachineFile desk = h.machineFile('d', "desk", day);
  desk.madeAt = desk.madeAt - 180;
  h.writeMachineFile(desk);
  MachineFile old = h.machineFile('e', "old-server", day);
  old.madeAt = old.madeAt - 10 * 86400;
  old.rows.daily[0].day = dayKey(old.madeAt, *h.calendar);
  h.writeMachineFile(old);
  // A home whose ~/.claude is synced with this one: its keys are this machine's.
  MachineFile twin = h.machineFile('7', "laptop-vm", day);
  twin.fingerprint = KeyFingerprint::of({"k0", "k1", "k2"});
  h.writeMachineFile(twin);
  h.writeIntoShareFolder(MachineFolder::fileName(std::string(32, 'f')), withHeader(2, "{}"));
  h.writeIntoShareFolder(MachineFolder::fileName(std::string(32, 'b')), withHeader(1, "not json"));
  // A home folder copied with its settings: another machine under this one's id.
  MachineFile copy = h.machineFile('a', "laptop", day);
  h.writeMachineFile(copy, MachineFolder::fileName(std::string(32, 'c')));
  h.startSharing();
}

// Off, as a machine named before shows it.
SceneRegistration machinesOff("settings-machines-off", [](Appearance a) {
  return renderMachines(a, [](testing::SummaryModelHarness& h) {
    h.startSharing();
    h.preferences.setShareUsage(false);
  });
});
SceneRegistration machinesEmpty("settings-machines-empty", [](Appearance a) {
  return renderMachines(a, [](testing::SummaryModelHarness& h) { h.startSharing(); });
});
SceneRegistration machinesSeveral("settings-machines-several",
                                  [](Appearance a) { return renderMachines(a, severalMachines); });
SceneRegistration machinesList("settings-machines-list",
                               [](Appearance a) { return renderMachines(a, severalMachines, true); });

}  // namespace
}  // namespace tokvane::screenshots
