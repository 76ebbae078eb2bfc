#include "Tokvane/App/AppDelegate.hpp"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Tokvane/App/OpenPopover.hpp"
#include "Tokvane/App/OpenRequest.hpp"
#include "Tokvane/App/PendingAnswers.hpp"
#include "Tokvane/App/PopoverToggle.hpp"
#include "Tokvane/App/SessionBusWatch.hpp"
#include "Tokvane/Onboarding/OnboardingSteps.hpp"
#include "Tokvane/Popover/PopoverController.hpp"
#include "Tokvane/Settings/SettingsWindow.hpp"
#include "TokvaneCore/Bus/BusNames.hpp"
#include "TokvaneEngine/LimitAlerts/LimitAlerts.hpp"
#include "TokvaneQt/Format/LocaleFormats.hpp"
#include "TokvaneQt/Windows/ActivationToken.hpp"
#include "TokvaneQt/Windows/WindowActivation.hpp"
#include "VuroMenuBar/ClosureMenuItem.hpp"
#include "VuroMenuBar/MainMenu.hpp"
#include "VuroSettings/DockIcon.hpp"
#include "VuroSettings/LaunchAtLogin.hpp"
#include "VuroSettings/VuroFamily.hpp"
#include "VuroSparkle/SparkleUpdater.hpp"
#include "platform/linux/JSONFileUserDefaults.hpp"
#include "platform/linux/SettingsFollower.hpp"
#include "platform/qt/DBusDesktopNotifier.hpp"
#include "platform/qt/DBusNotificationCenter.hpp"
#include "platform/qt/DBusWidgetCenter.hpp"
#include "platform/qt/QtEnv.hpp"

namespace tokvane {
namespace {

void quitNow() {
  // A quit asked for again while the pending calls are answered is this one.
  static bool quitting = false;
  if (quitting) return;
  quitting = true;
  answerPendingCalls(QDBusConnection::sessionBus());
  // No teardown: the ledger's transactions and the snapshot's atomic write
  // keep everything whole.
  std::fflush(nullptr);
  std::_Exit(0);
}

void endNow(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

// The maker's page of its applications (the kit's list names it), in the
// default browser.
void openMakerSite() { QDesktopServices::openUrl(vuro::VuroFamily::current().studio); }

// A reset time in a notification, as the user's locale and clock write it.
LimitAlertText::ClockText userClock(Date moment, Date now) {
  static const LocalCalendar calendar;
  const LocaleFormats::DayAndTime when = LocaleFormats::dayAndTime(moment, now, QLocale(), calendar);
  return {when.day.toStdString(), when.time.toStdString()};
}

}  // namespace

AppDelegate::AppDelegate(Options options)
    : options_(std::move(options)), updater_(std::make_unique<vuro::SparkleUpdater>()) {
  if (!options_.quit) options_.quit = quitNow;
  if (!options_.endSession) options_.endSession = endNow;
}

AppDelegate::~AppDelegate() {
  // The title's sources and the windows go before what they observe.
  onboarding_.reset();
  settingsWindow_.reset();
  busWatch_.reset();
  trayWait_.reset();
  statusTimer_.reset();
  titleObserver_.reset();
  statusItem_.reset();
  popover_.reset();
}

void AppDelegate::applicationDidFinishLaunching() {
  env_ = std::make_unique<QtEnv>();
  const std::filesystem::path file =
      options_.defaultsFile.empty() ? JSONFileUserDefaults::defaultFile() : options_.defaultsFile;
  auto defaults =
      std::make_unique<JSONFileUserDefaults>(file, [env = env_.get()](std::string_view line) { env->log(line); });
  preferences_ = std::make_unique<Preferences>(*defaults);
  // `tokvane share` turns sharing on, off or elsewhere while this runs.
  settingsFollower_ = std::make_unique<SettingsFollower>(*env_, *defaults, *preferences_);
  defaults_ = std::move(defaults);
  // Without the session bus nothing of the program reaches the user.
  busWatch_ = std::make_unique<SessionBusWatch>(QDBusConnection::sessionBus(), [this] {
    env_->log(SessionBusWatch::logLine);
    options_.endSession(SessionBusWatch::exitStatus);
  });

  // Every window's title as the desktop shows it names the program ("General
  // — Tokvane"); a title that already ends with the name stays as it is.
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Tokvane"));
  vuro::DockIcon::apply(preferences_->showDockIcon());
  mainMenu_ = vuro::MainMenu::make(QStringLiteral("Tokvane"), [this] { openSettings(); });
  if (!preferences_->hasCompletedOnboarding()) showOnboarding();
  buildModel();
  installStatusItem();
}

void AppDelegate::showOnboarding() {
  if (!onboarding_) {
    onboarding_ = std::make_unique<vuro::OnboardingWindowController>(
        onboardingWindowTitle(), onboardingWindowSize(),
        vuro::weakly(this, [](AppDelegate& self) { self.finishOnboarding(); }));
    onboarding_->onWindowCreated = [this](QWidget& window) { vuro::MainMenu::install(*mainMenu_, window); };
    // Nobody clicked anything to open it: it still comes up in front, with
    // the focus, as a window the user asked for does.
    onboarding_->beforeShow = [](QWidget& window) { WindowActivation::prepare(window); };
  }
  // The window comes first: no popover opens over it by itself.
  decideTray(TrayDecision::Event::welcomeShown);
  // The tools are looked for where the model will look for them.
  const ProviderLocations locations(options_.engine.home);
  onboarding_->show(onboardingSteps(locations, *preferences_, vuro::LaunchAtLogin::shared()), 0,
                    onboardingFinishTitle());
}

void AppDelegate::finishOnboarding() {
  // Written at once: the window never shows again.
  if (preferences_) preferences_->setHasCompletedOnboarding(true);
  // Reached from inside the window's close: the controller goes once that
  // has returned.
  if (onboarding_) onboarding_.release()->deleteLater();
  // With no tray, the popover owed since the wait ended opens now, once the
  // window is gone.
  QTimer::singleShot(0, this, [this] { decideTray(TrayDecision::Event::welcomeClosed); });
}

// The refresh the widgets post on the bus is the one the model listens for.
static_assert(std::string_view(BusNames::refreshNotification) == AppModel::refreshNotificationName);

void AppDelegate::buildModel() {
  notifications_ = std::make_unique<DBusNotificationCenter>();
  widgets_ = std::make_unique<DBusWidgetCenter>();
  engine_ = tokvane::buildModel({*env_, *defaults_, *preferences_, *notifications_, *widgets_}, options_.engine);
  desktopNotifier_ =
      std::make_unique<DBusDesktopNotifier>([env = env_.get()](std::string_view line) { env->log(line); });
  limitAlerts_ = std::make_unique<LimitAlerts>(
      LimitAlerts::Dependencies{*engine_->model, *preferences_, *defaults_, *desktopNotifier_, *env_, userClock});
}

void AppDelegate::installStatusItem() {
  AppModel& model = *engine_->model;
  Preferences& preferences = *preferences_;

  popover_ = std::make_unique<PopoverController>(
      model, preferences, [this] { openSettings(); }, engine_->locations);
  model.onOpenRequest = [this] { showPopover(); };
  // A click on a limit notification opens the popover, as tokvane://open does.
  desktopNotifier_->setActivationHandler([this](const std::string&, const std::string& token) {
    ActivationToken::adopt(QString::fromStdString(token));
    if (AppModel* current = this->model(); current && current->onOpenRequest) current->onOpenRequest();
  });
  // The main menu's keys work in the popover too (Ctrl+, Ctrl+Q, Ctrl+W).
  vuro::MainMenu::install(*mainMenu_, *popover_->window());

  statusItem_ = std::make_unique<MeterStatusItem>(
      model, preferences, [this] { togglePopover(); }, [this] { return statusMenu(); }, options_.makeBackend());

  auto compute = [&model, &preferences] {
    return StatusTitle::make(preferences.statusTitleSettings(), model.limits(), model.present(), Date::now());
  };
  auto apply = [this](const StatusTitle& title) {
    if (statusItem_) statusItem_->apply(title);
  };
  auto track = [&model, &preferences](const std::function<void()>& changed) {
    std::vector<std::shared_ptr<Subscription>> subscriptions;
    subscriptions.push_back(model.observe([changed](AppModel::Property property) {
      if (property == AppModel::Property::limits || property == AppModel::Property::present) changed();
    }));
    subscriptions.push_back(preferences.observe([changed](Preferences::Property property) {
      using P = Preferences::Property;
      switch (property) {
        case P::tintEnabled:
        case P::criticalThreshold:
        case P::warningThreshold:
        case P::pinnedProvider:
        case P::menuBarStyle:
        case P::showResetTime:
        case P::menuBarWindows:
        case P::providerOrder:
        case P::disabledProviders: changed(); break;
        default: break;
      }
    }));
    return subscriptions;
  };
  auto post = [env = env_.get()](std::function<void()> work) { env->postToMain(std::move(work)); };
  titleObserver_ = std::make_unique<ObservingUpdater<StatusTitle>>(compute, apply, track, post);
  titleObserver_->arm();

  statusTimer_ = std::make_unique<QTimer>();
  statusTimer_->setInterval(titleTimerMilliseconds);
  connect(statusTimer_.get(), &QTimer::timeout, this, [this] {
    if (titleObserver_) titleObserver_->refresh();
  });
  statusTimer_->start();

  awaitTray();
  if (pendingOpen_) {
    pendingOpen_ = false;
    if (model.onOpenRequest) model.onOpenRequest();
  }
}

void AppDelegate::awaitTray() {
  // The item's host is asked without waiting and may answer late: the
  // popover opens by itself only if no tray has appeared a while after the
  // start, or the user would see nothing of the program.
  connect(&statusItem_->backend(), &StatusItemBackend::hostChanged, this, [this] {
    if (statusItem_ && statusItem_->hasHost()) decideTray(TrayDecision::Event::trayAppeared);
  });
  if (statusItem_->hasHost()) decideTray(TrayDecision::Event::trayAppeared);
  if (trayDecision_.decided()) return;
  trayWait_ = std::make_unique<QTimer>();
  trayWait_->setSingleShot(true);
  // A coarse timer may end up to 5 % early: the tray gets the whole wait.
  trayWait_->setTimerType(Qt::PreciseTimer);
  trayWait_->setInterval(TrayDecision::wait);
  connect(trayWait_.get(), &QTimer::timeout, this, [this] { decideTray(TrayDecision::Event::waitEnded); });
  trayWait_->start();
}

void AppDelegate::decideTray(TrayDecision::Event event) {
  const TrayDecision::Action action = trayDecision_.handle(event);
  if (trayDecision_.decided() && trayWait_) trayWait_->stop();
  if (action == TrayDecision::Action::showPopover) showPopover();
}

void AppDelegate::showPopover(bool atItem) {
  if (!statusItem_ || !popover_ || !engine_) return;
  openPopover(*popover_, *engine_->model, statusItem_->anchor(atItem));
  // Shown at a request before the tray was known: the user sees it already.
  if (!trayDecision_.decided()) decideTray(TrayDecision::Event::popoverOpened);
}

void AppDelegate::applicationOpen(const QStringList& urls) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(urls.size()));
  for (const QString& url : urls) texts.push_back(url.toStdString());
  if (!firstOpenURL(texts)) return;
  AppModel* current = model();
  if (current && current->onOpenRequest) {
    current->onOpenRequest();
  } else {
    pendingOpen_ = true;
  }
}

void AppDelegate::activate() {
  // While the welcome window is up it is what the user is doing: a launch
  // brings it to the front, where the popover would cover its buttons.
  if (onboarding_ && onboarding_->window() && onboarding_->window()->isVisible()) {
    WindowActivation::bringToFront(*onboarding_->window());
    return;
  }
  applicationOpen({QString::fromLatin1(openURLText.data(), openURLText.size())});
}

void AppDelegate::togglePopover() {
  if (!statusItem_ || !popover_) return;
  switch (
      popoverToggle(popover_->isShown(), popover_->closedAt(), std::chrono::steady_clock::now(), popover_->shownAt())) {
    case PopoverToggle::close: popover_->close(); break;
    case PopoverToggle::show: showPopover(true); break;
    case PopoverToggle::nothing: break;
  }
}

std::unique_ptr<QMenu> AppDelegate::statusMenu() {
  auto menu = std::make_unique<QMenu>();
  // Hosts that show the text beside the icon open this menu on a left
  // click too: its first entry leads to the popover.
  if (statusItem_ && statusItem_->backend().hostShowsLabel()) {
    vuro::addItem(*menu, QStringLiteral("Open Tokvane"), QString(),
                  vuro::weakly(this, [](AppDelegate& self) { self.showPopover(true); }));
    menu->addSeparator();
  }
  vuro::addItem(*menu, QStringLiteral("Refresh"), QStringLiteral("r"),
                vuro::weakly(this, [](AppDelegate& self) { self.refreshRequest(); }));
  vuro::addItem(*menu, QStringLiteral("Settings…"), QStringLiteral(","),
                vuro::weakly(this, [](AppDelegate& self) { self.openSettings(); }));
  menu->addSeparator();
  if (updater_->isAvailable()) {
    vuro::addItem(*menu, QStringLiteral("Check for Updates…"), QString(),
                  vuro::weakly(this, [](AppDelegate& self) { self.checkForUpdates(); }));
  }
  vuro::addItem(*menu, QStringLiteral("More Vuro apps…"), QString(), openMakerSite);
  menu->addSeparator();
  vuro::addItem(*menu, QStringLiteral("Quit Tokvane"), QStringLiteral("q"), [quit = options_.quit] { quit(); });
  return menu;
}

void AppDelegate::refreshRequest() {
  if (AppModel* current = model()) current->refresh(false);
}

void AppDelegate::openSettings() {
  AppModel* current = model();
  if (current == nullptr) return;  // before launching finished
  // The popover gives way to the window (its gear, or Ctrl+, pressed in it).
  if (popover_) popover_->close();
  if (!settingsWindow_) {
    settingsWindow_ = makeSettingsWindow(*updater_, *current, *preferences_, vuro::LaunchAtLogin::shared(),
                                         engine_->locations, limitAlerts_.get());
    settingsWindow_->onWindowCreated = [this](QWidget& window) { vuro::MainMenu::install(*mainMenu_, window); };
    // Opened from a panel or the tray icon: the window takes the focus.
    settingsWindow_->beforeShow = [](QWidget& window) { WindowActivation::prepare(window); };
  }
  settingsWindow_->show();
}

void AppDelegate::checkForUpdates() { updater_->checkForUpdates(); }

void AppDelegate::showMoreApps() { openMakerSite(); }

}  // namespace tokvane
