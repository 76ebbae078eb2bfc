// Whether the desktop has a tray, decided without waiting on the bus: a host
// that reads the item before it answers the registration gets the item and
// no popover opens; with no tray at all the popover opens after a short
// wait (after the welcome window of a first start, never over it), and a
// tray that appears within it keeps it closed. And losing the session bus
// ends the program.

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "Tokvane/App/AppDelegate.hpp"
#include "Tokvane/App/PendingAnswers.hpp"
#include "Tokvane/App/SessionBusWatch.hpp"
#include "Tokvane/App/SingleInstance.hpp"
#include "TokvaneCore/Bus/BusNames.hpp"
#include "Tokvane/Popover/PopoverController.hpp"
#include "Tokvane/StatusItem/StatusNotifierItem.hpp"
#include "tests/desktop/support/ShellOnDesktop.hpp"
#include "tests/desktop/support/TestStatusWatcher.hpp"
#include "tests/desktop/support/X11Probe.hpp"
#include "tests/interface/support/ShellEngine.hpp"
#include "tests/support/FirstRun.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

using testing::pumpUntil;
using testing::TempDir;
using testing::TestStatusWatcher;

// The longest time the main thread went without turning its loop, from a
// timer that ticks every few milliseconds.
class StallMeter {
 public:
  StallMeter() {
    ticker_.setInterval(2);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
    ticker_.start();
    clock_.start();
  }
  // Counts the time since the last tick (a blocking call made meanwhile).
  void tick() {
    const qint64 now = clock_.elapsed();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  qint64 longestMilliseconds() const { return longest_; }

 private:
  QTimer ticker_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

class TrayDecisionOnDesktop : public testing::ShellOnDesktop {
 protected:
  // Starts the delegate with our own status item; returns how long the
  // launch itself took, in milliseconds.
  qint64 launchWithOwnItem() {
    AppDelegate::Options options;
    options.engine = world.configuration();
    options.defaultsFile = world.defaultsFile();
    options.makeBackend = [] { return std::make_unique<StatusNotifierItem>(); };
    options.quit = [this] { ++quits; };
    delegate = std::make_unique<AppDelegate>(std::move(options));
    QElapsedTimer launching;
    launching.start();
    delegate->applicationDidFinishLaunching();
    return launching.elapsed();
  }
  bool hosted() { return delegate->statusItem()->hasHost(); }
  // Lets the time the program gives a tray to appear pass, and a little more.
  void pastTheWait() {
    pumpUntil([] { return false; }, 3000);
  }
};

TEST_F(TrayDecisionOnDesktop, AHostThatReadsTheItemBeforeAnsweringGetsItAndNoPopoverOpens) {
  watcher = std::make_unique<TestStatusWatcher>(false, TestStatusWatcher::ReadsItemBeforeReplying{});
  StallMeter meter;
  const qint64 launch = launchWithOwnItem();
  meter.tick();
  ASSERT_TRUE(pumpUntil([&] { return !watcher->registrations().isEmpty(); }));
  EXPECT_TRUE(pumpUntil([&] { return hosted(); }));
  pastTheWait();
  std::printf("start-up: launch %lld ms, longest main-thread stall %lld ms\n", static_cast<long long>(launch),
              static_cast<long long>(meter.longestMilliseconds()));

  // Every property the host read inside the registration was answered.
  const QStringList reads = watcher->readsInRegistration();
  ASSERT_EQ(reads.size(), 5);
  EXPECT_EQ(reads.constFirst(), QStringLiteral("Id: tokvane"));
  for (const QString& read : reads) EXPECT_FALSE(read.contains(QStringLiteral("error"))) << read.toStdString();
  EXPECT_EQ(watcher->registrations().size(), 1);
  EXPECT_TRUE(hosted());
  EXPECT_FALSE(popoverShown());
  // Nothing asked of the host held the main thread: the launch builds the
  // model and the windows, and no turn of the loop waits on the bus.
  EXPECT_LT(meter.longestMilliseconds(), 400);
}

TEST_F(TrayDecisionOnDesktop, WithoutAnyTrayThePopoverOpensAtTheEndOfTheWait) {
  QElapsedTimer since;
  since.start();
  launchWithOwnItem();
  EXPECT_FALSE(popoverShown());
  EXPECT_EQ(delegate->trayDecision().state(), TrayDecision::State::waiting);
  ASSERT_TRUE(pumpUntil([&] { return popoverShown(); }));
  EXPECT_GE(since.elapsed(), TrayDecision::wait.count());
  EXPECT_EQ(delegate->trayDecision().state(), TrayDecision::State::noTray);
  EXPECT_FALSE(hosted());

  // A panel that starts later still gets the item.
  watcher = std::make_unique<TestStatusWatcher>(false, TestStatusWatcher::ReadsItemBeforeReplying{});
  ASSERT_TRUE(pumpUntil([&] { return !watcher->registrations().isEmpty(); }));
  EXPECT_TRUE(pumpUntil([&] { return hosted(); }));
  EXPECT_EQ(watcher->readsInRegistration().constFirst(), QStringLiteral("Id: tokvane"));
}

TEST_F(TrayDecisionOnDesktop, WithoutAnyTrayTheWelcomeWindowOfAFirstStartComesFirst) {
  testing::writeFile(world.defaultsFile(), "{}");  // never went through the welcome window
  launchWithOwnItem();
  ASSERT_NE(delegate->onboarding(), nullptr);
  QWidget* welcome = delegate->onboarding()->window();
  ASSERT_NE(welcome, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return welcome->isVisible(); }));

  // The wait ends with no tray, and nothing opens over the window: it keeps
  // the focus.
  pastTheWait();
  EXPECT_FALSE(popoverShown());
  EXPECT_EQ(delegate->trayDecision().state(), TrayDecision::State::afterWelcome);
  EXPECT_EQ(testing::X11Probe::activeWindow(), static_cast<uint32_t>(welcome->winId()));

  // Closed: the popover opens, as it would have without the window.
  welcome->close();
  ASSERT_TRUE(pumpUntil([&] { return popoverShown(); }));
  EXPECT_EQ(delegate->trayDecision().state(), TrayDecision::State::noTray);
  EXPECT_EQ(delegate->onboarding(), nullptr);
}

TEST_F(TrayDecisionOnDesktop, APanelThatStartsWithinTheWaitKeepsThePopoverClosed) {
  launchWithOwnItem();
  pumpUntil([] { return false; }, 300);
  watcher = std::make_unique<TestStatusWatcher>(true, TestStatusWatcher::ReadsItemBeforeReplying{});
  ASSERT_TRUE(pumpUntil([&] { return hosted(); }));
  EXPECT_EQ(delegate->trayDecision().state(), TrayDecision::State::tray);
  pastTheWait();
  EXPECT_FALSE(popoverShown());
  EXPECT_TRUE(delegate->statusItem()->backend().hostShowsLabel());
}

TEST_F(TrayDecisionOnDesktop, AWatcherWithoutAHostIsNoTray) {
  // A watcher alone (a panel's tray plugin that is not running) shows
  // nothing: the popover opens.
  watcher = std::make_unique<TestStatusWatcher>(false);
  watcher->setHostRegistered(false);
  launchWithOwnItem();
  ASSERT_TRUE(pumpUntil([&] { return !watcher->registrations().isEmpty(); }));
  ASSERT_TRUE(pumpUntil([&] { return popoverShown(); }));
  EXPECT_EQ(delegate->trayDecision().state(), TrayDecision::State::noTray);
  EXPECT_FALSE(hosted());
}

// A session bus of the test's own, whose daemon the test can end.
class ThrowawayBus {
 public:
  ThrowawayBus() {
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=" TOKVANE_SOURCE_DIR "/scripts/private-session-bus.conf"),
                   QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted()) return;
    pumpUntil([&] { return daemon_.canReadLine(); }, 5000);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~ThrowawayBus() { end(); }
  ThrowawayBus(const ThrowawayBus&) = delete;
  ThrowawayBus& operator=(const ThrowawayBus&) = delete;

  const QString& address() const { return address_; }
  void end() {
    if (daemon_.state() == QProcess::NotRunning) return;
    daemon_.kill();
    daemon_.waitForFinished();
  }

 private:
  QProcess daemon_;
  QString address_;
};

TEST(SessionBusWatch, HearsTheBusGoOnce) {
  ThrowawayBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  {
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("throwaway"));
    ASSERT_TRUE(connection.isConnected());
    int lost = 0;
    SessionBusWatch watch(connection, [&] { ++lost; });
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(lost, 0);

    QElapsedTimer since;
    since.start();
    bus.end();
    ASSERT_TRUE(pumpUntil([&] { return lost > 0; }, 5000));
    std::printf("the bus's end was noticed after %lld ms\n", static_cast<long long>(since.elapsed()));
    EXPECT_TRUE(watch.isLost());
    pumpUntil([] { return false; }, SessionBusWatch::checkInterval.count() + 500);
    EXPECT_EQ(lost, 1);
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("throwaway"));
}

TEST(SessionBusWatch, AConnectionThatWasNeverUpIsNotWatched) {
  const QDBusConnection none =
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("never-up"));
  ASSERT_FALSE(none.isConnected());
  int lost = 0;
  SessionBusWatch watch(none, [&] { ++lost; });
  pumpUntil([] { return false; }, SessionBusWatch::checkInterval.count() + 500);
  EXPECT_EQ(lost, 0);
  QDBusConnection::disconnectFromBus(QStringLiteral("never-up"));
}

TEST(SessionBusWatch, TheProgramEndsWhenItsSessionBusGoes) {
  ThrowawayBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  TempDir home;
  testing::writeOnboardedDefaults(testing::defaultsFileUnder(home / "config"));
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((home / "data").string()));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / "config").string()));
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane"), {});
  ASSERT_TRUE(program.waitForStarted());

  // Up when it owns its name on that bus.
  QDBusConnection observer = QDBusConnection::connectToBus(bus.address(), QStringLiteral("observer"));
  ASSERT_TRUE(observer.isConnected());
  ASSERT_TRUE(pumpUntil(
      [&] { return observer.interface()->isServiceRegistered(QStringLiteral("app.tokvane.Tokvane")).value(); }, 20000));
  pumpUntil([] { return false; }, 500);
  ASSERT_EQ(program.state(), QProcess::Running);

  QElapsedTimer since;
  since.start();
  bus.end();
  ASSERT_TRUE(pumpUntil([&] { return program.state() == QProcess::NotRunning; }, 10000));
  std::printf("the program ended %lld ms after its bus\n", static_cast<long long>(since.elapsed()));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), SessionBusWatch::exitStatus);
  QDBusConnection::disconnectFromBus(QStringLiteral("observer"));
}

// Quitting answers every call that reached the program first, though its
// loop never turned since they came: GNOME's host sends the menu's
// "closed" right after the click on "Quit Tokvane", and logs the error of
// a program gone without a word. (The program's own request object stands
// in for the menu.)
TEST(PendingAnswers, EveryCallThatReachedTheProgramIsAnsweredBeforeItEnds) {
  ThrowawayBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  {
    QDBusConnection program = QDBusConnection::connectToBus(bus.address(), QStringLiteral("program"));
    QDBusConnection host = QDBusConnection::connectToBus(bus.address(), QStringLiteral("host"));
    ASSERT_TRUE(program.isConnected() && host.isConnected());
    SingleInstance instance(program);
    ASSERT_EQ(instance.claim({}), SingleInstance::Role::primary);
    QDBusMessage activate = QDBusMessage::createMethodCall(
        QString::fromLatin1(BusNames::applicationID), QString::fromLatin1(BusNames::applicationPath),
        QString::fromLatin1(BusNames::freedesktopApplication), QStringLiteral("Activate"));
    activate << QVariantMap();
    std::vector<QDBusPendingCall> answers;
    answers.reserve(3);
    for (int i = 0; i < 3; ++i) answers.push_back(host.asyncCall(activate, 5000));
    // Once the bus answered the host's next call, it has handed the host's
    // calls to the program.
    const QDBusMessage id = host.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
        QDBus::Block);
    ASSERT_EQ(id.type(), QDBusMessage::ReplyMessage);

    answerPendingCalls(program);
    for (QDBusPendingCall& answer : answers) {
      answer.waitForFinished();  // without turning this thread's loop
      EXPECT_FALSE(answer.isError()) << answer.error().name().toStdString();
    }
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("program"));
  QDBusConnection::disconnectFromBus(QStringLiteral("host"));
}

}  // namespace
}  // namespace tokvane
