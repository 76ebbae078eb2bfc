// The first-run window of the real program on a clean home: it opens on the
// first start, in front and focused, at its fixed size, as the menu entry's
// window (its class and icon); real Return presses page through it, the
// last one closes it and records that it was done; the next start shows
// nothing of it.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "Tokvane/StatusItem/StatusNotifierTypes.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "tests/desktop/support/AnotherProgram.hpp"
#include "tests/desktop/support/TestStatusWatcher.hpp"
#include "tests/desktop/support/WaitFor.hpp"
#include "tests/desktop/support/WindowIdentity.hpp"
#include "tests/desktop/support/X11Probe.hpp"
#include "tests/support/FirstRun.hpp"
#include "tests/support/ProviderAccounts.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestHTTPServer.hpp"
#include "tests/desktop/support/XDoTool.hpp"

namespace tokvane {
namespace {

using testing::waitFor;

const QString title = QStringLiteral("Welcome to Tokvane");

QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(5000)) return {};
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The visible window with that title, 0 when there is none.
uint32_t windowTitled(const QString& name) {
  const QStringList found = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                            QStringLiteral("--name"), QLatin1Char('^') + name + '$'})
                                .split('\n', Qt::SkipEmptyParts);
  return found.isEmpty() ? 0 : found.constLast().toUInt();
}

// A number xwininfo or xprop prints after `label`, -1 when absent.
int numberAfter(const QString& text, const QString& label) {
  const QRegularExpressionMatch match =
      QRegularExpression(QRegularExpression::escape(label) + "\\s*(\\d+)").match(text);
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

void pressReturn() { testing::pressKeys(QStringLiteral("Return")); }

// Starts the program over a home of its own (its settings and data inside
// it), with a tray on the bus so that nothing else opens by itself.
class FirstRunOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the xcb platform";
    registerStatusNotifierTypes();
    watcher = std::make_unique<testing::TestStatusWatcher>(false);
  }
  void TearDown() override { stop(); }

  std::filesystem::path config() const { return home / "config"; }
  std::filesystem::path defaultsFile() const { return testing::defaultsFileUnder(config()); }

  QProcessEnvironment environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config().string()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((home / "data").string()));
    return environment;
  }
  void start(const QString& program, const QStringList& arguments = {}) {
    process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    ASSERT_TRUE(process->waitForStarted());
  }
  void stop() {
    if (!process) return;
    process->kill();
    process->waitForFinished();
    process.reset();
  }
  // Launching finished: the status item comes after the first-run window.
  bool launched() {
    return waitFor([&] { return watcher->registrations().size() > registered; }, 20000) &&
           (registered = watcher->registrations().size(), true);
  }
  bool completed() const {
    const QJsonObject stored =
        QJsonDocument::fromJson(QByteArray::fromStdString(testing::readFile(defaultsFile()))).object();
    return stored.value(QStringLiteral("hasCompletedOnboarding")).toBool(false);
  }

  // Goes through the window's steps with real Return presses: each of the
  // first `steps - 1` leaves it up, the last closes it.
  void pageThrough(uint32_t window, int steps) {
    for (int press = 1; press < steps; ++press) {
      pressReturn();
      waitFor([] { return false; }, 700);  // past the slide
      ASSERT_EQ(windowTitled(title), window) << "closed after " << press << " presses";
      EXPECT_FALSE(std::filesystem::exists(defaultsFile()) && completed());
    }
    pressReturn();
    EXPECT_TRUE(waitFor([&] { return windowTitled(title) == 0; }, 5000));
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(defaultsFile()) && completed(); }, 5000));
  }

  testing::TempDir home;
  std::unique_ptr<testing::TestStatusWatcher> watcher;
  std::unique_ptr<QProcess> process;
  qsizetype registered = 0;
};

TEST_F(FirstRunOnDesktop, TheFirstStartWelcomesTheUserAndTheNextDoesNot) {
  start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane"));
  uint32_t window = 0;
  ASSERT_TRUE(waitFor([&] { return (window = windowTitled(title)) != 0; }, 20000));
  EXPECT_EQ(testing::X11Probe::windowName(window), title);

  const QString geometry = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
  EXPECT_EQ(numberAfter(geometry, QStringLiteral("Width:")), 500);
  EXPECT_EQ(numberAfter(geometry, QStringLiteral("Height:")), 400);
  // Not resizable: the window manager is told one size as least and most.
  const QString hints =
      run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_NORMAL_HINTS")});
  EXPECT_TRUE(hints.contains(QStringLiteral("minimum size: 500 by 400"))) << hints.toStdString();
  EXPECT_TRUE(hints.contains(QStringLiteral("maximum size: 500 by 400"))) << hints.toStdString();
  // In front, with the focus.
  EXPECT_TRUE(waitFor([&] { return testing::X11Probe::activeWindow() == window; }));
  // A panel shows it as the menu entry's: its class is the entry's
  // StartupWMClass, and it carries the icon.
  const QString entry = QStringLiteral(TOKVANE_BIN_DIR "/../Tokvane/App/Packaging/app.tokvane.Tokvane.desktop");
  EXPECT_EQ(QProcess::execute(QStringLiteral("desktop-file-validate"), {entry}), 0);
  const QString entryClass = testing::desktopEntryValue(entry, QStringLiteral("StartupWMClass"));
  EXPECT_EQ(entryClass, QStringLiteral("app.tokvane.Tokvane"));
  EXPECT_EQ(testing::wmClass(QString::number(window)), (QStringList{QStringLiteral("tokvane"), entryClass}));
  EXPECT_FALSE(testing::iconSize(QString::number(window)).isEmpty());
  // With the Dock icon off (the default) a utility window, naming no parent
  // window: the one Qt would name is a hidden window no window manager
  // knows, which mutter logs as invalid.
  const testing::WindowRole role = testing::windowRole(QString::number(window));
  EXPECT_EQ(role.transientFor, QString());
  EXPECT_EQ(role.types.value(0), QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")) << role.types.join(' ').toStdString();
  ASSERT_TRUE(launched());

  // Nothing found in this home: the welcome and the widget step.
  pageThrough(window, 2);
  stop();

  start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane"));
  ASSERT_TRUE(launched());
  waitFor([] { return false; }, 1000);
  EXPECT_EQ(windowTitled(title), 0u);
}

TEST_F(FirstRunOnDesktop, WithClaudeCodesFolderAndLoginTheWindowHasThreeSteps) {
  // Its login will be read (live limits are on by default), from a local
  // server here.
  std::filesystem::create_directories(home / ".claude" / "projects");
  testing::writeClaudeLogin(home.path(), Date::now() + 86400);
  testing::TestHTTPServer server;
  server.respondWith(testing::providerUsageAnswers(Date::now()));
  const QString base = QString::fromStdString(server.baseURL());
  start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane-under-test"),
        {QStringLiteral("--claude-base-url=") + base, QStringLiteral("--codex-base-url=") + base,
         QStringLiteral("--security-tool=" TOKVANE_BIN_DIR "/tokvane-security")});
  uint32_t window = 0;
  ASSERT_TRUE(waitFor([&] { return (window = windowTitled(title)) != 0; }, 20000));
  EXPECT_TRUE(waitFor([&] { return testing::X11Probe::activeWindow() == window; }));
  ASSERT_TRUE(launched());
  // The welcome, the login and the widget step.
  pageThrough(window, 3);
}

// With no tray at all the popover opens by itself only once the welcome
// window has closed. A second launch while the window is up (the user went
// to another program meanwhile) brings the window back to the front, and
// opens no popover over its buttons.
TEST_F(FirstRunOnDesktop, ASecondLaunchWhileTheWelcomeIsUpBringsItBackInsteadOfThePopover) {
  watcher.reset();  // no tray
  start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane"));
  uint32_t window = 0;
  ASSERT_TRUE(waitFor([&] { return (window = windowTitled(title)) != 0; }, 20000));
  const testing::AnotherProgram other;
  ASSERT_TRUE(other.click());

  QProcess second;
  second.setProcessEnvironment(environment());
  second.start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane"));
  ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }, 15000));
  EXPECT_EQ(second.exitCode(), 0);  // handed to the running one
  EXPECT_TRUE(waitFor([&] { return testing::X11Probe::activeWindow() == window; }));
  waitFor([] { return false; }, 1000);
  EXPECT_EQ(windowTitled(QStringLiteral("Tokvane")), 0u) << "the popover opened over the welcome window";
  EXPECT_EQ(testing::X11Probe::activeWindow(), window);

  // Once it is done, the popover the missing tray calls for comes.
  pageThrough(window, 2);
  EXPECT_TRUE(waitFor([&] { return windowTitled(QStringLiteral("Tokvane")) != 0; }, 5000));
}

// A status bar's click runs `tokvane open`. With no tray program running,
// it becomes the tray program, which starts with its popover open.
class CommandLineOpenOnDesktop : public FirstRunOnDesktop {};

TEST_F(CommandLineOpenOnDesktop, WithoutARunningProgramItStartsItWithThePopoverOpen) {
  testing::writeFile(defaultsFile(), R"({"hasCompletedOnboarding": true})");
  start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane"), {QStringLiteral("open")});
  ASSERT_TRUE(launched());
  uint32_t popover = 0;
  EXPECT_TRUE(waitFor([&] { return (popover = windowTitled(QStringLiteral("Tokvane"))) != 0; }, 10000));
  EXPECT_EQ(windowTitled(title), 0u);
  EXPECT_EQ(process->state(), QProcess::Running) << "it handed the request on instead of running the program";

  // Once it runs, a second `tokvane open` reaches it and ends at once.
  QProcess second;
  second.setProcessEnvironment(environment());
  second.start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane"), {QStringLiteral("open")});
  ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }, 15000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(watcher->registrations().size(), registered) << "a second program registered an item";
}

}  // namespace
}  // namespace tokvane
