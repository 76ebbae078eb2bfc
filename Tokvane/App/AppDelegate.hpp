#pragma once

#include <QMenu>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "Tokvane/App/ObservingUpdater.hpp"
#include "TokvaneEngine/Model/EngineComposition.hpp"
#include "Tokvane/StatusItem/MeterStatusItem.hpp"
#include "TokvaneCore/Presentation/StatusTitle.hpp"
#include "Tokvane/StatusItem/TrayDecision.hpp"
#include "VuroOnboarding/OnboardingWindowController.hpp"
#include "VuroSettings/SettingsWindowController.hpp"
#include "VuroUpdates/Updater.hpp"

namespace tokvane {

class PopoverController;
class QtEnv;
class DBusDesktopNotifier;
class DBusNotificationCenter;
class LimitAlerts;
class DBusWidgetCenter;
class SessionBusWatch;
class SettingsFollower;

// The application's composition root. When launching finishes it takes the
// preferences, applies the taskbar preference, makes the main menu, opens
// the first-run window when onboarding never completed, builds the model
// and installs the popover, the status item, the title observer and the
// 30-second title timer; it answers the status item's clicks and menu, and
// the requests to open the popover. Main thread only.
class AppDelegate final : public QObject {
  Q_OBJECT
 public:
  // What the surroundings decide: where the engine finds its files and the
  // providers, where the settings live and which tray backend is used.
  struct Options {
    EngineConfiguration engine;
    std::filesystem::path defaultsFile;  // empty: the user's defaults file
    std::function<std::unique_ptr<StatusItemBackend>()> makeBackend = MeterStatusItem::makeBackend;
    // What quitting does (the process ends at once, with no teardown).
    std::function<void()> quit;
    // What losing the session bus does, after the log line: the process
    // ends at once with this status.
    std::function<void(int status)> endSession;
  };

  static constexpr int titleTimerMilliseconds = 30'000;

  explicit AppDelegate(Options options);
  ~AppDelegate() override;

  // The launch sequence.
  void applicationDidFinishLaunching();
  // Addresses the desktop asks the program to open: the first
  // "tokvane://open" opens the popover, or is kept until it can.
  void applicationOpen(const QStringList& urls);
  // A launch without an address (a second start, the launcher): shows the
  // popover, so the program is never invisible; while the first start's
  // welcome window is up, brings that window to the front instead.
  void activate();

  // The status item's click: closes a shown popover, else opens it unless it
  // closed a moment ago.
  void togglePopover();
  // The status menu, new for each opening.
  std::unique_ptr<QMenu> statusMenu();
  void refreshRequest();
  void openSettings();
  void checkForUpdates();
  void showMoreApps();

  // What the delegate holds.
  AppModel* model() const { return engine_ ? engine_->model.get() : nullptr; }
  Engine* engine() const { return engine_.get(); }
  Preferences* preferences() const { return preferences_.get(); }
  // The limit notifications (off unless the user turned them on) and the
  // desktop's notification service they go through.
  LimitAlerts* limitAlerts() const { return limitAlerts_.get(); }
  DBusDesktopNotifier* desktopNotifier() const { return desktopNotifier_.get(); }
  MeterStatusItem* statusItem() const { return statusItem_.get(); }
  PopoverController* popover() const { return popover_.get(); }
  const ObservingUpdater<StatusTitle>* titleObserver() const { return titleObserver_.get(); }
  const QTimer* statusTimer() const { return statusTimer_.get(); }
  // Whether the desktop has a tray; the popover opens by itself only when
  // none appeared within a short wait after the start, and not before the
  // first start's welcome window closed.
  const TrayDecision& trayDecision() const { return trayDecision_; }
  bool pendingOpen() const { return pendingOpen_; }
  QMenu* mainMenu() const { return mainMenu_.get(); }
  // The first-run window while it exists (on a first run, until it ends).
  vuro::OnboardingWindowController* onboarding() const { return onboarding_.get(); }
  // Built by the first openSettings(), then kept.
  vuro::SettingsWindowController* settingsWindow() const { return settingsWindow_.get(); }

 private:
  void showOnboarding();
  void finishOnboarding();
  void buildModel();
  void installStatusItem();
  void awaitTray();
  void decideTray(TrayDecision::Event event);
  // Opened at the item (its click, its menu's entry) or from elsewhere (a
  // notification, a request on the bus, the missing tray).
  void showPopover(bool atItem = false);

  Options options_;
  std::unique_ptr<vuro::Updater> updater_;
  std::unique_ptr<QtEnv> env_;
  std::unique_ptr<UserDefaults> defaults_;
  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<SettingsFollower> settingsFollower_;
  std::unique_ptr<DBusNotificationCenter> notifications_;
  std::unique_ptr<DBusWidgetCenter> widgets_;
  std::unique_ptr<QMenu> mainMenu_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<DBusDesktopNotifier> desktopNotifier_;
  std::unique_ptr<LimitAlerts> limitAlerts_;
  std::unique_ptr<PopoverController> popover_;
  std::unique_ptr<MeterStatusItem> statusItem_;
  std::unique_ptr<ObservingUpdater<StatusTitle>> titleObserver_;
  std::unique_ptr<vuro::OnboardingWindowController> onboarding_;
  std::unique_ptr<vuro::SettingsWindowController> settingsWindow_;
  std::unique_ptr<QTimer> statusTimer_;
  TrayDecision trayDecision_;
  std::unique_ptr<QTimer> trayWait_;
  std::unique_ptr<SessionBusWatch> busWatch_;
  bool pendingOpen_ = false;
};

}  // namespace tokvane
