// `tokvane open` and `tokvane refresh` on the session bus, as a status bar's
// click runs them: they reach the running tray program (played here by this
// test's own instance and refresh observer, the tray program's own classes)
// through libdbus, and say so when none runs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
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

// Runs `tokvane COMMAND` while this program goes on answering the bus.
Finished tokvane(const QString& command) {
  QProcess process;
  process.start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane"), {command});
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

  const Finished refresh = tokvane(QStringLiteral("refresh"));
  EXPECT_EQ(refresh.exitCode, 0) << refresh.err.toStdString();
  EXPECT_TRUE(waitFor([&] { return refreshes == 1; }));

  const Finished open = tokvane(QStringLiteral("open"));
  EXPECT_EQ(open.exitCode, 0) << open.err.toStdString();
  EXPECT_EQ(opened, QStringList{QString::fromLatin1(BusNames::openURL)});
  EXPECT_EQ(refreshes, 1);
}

TEST(CommandLineOnTheBus, RefreshWithoutARunningProgramSaysSo) {
  const Finished refresh = tokvane(QStringLiteral("refresh"));
  EXPECT_EQ(refresh.exitCode, 1);
  EXPECT_EQ(refresh.err, QStringLiteral("tokvane: refresh: the tray program is not running (tokvane starts it)\n"));
}

}  // namespace
}  // namespace tokvane
