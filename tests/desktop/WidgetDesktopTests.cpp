// The widget program on a real X server with a window manager and a private
// session bus: its windows' hints and identity read back with xprop, its
// single instance, redraws on an atomic snapshot replace and on the reload
// signal, and what its clicks send over the bus. The application's side of
// the bus is played by a small listener and a stand-in
// org.freedesktop.Application of our own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantMap>

#include "Tokvane/App/SingleInstance.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneQt/Appearance/AppearanceFollower.hpp"
#include "TokvaneCore/Bus/BusNames.hpp"
#include "TokvaneWidgets/Bus/WidgetBus.hpp"
#include "TokvaneWidgets/Host/DesktopWidgetWindow.hpp"
#include "TokvaneWidgets/Host/GalleryWindow.hpp"
#include "TokvaneWidgets/Host/InstanceFile.hpp"
#include "TokvaneWidgets/Host/WidgetHost.hpp"
#include "TokvaneWidgets/Host/WindowHints.hpp"
#include "TokvaneWidgets/Theme/WidgetColors.hpp"
#include "platform/qt/DBusNotificationCenter.hpp"
#include "tests/desktop/support/ProgramOutput.hpp"
#include "tests/desktop/support/WaitFor.hpp"
#include "tests/desktop/support/WindowIdentity.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane::widgets {
namespace {

using testing::programOutput;
using testing::waitFor;

// The program's windows, the window manager and the bus answer in their own
// time: a wait of eight seconds where no other is given.
constexpr int longWait = 8000;

// The X11 windows whose name is exactly `name`.
QStringList windowsNamed(const QString& name) {
  return programOutput(QStringLiteral("xdotool"),
                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QLatin1Char('^') + name + QLatin1Char('$')})
      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QPoint windowPosition(const QString& id) {
  const QString text = programOutput(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), id});
  const auto match = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(text);
  return match.hasMatch() ? QPoint(match.captured(1).toInt(), match.captured(2).toInt()) : QPoint(-1, -1);
}

// The small widget's refresh button, from the window's origin: 18 x 18 at
// the content's top right (margins 16).
constexpr QPoint refreshButton(170 - 16 - 9, 16 + 9);

void click(QPoint at) {
  programOutput(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                            QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// Records every Posted(s) on the notifications path, from any sender.
class NotificationListener : public QObject {
  Q_OBJECT
 public:
  NotificationListener() {
    QDBusConnection::sessionBus().connect(QString(), QLatin1String(BusNames::notificationsPath),
                                          QLatin1String(BusNames::notificationsInterface),
                                          QLatin1String(BusNames::notificationsSignal), this, SLOT(posted(QString)));
  }
  QStringList names;
 public slots:
  void posted(const QString& name) { names << name; }
};

// A stand-in for the application's org.freedesktop.Application.
class ApplicationStandIn : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
 public:
  explicit ApplicationStandIn(QObject* parent) : QDBusAbstractAdaptor(parent) {}
  QStringList opened;
 public slots:
  void Activate(const QVariantMap&) {}
  void Open(const QStringList& uris, const QVariantMap&) { opened << uris; }
  void ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {}
};

// The program itself, on its own configuration and data folders.
class WidgetProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((dir / "config").string()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((dir / "data").string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  }
  void TearDown() override {
    for (QProcess* process : processes) {
      process->kill();
      process->waitForFinished(5000);
      delete process;
    }
  }

  std::filesystem::path instanceFile() const { return dir / "config" / "app.tokvane" / "widgets.json"; }
  std::filesystem::path snapshotDirectory() const { return dir / "data" / std::string(SnapshotStore::appGroup); }

  QProcess* start() {
    auto* process = new QProcess;
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane-widgets"), {});
    processes.push_back(process);
    return process;
  }

  // The program started on one small widget over a placeholder snapshot;
  // `origin` is where the window shows once it is mapped.
  void startOneSmallWidget(QPoint& origin) {
    InstanceFile::write(instanceFile(), {{WidgetKind::small, 900, 40, ProviderID::claude}});
    SnapshotStore(snapshotDirectory()).write(Snapshot::placeholder());
    start();
    QStringList ids;
    ASSERT_TRUE(waitFor([&] { return !(ids = windowsNamed(QStringLiteral("Provider limits"))).isEmpty(); }, longWait));
    origin = windowPosition(ids.first());
  }

  testing::TempDir dir;
  QProcessEnvironment environment;
  std::vector<QProcess*> processes;
};

TEST_F(WidgetProgramTest, WindowsAreBelowStickyAndOutOfTaskbarAndPager) {
  InstanceFile::write(instanceFile(), {{WidgetKind::small, 900, 40, ProviderID::claude},
                                       {WidgetKind::medium, 500, 40, ProviderID::claude},
                                       {WidgetKind::large, 500, 250, ProviderID::claude}});
  SnapshotStore(snapshotDirectory()).write(Snapshot::placeholder());
  start();
  const QString supported =
      programOutput(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTED")});
  for (const char* name : {"Provider limits", "All providers", "Limits and cost"}) {
    SCOPED_TRACE(name);
    QStringList ids;
    ASSERT_TRUE(waitFor([&] { return !(ids = windowsNamed(QString::fromLatin1(name))).isEmpty(); }, longWait));
    QString properties;
    // The window manager takes the states over when it maps the window.
    EXPECT_TRUE(waitFor(
        [&] {
          properties = programOutput(
              QStringLiteral("xprop"),
              {QStringLiteral("-id"), ids.first(), QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP")});
          return properties.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"));
        },
        longWait));
    EXPECT_TRUE(properties.contains(QStringLiteral("_NET_WM_STATE_BELOW"))) << properties.toStdString();
    // Openbox keeps a window on every workspace through its desktop alone
    // and drops the sticky state it does not support.
    if (supported.contains(QStringLiteral("_NET_WM_STATE_STICKY"))) {
      EXPECT_TRUE(properties.contains(QStringLiteral("_NET_WM_STATE_STICKY"))) << properties.toStdString();
    }
    EXPECT_TRUE(properties.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"))) << properties.toStdString();
    EXPECT_TRUE(properties.contains(QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295")))
        << properties.toStdString();
  }
}

// A panel finds the menu entry "Tokvane Widgets" and its icon for every
// window of the program: WM_CLASS names the entry's StartupWMClass (the
// entry's own file name), and the window carries the icon itself.
TEST_F(WidgetProgramTest, EveryWindowIsTheMenuEntrysAndCarriesTheIcon) {
  const QString entry =
      QStringLiteral(TOKVANE_BIN_DIR "/../TokvaneWidgets/Packaging/app.tokvane.TokvaneWidgets.desktop");
  EXPECT_EQ(QProcess::execute(QStringLiteral("desktop-file-validate"), {entry}), 0);
  const QString entryClass = testing::desktopEntryValue(entry, QStringLiteral("StartupWMClass"));
  ASSERT_EQ(entryClass, QString::fromLatin1(BusNames::widgetsID));

  struct Case {
    const char* window;
    bool widget;  // a widget on the desktop; else none, and the gallery shows
  };
  for (const Case& c : {Case{"Tokvane Widgets", false}, Case{"Provider limits", true}}) {
    SCOPED_TRACE(c.window);
    if (c.widget) {
      InstanceFile::write(instanceFile(), {{WidgetKind::small, 900, 40, ProviderID::claude}});
      SnapshotStore(snapshotDirectory()).write(Snapshot::placeholder());
    }
    QProcess* program = start();
    QStringList ids;
    ASSERT_TRUE(waitFor([&] { return !(ids = windowsNamed(QString::fromLatin1(c.window))).isEmpty(); }, longWait));
    const QStringList wmClass = testing::wmClass(ids.first());
    ASSERT_EQ(wmClass.size(), 2) << wmClass.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(wmClass.at(0), QStringLiteral("tokvane-widgets"));
    EXPECT_EQ(wmClass.at(1), entryClass);
    const QSize icon = testing::iconSize(ids.first());
    EXPECT_FALSE(icon.isEmpty());
    program->kill();
    program->waitForFinished(5000);
  }
}

TEST_F(WidgetProgramTest, WithoutWidgetsShowsTheGalleryAndASecondLaunchShowsTheFirstOnes) {
  QProcess* first = start();
  ASSERT_TRUE(waitFor([] { return !windowsNamed(QStringLiteral("Tokvane Widgets")).isEmpty(); }, longWait));
  // Put away (minimized), then started again from the menu: the first
  // instance brings its gallery back and the second one leaves.
  programOutput(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                            QStringLiteral("^Tokvane Widgets$"), QStringLiteral("windowminimize")});
  ASSERT_TRUE(waitFor([] { return windowsNamed(QStringLiteral("Tokvane Widgets")).isEmpty(); }, longWait));
  QProcess* second = start();
  ASSERT_TRUE(second->waitForFinished(10000));
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(first->state(), QProcess::Running);
  EXPECT_TRUE(waitFor([] { return !windowsNamed(QStringLiteral("Tokvane Widgets")).isEmpty(); }, longWait));
}

TEST_F(WidgetProgramTest, RefreshButtonPostsTheRefreshNotification) {
  NotificationListener listener;
  QPoint origin;
  ASSERT_NO_FATAL_FAILURE(startOneSmallWidget(origin));
  click(origin + refreshButton);
  ASSERT_TRUE(waitFor([&] { return !listener.names.isEmpty(); }, longWait));
  EXPECT_EQ(listener.names, QStringList{QStringLiteral("app.tokvane.refresh")});
  click(origin + refreshButton);
  EXPECT_TRUE(waitFor([&] { return listener.names.size() == 2; }, longWait));  // once per click
}

TEST_F(WidgetProgramTest, ClickOpensTheApplication) {
  QObject object;
  auto* standIn = new ApplicationStandIn(&object);
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.registerObject(QLatin1String(BusNames::applicationPath), &object, QDBusConnection::ExportAdaptors));
  ASSERT_TRUE(bus.registerService(QLatin1String(BusNames::applicationID)));
  InstanceFile::write(instanceFile(), {{WidgetKind::medium, 400, 300, ProviderID::claude}});
  start();
  QStringList ids;
  ASSERT_TRUE(waitFor([&] { return !(ids = windowsNamed(QStringLiteral("All providers"))).isEmpty(); }, longWait));
  click(windowPosition(ids.first()) + QPoint(180, 120));
  EXPECT_TRUE(waitFor([&] { return !standIn->opened.isEmpty(); }, longWait));
  EXPECT_EQ(standIn->opened, QStringList{QStringLiteral("tokvane://open")});
  bus.unregisterService(QLatin1String(BusNames::applicationID));
  bus.unregisterObject(QLatin1String(BusNames::applicationPath));
}

// The application's own bus code, run here in place of the whole program:
// its instance answers the widget's click and its notification centre
// hears the refresh button.
TEST_F(WidgetProgramTest, TheApplicationsBusCodeHearsTheClicks) {
  SingleInstance instance;
  ASSERT_EQ(instance.claim({}), SingleInstance::Role::primary);
  QStringList opened;
  instance.onOpen = [&](const QStringList& urls) { opened << urls; };
  DBusNotificationCenter notifications;
  int refreshes = 0;
  const auto observation = notifications.observe("app.tokvane.refresh", [&] { ++refreshes; });
  QPoint origin;
  ASSERT_NO_FATAL_FAILURE(startOneSmallWidget(origin));
  click(origin + refreshButton);
  ASSERT_TRUE(waitFor([&] { return refreshes == 1; }, longWait));
  EXPECT_TRUE(opened.isEmpty());  // the refresh button opens nothing
  click(origin + QPoint(85, 120));
  ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }, longWait));
  EXPECT_EQ(opened, QStringList{QStringLiteral("tokvane://open")});
  EXPECT_EQ(refreshes, 1);
}

std::string describe(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// The host inside this process, on the real X server.
class WidgetHostOnX11Test : public ::testing::Test {
 protected:
  WidgetHost::Options options() {
    WidgetHost::Options o;
    o.instanceFile = dir / "widgets.json";
    o.snapshotDirectory = dir / "group";
    o.clock = [this] { return now; };
    return o;
  }
  testing::TempDir dir;
  Date now = Snapshot::placeholder().generatedAt + 60;
};

TEST_F(WidgetHostOnX11Test, RedrawsWhenTheSnapshotIsReplacedAtomically) {
  InstanceFile::write(options().instanceFile, {{WidgetKind::large, 100, 100, ProviderID::claude}});
  const SnapshotStore store(options().snapshotDirectory);
  store.write(Snapshot::placeholder());
  WidgetHost host(options());
  host.start();
  DesktopWidgetWindow* window = host.window(0);
  ASSERT_TRUE(waitFor([&] { return window->isVisible() && window->paintCount() > 0; }, longWait));
  ASSERT_TRUE(waitFor([&] { return window->model().rows.size() == 3; }, longWait));
  for (size_t providers : {2u, 1u}) {
    SCOPED_TRACE(providers);
    const int paints = window->paintCount();
    Snapshot changed = Snapshot::placeholder();
    changed.providers.resize(providers);
    store.write(changed);  // a rename over the old file each time
    EXPECT_TRUE(
        waitFor([&] { return window->model().rows.size() == providers && window->paintCount() > paints; }, longWait));
  }
}

TEST_F(WidgetHostOnX11Test, ReloadSignalRebuildsEveryWidgetOnceForABurst) {
  InstanceFile::write(options().instanceFile, {{WidgetKind::small, 100, 100, ProviderID::claude},
                                               {WidgetKind::medium, 300, 100, ProviderID::claude}});
  SnapshotStore(options().snapshotDirectory).write(Snapshot::placeholder());
  WidgetHost host(options());
  WidgetBus bus;
  QObject::connect(&bus, &WidgetBus::reloadRequested, &host, &WidgetHost::reloadAll);
  host.start();
  ASSERT_TRUE(waitFor([&] { return host.window(0)->paintCount() > 0 && host.window(1)->paintCount() > 0; }, longWait));
  EXPECT_FALSE(host.window(0)->model().staleText);
  // Time passes without a timeline change that is due; the application then
  // asks for a reload, three times in a row.
  now = Snapshot::placeholder().generatedAt + 1700;
  const int reloads = host.reloads();
  const int paints = host.window(1)->paintCount();
  for (int i = 0; i < 3; ++i) {
    programOutput(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--type=signal"), QLatin1String(BusNames::widgetsPath),
                   QStringLiteral("app.tokvane.Widgets.ReloadAllTimelines")});
  }
  ASSERT_TRUE(waitFor([&] { return host.reloads() > reloads; }, longWait));
  waitFor([] { return false; }, 400);
  EXPECT_EQ(host.reloads(), reloads + 1);
  // The session's reset (780 s after generation) has passed: both redraw.
  EXPECT_EQ(host.window(0)->model().windows[0].percentLeftText, "100%");
  EXPECT_GT(host.window(1)->paintCount(), paints);
}

TEST_F(WidgetHostOnX11Test, AddClosesTheGalleryAndPlacesTheWidgetClearOfOtherWindows) {
  // Another program's window over the top right corner, where a new widget
  // would go first.
  QProcess other;
  other.start(QStringLiteral("xmessage"),
              {QStringLiteral("-geometry"), QStringLiteral("600x420-0+0"), QStringLiteral("another program")});
  ASSERT_TRUE(other.waitForStarted());
  ASSERT_FALSE(programOutput(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--class"), QStringLiteral("Xmessage")})
                   .isEmpty());
  // Its frame as the window manager has it: the 600 x 420 window with its
  // title bar and borders, against the screen's right edge.
  QRect window;
  ASSERT_TRUE(waitFor(
      [&] {
        for (const QRect& frame : WindowHints::otherWindows()) {
          if (frame.width() >= 600 && frame.height() >= 420 && frame.right() == 1279) window = frame;
        }
        return !window.isNull();
      },
      longWait))
      << [] {
           std::string all;
           for (const QRect& frame : WindowHints::otherWindows()) all += describe(frame) + " ";
           return all;
         }();

  WidgetHost host(options());
  host.start();
  ASSERT_TRUE(waitFor([&] { return host.gallery() != nullptr && host.gallery()->isVisible(); }, longWait));
  host.gallery()->addButton(WidgetKind::large)->click();
  ASSERT_EQ(host.widgetCount(), 1);
  EXPECT_FALSE(host.gallery()->isVisible());
  DesktopWidgetWindow* widget = host.window(0);
  ASSERT_TRUE(waitFor([&] { return widget->isVisible(); }, longWait));
  EXPECT_FALSE(widget->frameGeometry().intersects(window))
      << widget->x() << "," << widget->y() << " against " << window.x() << "," << window.y();
  EXPECT_TRUE(widget->screen()->availableGeometry().contains(widget->frameGeometry()));
  other.kill();
  other.waitForFinished();
}

TEST(WidgetAppearanceOnTheBus, FollowsThePortalsColourScheme) {
  // The portal is played by a second connection that owns its name.
  QDBusConnection portal = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
  ASSERT_TRUE(portal.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  // The program starts light; its first Read finds nobody answering: no preference.
  QApplication::setPalette(WidgetColors::palette(Appearance::light));
  AppearanceFollower follower(WidgetColors::palette, 1000);
  ASSERT_EQ(follower.appearance(), Appearance::light);
  std::vector<Appearance> seen;
  QObject::connect(&follower, &AppearanceFollower::appearanceChanged,
                   [&](Appearance appearance) { seen.push_back(appearance); });
  auto announce = [&](const QString& group, uint scheme) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                   QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    signal << group << QStringLiteral("color-scheme") << QVariant::fromValue(QDBusVariant(QVariant(scheme)));
    portal.send(signal);
  };
  announce(QStringLiteral("org.freedesktop.appearance"), 1);
  ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }, longWait));
  EXPECT_EQ(follower.appearance(), Appearance::dark);
  EXPECT_EQ(QApplication::palette().color(QPalette::Text),
            WidgetColors::palette(Appearance::dark).color(QPalette::Text));
  announce(QStringLiteral("org.example.other"), 2);  // not ours
  announce(QStringLiteral("org.freedesktop.appearance"), 2);
  ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }, longWait));
  EXPECT_EQ(seen.back(), Appearance::light);
  EXPECT_EQ(appearanceOf(QApplication::palette()), Appearance::light);
  portal.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
  QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
}

// A settings portal of version 1 that answers Read with the scheme it holds.
class PortalSettings : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  explicit PortalSettings(uint scheme) : scheme_(scheme) {}
  int reads = 0;

 public Q_SLOTS:
  QDBusVariant Read(const QString& nameSpace, const QString& key) {
    ++reads;
    if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) return {};
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme_))));
  }

 private:
  uint scheme_;
};

TEST(WidgetAppearanceOnTheBus, ThePortalsFirstAnswerIsTakenWithoutWaitingForIt) {
  // The portal lives on a second connection of this very thread: it can
  // answer only while the program's loop runs, so a start that waited for
  // the answer would stall for the whole timeout and find nothing.
  QDBusConnection portal = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
  PortalSettings settings(1);
  ASSERT_TRUE(portal.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                                    QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(portal.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  QApplication::setPalette(WidgetColors::palette(Appearance::light));
  QElapsedTimer started;
  started.start();
  AppearanceFollower follower(WidgetColors::palette, 1000);
  EXPECT_LT(started.elapsed(), 500);
  EXPECT_EQ(follower.appearance(), Appearance::light);  // until the answer comes
  ASSERT_TRUE(waitFor([&] { return follower.appearance() == Appearance::dark; }, longWait));
  EXPECT_EQ(settings.reads, 1);
  EXPECT_EQ(appearanceOf(QApplication::palette()), Appearance::dark);
  portal.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
  portal.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
  QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
  QApplication::setPalette(WidgetColors::palette(Appearance::light));
}

}  // namespace
}  // namespace tokvane::widgets

#include "WidgetDesktopTests.moc"
