// The accessibility tree read from outside, as a screen reader reads it:
// the session's accessibility bus is started (at-spi2-core's launcher), the
// programs run with Qt's accessibility on, and a small pyatspi script
// (read-accessibility-tree.py) walks their trees. The popover's tabs are
// found under the tray program with the shown one selected; the popover and
// the settings window are windows named by their titles, whose controls
// each have a name of their own, the sliders read as percentages and no bar
// offers an action that does nothing; the widget's refresh button is found,
// reached with Tab and pressed with Space and Return, which posts the
// refresh.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>
#include <vector>

#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneWidgets/Host/InstanceFile.hpp"
#include "platform/qt/DBusNotificationCenter.hpp"
#include "tests/desktop/support/ProgramOutput.hpp"
#include "tests/desktop/support/WaitFor.hpp"
#include "tests/support/FirstRun.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/desktop/support/XDoTool.hpp"

namespace tokvane {
namespace {

const QString busLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
// The system's python, where Debian installs pyatspi (not a python of the user's).
const QString python = QStringLiteral("/usr/bin/python3");
const QString reader = QStringLiteral(TOKVANE_SOURCE_DIR "/tests/desktop/read-accessibility-tree.py");

using testing::programOutput;
using testing::waitFor;
using testing::xdotool;

// The accessibility bus, the programs and their trees come up in their own
// time: a wait of ten seconds where no other is given.
constexpr int longWait = 10000;

struct Element {
  int depth = 0;
  QString role;
  QString name;
  QStringList states;
  QStringList actions;
  std::optional<double> value;
};

class AccessibilityOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Nothing here is optional: without these the test cannot read anything.
    ASSERT_TRUE(QFileInfo(busLauncher).isExecutable()) << "needs at-spi2-core (scripts/install-deps --test)";
    ASSERT_EQ(QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")}), 0)
        << "needs python3-pyatspi (scripts/install-deps --test)";
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_NE(bus, nullptr);
    ASSERT_FALSE(bus->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value())
        << "an accessibility bus is already running on this session bus";
    // Its output goes nowhere: the bus and the registry it starts would
    // otherwise hold the test runner's pipe open.
    launcher = new QProcess;
    launcher->setStandardOutputFile(QProcess::nullDevice());
    launcher->setStandardErrorFile(QProcess::nullDevice());
    launcher->start(busLauncher, {QStringLiteral("--launch-immediately")});
    ASSERT_TRUE(launcher->waitForStarted());
    ASSERT_TRUE(waitFor([&] { return bus->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); }, longWait))
        << "the accessibility bus did not start";

    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString((dir / "home").string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((dir / "config").string()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((dir / "data").string()));
    testing::writeOnboardedDefaults(testing::defaultsFileUnder(dir / "config"));
  }

  void TearDown() override {
    // The programs first, the accessibility bus they talk to last, with the
    // registry that bus started (it outlives the bus otherwise).
    for (auto it = processes.rbegin(); it != processes.rend(); ++it) stop(*it);
    const std::optional<uint> registry = registryPid();
    if (launcher != nullptr) stop(launcher);
    if (registry) {
      ::kill(static_cast<pid_t>(*registry), SIGTERM);
      waitFor([&] { return ::kill(static_cast<pid_t>(*registry), 0) != 0; }, 3000);
    }
  }

  static void stop(QProcess* process) {
    process->terminate();
    if (!process->waitForFinished(3000)) {
      process->kill();
      process->waitForFinished(3000);
    }
    delete process;
  }

  // The process of the registry on this test's accessibility bus.
  static std::optional<uint> registryPid() {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QString name = QStringLiteral("tokvane-accessibility-test");
    std::optional<uint> pid;
    {
      const QDBusConnection bus = QDBusConnection::connectToBus(reply.arguments().constFirst().toString(), name);
      if (bus.isConnected() && bus.interface() != nullptr) {
        const QDBusReply<uint> found = bus.interface()->servicePid(QStringLiteral("org.a11y.atspi.Registry"));
        if (found.isValid()) pid = found.value();
      }
    }
    QDBusConnection::disconnectFromBus(name);
    return pid;
  }

  QProcess* start(const QString& program, const QStringList& arguments, bool withEnvironment = false) {
    auto* process = new QProcess;
    if (withEnvironment) process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    processes.push_back(process);
    EXPECT_TRUE(process->waitForStarted()) << program.toStdString();
    return process;
  }

  // The application's tree once an element named `awaited` is in it; empty
  // when it never is.
  // With `pressed`, the element of that name is pressed first.
  std::vector<Element> readTree(const QString& application, const QString& awaited, const QString& pressed = {}) {
    QProcess process;
    QStringList arguments = {reader, application, QStringLiteral("--wait-for"), awaited};
    if (!pressed.isEmpty()) arguments << QStringLiteral("--press") << pressed;
    process.start(python, arguments);
    // Our own loop keeps turning: the programs read are other processes.
    waitFor([&] { return process.state() == QProcess::NotRunning; }, 40000);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << errors.toStdString();
    std::vector<Element> elements;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
      if (line.trimmed().isEmpty()) continue;
      const QJsonObject object = QJsonDocument::fromJson(line).object();
      Element element{object.value(QStringLiteral("depth")).toInt(),
                      object.value(QStringLiteral("role")).toString(),
                      object.value(QStringLiteral("name")).toString(),
                      object.value(QStringLiteral("states")).toVariant().toStringList(),
                      object.value(QStringLiteral("actions")).toVariant().toStringList(),
                      std::nullopt};
      if (object.contains(QStringLiteral("value"))) element.value = object.value(QStringLiteral("value")).toDouble();
      elements.push_back(element);
    }
    return elements;
  }

  // The children of element `index`.
  static std::vector<Element> childrenOf(const std::vector<Element>& tree, size_t index) {
    std::vector<Element> children;
    for (size_t i = index + 1; i < tree.size() && tree[i].depth > tree[index].depth; ++i) {
      if (tree[i].depth == tree[index].depth + 1) children.push_back(tree[i]);
    }
    return children;
  }

  // The shown, focusable elements under element `index`; a combo box's
  // closed list of choices is left out (Qt on Linux names the box by its
  // shown choice, which is also one of its items).
  static std::vector<Element> controlsUnder(const std::vector<Element>& tree, size_t index) {
    std::vector<Element> controls;
    for (size_t i = index + 1; i < tree.size() && tree[i].depth > tree[index].depth; ++i) {
      if (tree[i].states.contains(QStringLiteral("focusable")) && tree[i].states.contains(QStringLiteral("showing")))
        controls.push_back(tree[i]);
      if (tree[i].role == QStringLiteral("combo box")) {
        const int box = tree[i].depth;
        while (i + 1 < tree.size() && tree[i + 1].depth > box) ++i;
      }
    }
    return controls;
  }

  // The names of `controls` that are empty or repeated.
  static QStringList emptyOrRepeated(const std::vector<Element>& controls) {
    QStringList seen;
    QStringList bad;
    for (const Element& control : controls) {
      if (control.name.trimmed().isEmpty() || (seen.contains(control.name) && !bad.contains(control.name)))
        bad << (control.name.isEmpty() ? QStringLiteral("(empty %1)").arg(control.role) : control.name);
      seen << control.name;
    }
    return bad;
  }

  static std::optional<size_t> find(const std::vector<Element>& tree, const QString& role, const QString& name) {
    for (size_t i = 0; i < tree.size(); ++i) {
      if (tree[i].role == role && tree[i].name == name) return i;
    }
    return std::nullopt;
  }

  testing::TempDir dir;
  QProcessEnvironment environment;
  QProcess* launcher = nullptr;
  std::vector<QProcess*> processes;
};

TEST_F(AccessibilityOnDesktop, TheOpenPopoversTabsAreListedUnderTheApplication) {
  // Without a tray, the launch shows the popover.
  start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane-under-test"), {}, true);
  const std::vector<Element> tree = readTree(QStringLiteral("Tokvane"), QStringLiteral("Models"));
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree.front().role, QStringLiteral("application"));
  const auto tabs = find(tree, QStringLiteral("page tab list"), QStringLiteral("View"));
  ASSERT_TRUE(tabs) << "no tab list named View";
  QStringList names;
  QStringList selected;
  for (const Element& tab : childrenOf(tree, *tabs)) {
    EXPECT_EQ(tab.role, QStringLiteral("page tab"));
    names << tab.name;
    if (tab.states.contains(QStringLiteral("selected"))) selected << tab.name;
  }
  EXPECT_EQ(names, (QStringList{QStringLiteral("Usage"), QStringLiteral("Stats"), QStringLiteral("Models")}));
  EXPECT_EQ(selected, QStringList{QStringLiteral("Usage")});
  // The opened popover has the keyboard focus somewhere a reader can follow.
  const bool focused = std::any_of(tree.begin(), tree.end(),
                                   [](const Element& e) { return e.states.contains(QStringLiteral("focused")); });
  EXPECT_TRUE(focused);
}

TEST_F(AccessibilityOnDesktop, ThePopoverAndTheSettingsWindowAreNamedWindowsWithNamedControls) {
  start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane-under-test"), {}, true);
  const std::vector<Element> popoverTree = readTree(QStringLiteral("Tokvane"), QStringLiteral("Models"));
  const auto popover = find(popoverTree, QStringLiteral("frame"), QStringLiteral("Tokvane"));
  ASSERT_TRUE(popover) << "the popover is not a window named Tokvane";
  EXPECT_EQ(popoverTree[*popover].depth, 1);
  const std::vector<Element> popoverControls = controlsUnder(popoverTree, *popover);
  EXPECT_FALSE(popoverControls.empty());
  EXPECT_EQ(emptyOrRepeated(popoverControls).join(QStringLiteral(", ")).toStdString(), "");

  // The settings window, opened as a screen reader's user does: with the
  // popover's settings button's Press action.
  const std::vector<Element> tree =
      readTree(QStringLiteral("Tokvane"), QStringLiteral("Warning below"), QStringLiteral("Settings"));
  const auto settings = find(tree, QStringLiteral("frame"), QStringLiteral("General"));
  ASSERT_TRUE(settings) << "the settings window is not a window named by its page";
  const std::vector<Element> controls = controlsUnder(tree, *settings);
  EXPECT_EQ(emptyOrRepeated(controls).join(QStringLiteral(", ")).toStdString(), "") << [&] {
    std::string listed;
    for (const Element& control : controls)
      listed += control.role.toStdString() + " \"" + control.name.toStdString() + "\" d" +
                std::to_string(control.depth) + "; ";
    return listed;
  }();
  const struct {
    const char* name;
    double value;
  } sliders[] = {{"Warning below", 25}, {"Critical below", 10}};
  for (const auto& expected : sliders) {
    SCOPED_TRACE(expected.name);
    const auto slider = find(tree, QStringLiteral("slider"), QLatin1String(expected.name));
    ASSERT_TRUE(slider);
    ASSERT_TRUE(tree[*slider].value);
    EXPECT_DOUBLE_EQ(*tree[*slider].value, expected.value);
  }
  // Increase and Decrease only where they move something: the sliders, and
  // the scroll bar of a page taller than the window.
  for (const Element& element : tree) {
    if (element.actions.contains(QStringLiteral("Increase")) || element.actions.contains(QStringLiteral("Decrease"))) {
      EXPECT_TRUE(element.role == QStringLiteral("slider") || element.role == QStringLiteral("scroll bar"))
          << element.role.toStdString() << " " << element.name.toStdString();
    }
  }
}

TEST_F(AccessibilityOnDesktop, TheWidgetsRefreshButtonIsReachedAndPressedByKeyboard) {
  using widgets::WidgetKind;
  namespace InstanceFile = widgets::InstanceFile;
  DBusNotificationCenter notifications;
  int refreshes = 0;
  const auto observation = notifications.observe("app.tokvane.refresh", [&] { ++refreshes; });
  InstanceFile::write(dir / "config" / "app.tokvane" / "widgets.json",
                      {{WidgetKind::large, 500, 40, ProviderID::claude}});
  SnapshotStore(dir / "data" / std::string(SnapshotStore::appGroup)).write(Snapshot::placeholder());
  start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane-widgets"), {}, true);

  const std::vector<Element> tree = readTree(QStringLiteral("tokvane-widgets"), QStringLiteral("Refresh"));
  ASSERT_TRUE(find(tree, QStringLiteral("push button"), QStringLiteral("Refresh"))) << "no Refresh button";
  EXPECT_TRUE(find(tree, QStringLiteral("chart"), QStringLiteral("Daily cost, last 30 days")));
  const bool cells = std::any_of(tree.begin(), tree.end(), [](const Element& e) {
    return e.name.startsWith(QStringLiteral("Session, ")) && e.name.contains(QStringLiteral("% left"));
  });
  EXPECT_TRUE(cells) << "no limit cell read as one";

  // Focus the widget's window, Tab to the button, press it.
  QStringList ids;
  ASSERT_TRUE(waitFor(
      [&] {
        ids = programOutput(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                             QString::number(processes.back()->processId())})
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return !ids.isEmpty();
      },
      longWait));
  xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), ids.first()});
  xdotool({QStringLiteral("key"), QStringLiteral("--window"), ids.first(), QStringLiteral("Tab")});
  const auto focusedRefresh = [&] {
    const std::vector<Element> now = readTree(QStringLiteral("tokvane-widgets"), QStringLiteral("Refresh"));
    const auto button = find(now, QStringLiteral("push button"), QStringLiteral("Refresh"));
    return button && now[*button].states.contains(QStringLiteral("focused"));
  };
  EXPECT_TRUE(focusedRefresh()) << "Tab did not reach the Refresh button";
  EXPECT_EQ(refreshes, 0);
  testing::pressKeys(QStringLiteral("space"));
  EXPECT_TRUE(waitFor([&] { return refreshes == 1; }, longWait)) << "Space posted no refresh";
  testing::pressKeys(QStringLiteral("Return"));
  EXPECT_TRUE(waitFor([&] { return refreshes == 2; }, longWait)) << "Return posted no refresh";
}

}  // namespace
}  // namespace tokvane
