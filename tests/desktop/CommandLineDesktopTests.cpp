// `tokvane open` and `tokvane refresh` on the session bus, as a status bar's
// click runs them: they reach the running tray program (played here by this
// test's own instance and refresh observer, the tray program's own classes)
// through libdbus, and say so when none runs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <functional>

#include "Tokvane/App/SingleInstance.hpp"
#include "TokvaneCore/Bus/BusNames.hpp"
#include "platform/qt/DBusNotificationCenter.hpp"

namespace tokvane {
namespace {

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

struct Finished {
  int exitCode = -1;
  QString err;
};

// Runs `tokvane ARGUMENTS` while this program goes on answering the bus.
Finished tokvane(const QStringList& arguments,
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane"), arguments);
  EXPECT_TRUE(process.waitForStarted());
  EXPECT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }));
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAllStandardError())};
}

TEST(CommandLineOnTheBus, OpenAndRefreshReachTheRunningProgram) {
  SingleInstance instance;
  ASSERT_EQ(instance.claim({}), SingleInstance::Role::primary);
  QStringList opened;
  instance.onOpen = [&](const QStringList& urls) { opened = urls; };
  DBusNotificationCenter notifications;
  int refreshes = 0;
  auto observer = notifications.observe(BusNames::refreshNotification, [&] { ++refreshes; });

  const Finished refresh = tokvane({QStringLiteral("refresh")});
  EXPECT_EQ(refresh.exitCode, 0) << refresh.err.toStdString();
  EXPECT_TRUE(waitFor([&] { return refreshes == 1; }));

  const Finished open = tokvane({QStringLiteral("open")});
  EXPECT_EQ(open.exitCode, 0) << open.err.toStdString();
  EXPECT_EQ(opened, QStringList{QString::fromLatin1(BusNames::openURL)});
  EXPECT_EQ(refreshes, 1);
}

// A launch hands the running program the token its launcher gave it (KWin
// on Wayland raises no window without one): `tokvane open` and a second
// start of the tray program alike, from a Wayland launcher's variable or
// an X11 one's.
TEST(CommandLineOnTheBus, ALaunchHandsOnItsLaunchersToken) {
  SingleInstance instance;
  ASSERT_EQ(instance.claim({}), SingleInstance::Role::primary);
  int requests = 0;
  instance.onOpen = [&](const QStringList&) { ++requests; };
  instance.onActivate = [&] { ++requests; };
  const struct {
    const char* how;
    QStringList arguments;
    const char* variable;
  } cases[] = {
      {"tokvane open, Wayland", {QStringLiteral("open")}, "XDG_ACTIVATION_TOKEN"},
      {"tokvane open, X11", {QStringLiteral("open")}, "DESKTOP_STARTUP_ID"},
      {"a second start, Wayland", {}, "XDG_ACTIVATION_TOKEN"},
      {"a second start, X11", {}, "DESKTOP_STARTUP_ID"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    qunsetenv("XDG_ACTIVATION_TOKEN");
    const QString token = QStringLiteral("launcher/Tokvane/%1-0-host_TIME%1").arg(++n);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    environment.insert(QString::fromLatin1(c.variable), token);
    const Finished launch = tokvane(c.arguments, environment);
    EXPECT_EQ(launch.exitCode, 0) << launch.err.toStdString();
    EXPECT_TRUE(waitFor([&] { return requests == n; }));
    // The running program took it for the window it shows.
    EXPECT_EQ(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), token);
  }
  qunsetenv("XDG_ACTIVATION_TOKEN");
}

TEST(CommandLineOnTheBus, RefreshWithoutARunningProgramSaysSo) {
  const Finished refresh = tokvane({QStringLiteral("refresh")});
  EXPECT_EQ(refresh.exitCode, 1);
  EXPECT_EQ(refresh.err, QStringLiteral("tokvane: refresh: the tray program is not running (tokvane starts it)\n"));
}

}  // namespace
}  // namespace tokvane
