// The tray program on a desktop: the status item against a watcher and host
// of our own on a private session bus (its registration, label, tooltip,
// icon, Activate, Scroll and exported menu), the popover it opens, one
// instance per user with "tokvane://open" from a second launch, and the
// whole program over a temporary home with logs and a local server.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "Tokvane/App/AppDelegate.hpp"
#include "Tokvane/App/PopoverToggle.hpp"
#include "Tokvane/App/SingleInstance.hpp"
#include "Tokvane/Popover/PopoverController.hpp"
#include "Tokvane/StatusItem/StatusNotifierItem.hpp"
#include "Tokvane/StatusItem/StatusNotifierTypes.hpp"
#include "Tokvane/StatusItem/SystemTrayItem.hpp"
#include "TokvaneCore/Credentials/SecurityCLICredentialSource.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Providers/ClaudeLimitsProvider.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneCore/Bus/BusNames.hpp"
#include "platform/qt/DBusNotificationCenter.hpp"
#include "VuroSettings/VuroFamily.hpp"
#include "platform/qt/DBusWidgetCenter.hpp"
#include "tests/desktop/support/ShellOnDesktop.hpp"
#include "platform/linux/JSONFileUserDefaults.hpp"
#include "tests/desktop/support/TestStatusWatcher.hpp"
#include "tests/desktop/support/X11Probe.hpp"
#include "tests/interface/support/ShellEngine.hpp"
#include "tests/support/EngineWorld.hpp"
#include "tests/support/FirstRun.hpp"
#include "tests/support/HomeOverride.hpp"
#include "tests/support/LogLines.hpp"
#include "tests/support/ProviderAccounts.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestHTTPServer.hpp"
#include "tests/desktop/support/XDoTool.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;
using testing::menuInterface;
using testing::menuPath;
using testing::pumpUntil;
using testing::RecordedRequest;
using testing::ShellOnDesktop;
using testing::TempDir;
using testing::TestHTTPServer;
using testing::TestStatusWatcher;
using testing::writeFile;

// Records the addresses the program asks the desktop to open.
class URLRecorder final : public QObject {
  Q_OBJECT
 public:
  URLRecorder() {
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
  }
  ~URLRecorder() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  }
  QList<QUrl> opened;
 public Q_SLOTS:
  void open(const QUrl& url) { opened.append(url); }
};

// Counts a signal heard on another connection.
class SignalCounter final : public QObject {
  Q_OBJECT
 public:
  int count = 0;
 public Q_SLOTS:
  void heard() { ++count; }
};

TEST(SessionBusBindings, TheRefreshNotificationAndTheWidgetReloadTravelOnTheBus) {
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("poster"));
  ASSERT_TRUE(other.isConnected());
  DBusNotificationCenter center;
  int refreshes = 0;
  auto token = center.observe("app.tokvane.refresh", [&] { ++refreshes; });
  auto post = [&](const QString& name) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/app/tokvane/Notifications"),
                                   QStringLiteral("app.tokvane.Notifications"), QStringLiteral("Posted"));
    signal << name;
    other.send(signal);
  };
  post(QStringLiteral("app.tokvane.refresh"));
  post(QStringLiteral("app.tokvane.other"));
  EXPECT_TRUE(pumpUntil([&] { return refreshes == 1; }));
  pumpUntil([] { return false; }, 100);
  EXPECT_EQ(refreshes, 1);
  // Its own posts reach it too, as any sender's do.
  center.post("app.tokvane.refresh");
  EXPECT_TRUE(pumpUntil([&] { return refreshes == 2; }));
  token->cancel();
  post(QStringLiteral("app.tokvane.refresh"));
  pumpUntil([] { return false; }, 100);
  EXPECT_EQ(refreshes, 2);

  SignalCounter reloads;
  ASSERT_TRUE(other.connect(QString(), QStringLiteral("/app/tokvane/Widgets"), QStringLiteral("app.tokvane.Widgets"),
                            QStringLiteral("ReloadAllTimelines"), &reloads, SLOT(heard())));
  DBusWidgetCenter widgets;
  widgets.reloadAllTimelines();
  EXPECT_TRUE(pumpUntil([&] { return reloads.count == 1; }));
  QDBusConnection::disconnectFromBus(QStringLiteral("poster"));
}

TEST_F(ShellOnDesktop, TheItemRegistersAndRegistersAgainWhenTheWatcherRestarts) {
  launch(false);
  // Registered by its object path, the item being the connection that
  // registers, with no bus name of its own: GNOME's extension watches an
  // item registered by name twice over and logs an error when it ends.
  EXPECT_EQ(watcher->registrationArguments().value(0), QString::fromLatin1(StatusNotifierItem::itemPath));
  EXPECT_EQ(service, QDBusConnection::sessionBus().baseService());
  const QStringList names = QDBusConnection::sessionBus().interface()->registeredServiceNames().value();
  EXPECT_TRUE(names.filter(QStringLiteral("org.kde.StatusNotifierItem")).isEmpty()) << names.join(' ').toStdString();
  EXPECT_EQ(item(QStringLiteral("Id")).toString(), QStringLiteral("tokvane"));
  EXPECT_EQ(item(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
  EXPECT_EQ(qvariant_cast<QDBusObjectPath>(item(QStringLiteral("Menu"))).path(), menuPath);
  EXPECT_FALSE(item(QStringLiteral("ItemIsMenu")).toBool());
  // The host is asked without waiting: its answer comes on a later turn.
  EXPECT_TRUE(pumpUntil([&] { return delegate->statusItem()->hasHost(); }));
  // No tray host means no item: the popover did not open by itself.
  EXPECT_FALSE(popoverShown());

  watcher->stop();
  ASSERT_TRUE(pumpUntil([&] { return !delegate->statusItem()->hasHost(); }));
  watcher->start();
  ASSERT_TRUE(pumpUntil([&] { return watcher->registrations().size() == 2; }));
  EXPECT_EQ(watcher->registrations().at(1), service);
  EXPECT_TRUE(pumpUntil([&] { return delegate->statusItem()->hasHost(); }));
}

TEST_F(ShellOnDesktop, LabelTooltipAndIconFollowTheLimitsWithinOneTurn) {
  launch(true);
  ASSERT_TRUE(pumpUntil([&] { return limitsArrived(); }));
  ASSERT_TRUE(waitForLabel(QStringLiteral("60% · ")));
  const SNIToolTip tip = tooltip();
  EXPECT_EQ(tip.title, QStringLiteral("Tokvane"));
  EXPECT_TRUE(tip.description.startsWith(QStringLiteral("Claude · ")));
  EXPECT_TRUE(tip.description.contains(QStringLiteral("\nCodex · ")));
  const QString iconBefore = item(QStringLiteral("IconName")).toString();
  EXPECT_TRUE(iconBefore.endsWith(QStringLiteral("-symbolic")));  // normal state on a label host
  const SNIIconPixmapList pixmapsBefore = pixmaps();
  ASSERT_FALSE(pixmapsBefore.isEmpty());
  const int labelSignals = watcher->signalCount(QStringLiteral("XAyatanaNewLabel"));
  const int iconSignals = watcher->signalCount(QStringLiteral("NewIcon"));

  // Claude falls to 5 % left: critical.
  ProviderLimits low = delegate->model()->limits().at(ProviderID::claude);
  low.windows[0].usedFraction = 0.95;
  delegate->model()->limitsDidUpdate(ProviderID::claude, low);
  QCoreApplication::processEvents();  // one turn of the main loop
  ASSERT_TRUE(delegate->statusItem()->current().has_value());
  EXPECT_TRUE(delegate->statusItem()->current()->text->starts_with("5% · "));
  EXPECT_EQ(delegate->statusItem()->current()->severity, Severity::critical);

  EXPECT_TRUE(label().startsWith(QStringLiteral("5% · ")));
  EXPECT_TRUE(tooltip().description.startsWith(QStringLiteral("Claude · Session 5% left")) ||
              tooltip().description.contains(QStringLiteral(" 5% left")));
  const QString iconAfter = item(QStringLiteral("IconName")).toString();
  EXPECT_NE(iconAfter, iconBefore);
  EXPECT_FALSE(iconAfter.endsWith(QStringLiteral("-symbolic")));  // tinted red, not recoloured
  const fs::path iconFolder(item(QStringLiteral("IconThemePath")).toString().toStdString());
  EXPECT_TRUE(fs::exists(iconFolder / (iconAfter.toStdString() + ".png")));
  // A host that read the name a moment ago still finds its file.
  EXPECT_TRUE(fs::exists(iconFolder / (iconBefore.toStdString() + ".svg")));
  EXPECT_NE(pixmaps().constFirst().bytes, pixmapsBefore.constFirst().bytes);
  EXPECT_TRUE(pumpUntil([&] {
    return watcher->signalCount(QStringLiteral("XAyatanaNewLabel")) > labelSignals &&
           watcher->signalCount(QStringLiteral("NewIcon")) > iconSignals;
  }));
}

// `tokvane share` rewrites the settings file while the tray program runs:
// the program's engine follows it, into the folder given and out again, and
// the program's own later writes keep what the command set.
TEST_F(ShellOnDesktop, TheProgramFollowsSharingTurnedOnAndOffInTheSettingsFile) {
  launch(std::nullopt);
  // Started and at rest: what it writes of its own at the start is written.
  ASSERT_TRUE(pumpUntil([&] { return testing::engineIsIdle(*delegate->engine()); }));
  const MachineExchange* exchange = delegate->model()->machineExchange();
  ASSERT_NE(exchange, nullptr);
  ASSERT_FALSE(exchange->isSharing());
  const std::filesystem::path folder = world.home / "Sync";
  std::filesystem::create_directories(folder);
  // As the command writes it: through another instance of the settings.
  const auto share = [&](bool on) {
    JSONFileUserDefaults defaults(world.defaultsFile());
    Preferences preferences(defaults);
    preferences.setShareFolder(folder.string());
    preferences.setMachineName("desk");
    preferences.setShareUsage(on);
  };
  share(true);
  ASSERT_TRUE(pumpUntil([&] { return exchange->isSharing(); }));
  EXPECT_EQ(exchange->folder(), folder);
  EXPECT_EQ(exchange->machineName(), "desk");
  // A setting the program changes afterwards keeps sharing on in the file.
  delegate->preferences()->setShowResetTime(false);
  JSONFileUserDefaults reread(world.defaultsFile(), {}, JSONFileUserDefaults::Access::readOnly);
  EXPECT_TRUE(reread.boolValue("shareUsage"));

  share(false);
  EXPECT_TRUE(pumpUntil([&] { return !exchange->isSharing(); }));
}

TEST_F(ShellOnDesktop, HostsWithoutLabelsGetTheNumberInTheIcon) {
  launch(false);
  ASSERT_TRUE(pumpUntil([&] { return limitsArrived(); }));
  ASSERT_TRUE(waitForLabel(QStringLiteral("60% · ")));
  EXPECT_FALSE(item(QStringLiteral("IconName")).toString().endsWith(QStringLiteral("-symbolic")));
  // The chip: an opaque square, where a glyph leaves most pixels clear.
  const SNIIconPixmapList list = pixmaps();
  ASSERT_FALSE(list.isEmpty());
  const QImage image = list.constLast().toImage();
  int opaque = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) == 255;
  EXPECT_GT(opaque, image.width() * image.height() * 7 / 10);
  EXPECT_EQ(delegate->statusItem()->backend().hostShowsLabel(), false);
}

// GNOME's AppIndicator extension reads the icon's description with the
// icon; hosts list the item by its title, the program's name.
TEST_F(ShellOnDesktop, TheItemHasEveryPropertyHostsReadAndKeepsItsTitle) {
  launch(true);
  ASSERT_TRUE(pumpUntil([&] { return limitsArrived(); }));
  ASSERT_TRUE(waitForLabel(QStringLiteral("60% · ")));
  for (const char* name : {"Category",
                           "Id",
                           "Title",
                           "Status",
                           "WindowId",
                           "IconThemePath",
                           "IconName",
                           "IconPixmap",
                           "IconAccessibleDesc",
                           "OverlayIconName",
                           "OverlayIconPixmap",
                           "AttentionIconName",
                           "AttentionIconPixmap",
                           "AttentionMovieName",
                           "AttentionAccessibleDesc",
                           "ToolTip",
                           "ItemIsMenu",
                           "Menu",
                           "XAyatanaLabel",
                           "XAyatanaLabelGuide",
                           "XAyatanaOrderingIndex"}) {
    EXPECT_TRUE(item(QString::fromLatin1(name)).isValid()) << name;
  }
  EXPECT_EQ(item(QStringLiteral("Title")).toString(), QStringLiteral("Tokvane"));
  EXPECT_EQ(item(QStringLiteral("IconAccessibleDesc")).toString(), QStringLiteral("Claude"));
  EXPECT_EQ(item(QStringLiteral("AttentionAccessibleDesc")).toString(), QStringLiteral("Claude"));

  const int iconSignals = watcher->signalCount(QStringLiteral("NewIcon"));
  delegate->preferences()->setPinnedProvider(ProviderID::codex);
  ASSERT_TRUE(waitForLabel(QStringLiteral("88% · ")));
  EXPECT_EQ(item(QStringLiteral("IconAccessibleDesc")).toString(), QStringLiteral("Codex"));
  EXPECT_EQ(item(QStringLiteral("Title")).toString(), QStringLiteral("Tokvane"));
  EXPECT_TRUE(pumpUntil([&] { return watcher->signalCount(QStringLiteral("NewIcon")) > iconSignals; }));
}

// A null value cannot be sent: without an error the caller would wait for
// its whole timeout.
TEST_F(ShellOnDesktop, EveryMenuPropertyCallIsAnsweredAtOnce) {
  launch(false);
  ASSERT_EQ(menuEntries().constFirst(), QStringLiteral("Refresh"));
  const struct {
    int id;
    const char* name;
    bool known;
  } cases[] = {{1, "label", true}, {0, "children-display", true}, {77, "label", false}, {1, "no-such-property", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.name);
    QElapsedTimer clock;
    clock.start();
    const QDBusMessage reply = watcher->call(service, menuPath, menuInterface, QStringLiteral("GetProperty"),
                                             {c.id, QString::fromLatin1(c.name)}, 25000);
    EXPECT_LT(clock.elapsed(), 2000);
    if (c.known) {
      EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    } else {
      EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
      EXPECT_EQ(reply.errorName().toStdString(), "org.freedesktop.DBus.Error.InvalidArgs");
    }
  }
}

// A token handed over with the user's request is, on X11, the startup id of
// the window manager's launch feedback: the program ends it at once, or the
// pointer stays busy for the window manager's whole timeout (GNOME showed it
// for 15 seconds after each entry of the item's menu). However it arrives.
TEST_F(ShellOnDesktop, ATokenHandedOverEndsItsLaunchFeedback) {
  SingleInstance instance;
  ASSERT_EQ(instance.claim({}), SingleInstance::Role::primary);
  launch(false);
  auto activate = [&](const char* key, const QString& token) {
    return watcher->call(QString::fromLatin1(BusNames::applicationID), QString::fromLatin1(BusNames::applicationPath),
                         QString::fromLatin1(BusNames::freedesktopApplication), QStringLiteral("Activate"),
                         {QVariantMap{{QLatin1String(key), token}}});
  };
  const struct {
    const char* how;
    std::function<QDBusMessage(const QString&)> handOver;
  } cases[] = {
      {"the tray host, before a menu entry's click",
       [&](const QString& token) { return callItem(QStringLiteral("ProvideXdgActivationToken"), {token}); }},
      {"a Wayland launcher", [&](const QString& token) { return activate("activation-token", token); }},
      {"an X11 launcher", [&](const QString& token) { return activate("desktop-startup-id", token); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    testing::X11Probe::StartupMessages messages;
    const QString token = QStringLiteral("gnome-shell/Tokvane/%1-0-host_TIME%1").arg(++n);
    EXPECT_EQ(c.handOver(token).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(messages.received(1).join(u'|').toStdString(), (QStringLiteral("remove: ID=") + token).toStdString());
  }
  // One no desktop would hand out is not passed on.
  testing::X11Probe::StartupMessages messages;
  EXPECT_EQ(callItem(QStringLiteral("ProvideXdgActivationToken"), {QStringLiteral("bad\ntoken")}).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_TRUE(messages.received(1, 300).isEmpty());
  QCoreApplication::processEvents();
}

// The token goes into the environment every program we start inherits; one
// of 128 KiB or more would make every start of the credential helper fail.
TEST_F(ShellOnDesktop, AnOversizedActivationTokenLeavesTheCredentialHelperWorking) {
  qunsetenv("XDG_ACTIVATION_TOKEN");
  SingleInstance instance;
  ASSERT_EQ(instance.claim({}), SingleInstance::Role::primary);
  launch(false);
  const QString huge(200000, u'a');
  EXPECT_EQ(callItem(QStringLiteral("ProvideXdgActivationToken"), {huge}).type(), QDBusMessage::ReplyMessage);
  const QDBusMessage opened = watcher->call(
      QString::fromLatin1(BusNames::applicationID), QString::fromLatin1(BusNames::applicationPath),
      QString::fromLatin1(BusNames::freedesktopApplication), QStringLiteral("Open"),
      {QStringList{QStringLiteral("tokvane://open")}, QVariantMap{{QStringLiteral("activation-token"), huge}}});
  EXPECT_EQ(opened.type(), QDBusMessage::ReplyMessage);
  QCoreApplication::processEvents();
  EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));

  SecurityCLICredentialSource helper(fs::path(TOKVANE_BIN_DIR) / "tokvane-security", 30);
  std::string secret;
  EXPECT_NO_THROW(secret = helper.keychainSecret(std::string(ClaudeLimitsProvider::keychainService)));
  EXPECT_FALSE(secret.empty());

  // A desktop's own token is taken.
  EXPECT_EQ(callItem(QStringLiteral("ProvideXdgActivationToken"), {QStringLiteral("kwin-42")}).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_EQ(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("kwin-42"));
  qunsetenv("XDG_ACTIVATION_TOKEN");
}

TEST_F(ShellOnDesktop, ActivateTogglesThePopoverWithTheReopenGuard) {
  launch(false);
  ASSERT_EQ(callItem(QStringLiteral("Activate"), {640, 0}).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(pumpUntil([&] { return popoverShown(); }));
  // Opened below the point on the screen's top edge, inside the work area.
  const QWidget* window = delegate->popover()->window();
  const QRect area = window->screen()->availableGeometry();
  EXPECT_TRUE(area.contains(window->frameGeometry())) << window->x() << "," << window->y();

  // A click once the repeat guard after the opening is over closes it.
  pumpUntil([] { return false; }, static_cast<int>(repeatGuard.count()) + 50);
  callItem(QStringLiteral("Activate"), {640, 0});
  ASSERT_TRUE(pumpUntil([&] { return !popoverShown(); }));
  // At once again: the click that closed it does not reopen it.
  callItem(QStringLiteral("Activate"), {640, 0});
  pumpUntil([] { return false; }, 100);
  EXPECT_FALSE(popoverShown());
  pumpUntil([] { return false; }, 300);
  callItem(QStringLiteral("Activate"), {640, 0});
  EXPECT_TRUE(pumpUntil([&] { return popoverShown(); }));
}

// Opened from elsewhere than the item (a notification's click, `tokvane
// open`) before the host ever told where the item is, the popover opens at
// the end of the panel where hosts keep their items (here, with no panel,
// the top right), not at the pointer, which is wherever the user was.
TEST_F(ShellOnDesktop, OpenedFromElsewhereWithTheItemsPlaceUnknownItOpensAtThePanelsEnd) {
  launch(false);
  ASSERT_TRUE(testing::xdotool({QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("600")}));
  delegate->applicationOpen({QString::fromLatin1(BusNames::openURL)});
  ASSERT_TRUE(pumpUntil([&] { return popoverShown(); }));
  const QWidget* window = delegate->popover()->window();
  const QRect area = window->screen()->availableGeometry();
  EXPECT_EQ(window->geometry().topRight(), area.topRight())
      << window->x() << "," << window->y() << " " << window->width() << "x" << window->height();
}

TEST_F(ShellOnDesktop, ScrollStepsThePinnedProvider) {
  launch(true);
  ASSERT_TRUE(pumpUntil([&] { return limitsArrived(); }));
  ASSERT_TRUE(waitForLabel(QStringLiteral("60% · ")));
  ASSERT_EQ(delegate->model()->present(), (std::vector<ProviderID>{ProviderID::claude, ProviderID::codex}));
  callItem(QStringLiteral("Scroll"), {120, QStringLiteral("vertical")});
  ASSERT_TRUE(pumpUntil([&] { return delegate->preferences()->pinnedProvider() == ProviderID::codex; }));
  EXPECT_TRUE(waitForLabel(QStringLiteral("88% · ")));
  // The same gesture does not step again; one after the gap does.
  callItem(QStringLiteral("Scroll"), {120, QStringLiteral("vertical")});
  pumpUntil([] { return false; }, 50);
  EXPECT_EQ(delegate->preferences()->pinnedProvider(), ProviderID::codex);
  pumpUntil([] { return false; }, 400);
  callItem(QStringLiteral("Scroll"), {-1, QStringLiteral("horizontal")});
  EXPECT_TRUE(pumpUntil([&] { return delegate->preferences()->pinnedProvider() == ProviderID::claude; }));
  EXPECT_TRUE(waitForLabel(QStringLiteral("60% · ")));
}

TEST_F(ShellOnDesktop, TheMenuIsTheStatusMenuBuiltAfreshWithItsActions) {
  launch(false);
  URLRecorder urls;
  const QStringList expected{QStringLiteral("Refresh"),
                             QStringLiteral("Settings…"),
                             QStringLiteral("-"),
                             QStringLiteral("Check for Updates…"),
                             QStringLiteral("More Vuro apps…"),
                             QStringLiteral("-"),
                             QStringLiteral("Quit Tokvane")};
  EXPECT_EQ(menuEntries(), expected);
  // What a host reads carries no keys (GTK hosts log an error for each).
  const QDBusMessage layout =
      watcher->call(service, menuPath, menuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
  ASSERT_EQ(layout.arguments().size(), 2);
  for (const DBusMenuLayoutItem& entry : qdbus_cast<DBusMenuLayoutItem>(layout.arguments().at(1)).children) {
    EXPECT_FALSE(entry.properties.contains(QStringLiteral("shortcut"))) << entry.id;
  }
  // Each opening builds it again.
  const int layouts = watcher->signalCount(QStringLiteral("LayoutUpdated"));
  const QDBusMessage shown = watcher->call(service, menuPath, menuInterface, QStringLiteral("AboutToShow"), {0});
  ASSERT_EQ(shown.type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(shown.arguments().constFirst().toBool());
  EXPECT_TRUE(pumpUntil([&] { return watcher->signalCount(QStringLiteral("LayoutUpdated")) > layouts; }));
  EXPECT_EQ(menuEntries(), expected);

  // Refresh asks the model for an unforced refresh.
  bool refreshed = false;
  auto spy = delegate->model()->observe([&](AppModel::Property property) {
    if (property == AppModel::Property::isRefreshing && delegate->model()->isRefreshing()) refreshed = true;
  });
  clickEntry(QStringLiteral("Refresh"));
  EXPECT_TRUE(pumpUntil([&] { return refreshed; }));

  clickEntry(QStringLiteral("More Vuro apps…"));
  ASSERT_TRUE(pumpUntil([&] { return !urls.opened.isEmpty(); }));
  // The maker's list of its applications, not the application's own pages.
  EXPECT_EQ(urls.opened.constLast(), vuro::VuroFamily::current().studio);
  EXPECT_EQ(urls.opened.constLast(), QUrl(QStringLiteral("https://vuro.app")));
  const qsizetype before = urls.opened.size();
  clickEntry(QStringLiteral("Check for Updates…"));
  EXPECT_TRUE(pumpUntil([&] { return urls.opened.size() > before; }));

  clickEntry(QStringLiteral("Quit Tokvane"));
  EXPECT_TRUE(pumpUntil([&] { return quits == 1; }));
  EXPECT_FALSE(popoverShown());
}

TEST_F(ShellOnDesktop, OnLabelHostsTheMenuLeadsToThePopover) {
  launch(true);
  ASSERT_TRUE(pumpUntil([&] { return delegate->statusItem()->backend().hostShowsLabel(); }));
  const QStringList entries = menuEntries();
  ASSERT_GE(entries.size(), 3);
  EXPECT_EQ(entries.at(0), QStringLiteral("Open Tokvane"));
  EXPECT_EQ(entries.at(1), QStringLiteral("-"));
  EXPECT_EQ(entries.mid(2).constFirst(), QStringLiteral("Refresh"));
  EXPECT_EQ(entries.size(), 9);
  clickEntry(QStringLiteral("Open Tokvane"));
  EXPECT_TRUE(pumpUntil([&] { return popoverShown(); }));
}

TEST_F(ShellOnDesktop, WithoutAnyTrayTheLaunchShowsThePopover) {
  launch(std::nullopt, /*ownBackend=*/false);
  EXPECT_FALSE(delegate->statusItem()->hasHost());
  EXPECT_TRUE(pumpUntil([&] { return popoverShown(); }));
}

TEST_F(ShellOnDesktop, AnXEmbedTrayGetsQtsTrayIconWithItsRealGeometry) {
  QProcess tray;
  tray.start(QStringLiteral("trayer"),
             {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
              QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120"),
              QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetPartialStrut"),
              QStringLiteral("true"), QStringLiteral("--SetDockType"), QStringLiteral("true")});
  if (!tray.waitForStarted()) GTEST_SKIP() << "trayer is not installed";
  ASSERT_TRUE(pumpUntil([] { return SystemTrayItem::trayAvailable(); }));
  launch(std::nullopt, /*ownBackend=*/false);
  ASSERT_NE(dynamic_cast<SystemTrayItem*>(&delegate->statusItem()->backend()), nullptr);
  EXPECT_TRUE(delegate->statusItem()->hasHost());
  EXPECT_FALSE(delegate->statusItem()->backend().hostShowsLabel());
  // Embedded in the tray at the screen's top right (before that it sits at 0,0).
  ASSERT_TRUE(pumpUntil([&] {
    const auto geometry = delegate->statusItem()->backend().geometry();
    return geometry && geometry->x() > 640;
  }));
  const QRect icon = *delegate->statusItem()->backend().geometry();
  EXPECT_FALSE(popoverShown());
  // A real click on the icon opens the popover below the tray.
  testing::clickAt(icon.center());
  ASSERT_TRUE(pumpUntil([&] { return popoverShown(); }));
  EXPECT_GE(delegate->popover()->window()->y(), icon.bottom());
  delegate.reset();
  tray.kill();
  tray.waitForFinished();
}

// A window's showing and hiding and the application's focus, each with its
// time: what a test that waits for a window in vain prints.
class WindowTrace final : public QObject {
 public:
  explicit WindowTrace(QWidget& window) {
    clock_.start();
    window.installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { note(QStringLiteral("application state %1").arg(state)); });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
      note(QStringLiteral("focus window: %1").arg(window ? window->title() : QStringLiteral("none")));
    });
  }
  void note(const QString& what) { lines_ << QStringLiteral("%1 ms: %2").arg(clock_.elapsed()).arg(what); }
  QString text() const { return lines_.join(QLatin1Char('\n')); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) note(QStringLiteral("shown"));
    if (event->type() == QEvent::Hide) note(QStringLiteral("hidden"));
    if (event->type() == QEvent::WindowActivate) note(QStringLiteral("active"));
    if (event->type() == QEvent::WindowDeactivate) note(QStringLiteral("inactive"));
    return QObject::eventFilter(watched, event);
  }

 private:
  QElapsedTimer clock_;
  QStringList lines_;
};

TEST_F(ShellOnDesktop, ASecondLaunchHandsItsAddressToTheFirst) {
  SingleInstance instance;
  ASSERT_EQ(instance.claim({}), SingleInstance::Role::primary);
  launch(false);
  instance.onOpen = [this](const QStringList& urls) { delegate->applicationOpen(urls); };
  instance.onActivate = [this] { delegate->activate(); };

  auto second = [](const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane"), arguments);
    pumpUntil([&] { return process.state() == QProcess::NotRunning; }, 15000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  };
  // A URL of another form changes nothing.
  EXPECT_EQ(second({QStringLiteral("tokvane://Open")}), 0);
  pumpUntil([] { return false; }, 200);
  EXPECT_FALSE(popoverShown());

  EXPECT_EQ(second({QStringLiteral("tokvane://open")}), 0);
  ASSERT_TRUE(pumpUntil([&] { return popoverShown(); }));
  delegate->popover()->close();
  ASSERT_FALSE(popoverShown());

  // A plain second launch opens it too. What the popover went through is
  // told if it does not show.
  WindowTrace trace(*delegate->popover()->window());
  trace.note(QStringLiteral("second launch"));
  EXPECT_EQ(second({}), 0);
  trace.note(QStringLiteral("second launch ended"));
  EXPECT_TRUE(pumpUntil([&] { return popoverShown(); })) << trace.text().toStdString();
}

TEST_F(ShellOnDesktop, AnEarlyOpenRequestWaitsForTheStatusItem) {
  watcher = std::make_unique<TestStatusWatcher>(false);
  AppDelegate::Options options;
  options.engine = world.configuration();
  options.defaultsFile = world.defaultsFile();
  options.makeBackend = [] { return std::make_unique<StatusNotifierItem>(); };
  delegate = std::make_unique<AppDelegate>(std::move(options));
  delegate->applicationOpen({QStringLiteral("https://open"), QStringLiteral("tokvane://open")});
  EXPECT_TRUE(delegate->pendingOpen());
  delegate->applicationDidFinishLaunching();
  EXPECT_FALSE(delegate->pendingOpen());
  EXPECT_TRUE(pumpUntil([&] { return popoverShown(); }));
  EXPECT_EQ(delegate->statusTimer()->interval(), 30000);
  EXPECT_TRUE(delegate->statusTimer()->isActive());
  EXPECT_TRUE(delegate->titleObserver()->isArmed());
}

TEST_F(ShellOnDesktop, TheWholeProgramWritesTheLedgerAndTheSnapshot) {
  watcher = std::make_unique<TestStatusWatcher>(true);
  TempDir config;
  testing::writeOnboardedDefaults(testing::defaultsFileUnder(config.path()));
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), QString::fromStdString(world.home.path().string()));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(world.data.path().string()));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.path().string()));
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const QString base = QString::fromStdString(world.server.baseURL());
  program.start(QStringLiteral(TOKVANE_BIN_DIR "/tokvane-under-test"),
                {QStringLiteral("--claude-base-url=") + base, QStringLiteral("--codex-base-url=") + base,
                 QStringLiteral("--security-tool=" TOKVANE_BIN_DIR "/tokvane-security")});
  ASSERT_TRUE(program.waitForStarted());

  ASSERT_TRUE(pumpUntil([&] { return !watcher->registrations().isEmpty(); }, 20000));
  service = watcher->registrations().constFirst();
  // The item is the program's own connection.
  EXPECT_EQ(QDBusConnection::sessionBus().interface()->servicePid(service).value(),
            static_cast<uint>(program.processId()));
  EXPECT_TRUE(waitForLabel(QStringLiteral("60% · ")));

  const SnapshotStore snapshots(world.data / "K7QX4TLM2B.app.tokvane");
  auto snapshotReady = [&] {
    const auto snapshot = snapshots.read();
    // A publish at the end of Claude's pass comes before Codex's is read:
    // the snapshot is ready once both costs are in.
    return snapshot && snapshot->providers.size() == 2 && !snapshot->providers[0].windows.empty() &&
           std::abs(snapshot->providers[0].cost30dUSD - 4.5) < 1e-9 &&
           std::abs(snapshot->providers[1].cost30dUSD - 1.1) < 1e-9;
  };
  ASSERT_TRUE(pumpUntil(snapshotReady, 20000));
  const auto snapshot = snapshots.read();
  EXPECT_EQ(snapshot->providers[0].id, ProviderID::claude);
  EXPECT_EQ(snapshot->providers[1].id, ProviderID::codex);
  EXPECT_NEAR(snapshot->providers[1].cost30dUSD, 1.1, 1e-9);
  EXPECT_TRUE(fs::exists(world.data / "Tokvane" / "usage.sqlite"));
  EXPECT_TRUE(fs::exists(config / "app.tokvane" / "defaults.json") || !fs::exists(config / "app.tokvane"));

  // It answers to its menu's "Quit Tokvane" as GNOME's host sends it: an
  // activation token for the item, the entry's click and the menu's
  // closing, one right after the other. Every call is answered (the host
  // waits for them, and logs the error of a program gone without a word),
  // then it ends at once, with success.
  QList<int> ids;
  const QStringList entries = menuEntries(&ids);
  ASSERT_EQ(entries.constLast(), QStringLiteral("Quit Tokvane"));
  QDBusMessage token = QDBusMessage::createMethodCall(service, testing::itemPath, testing::itemInterface,
                                                      QStringLiteral("ProvideXdgActivationToken"));
  token << QStringLiteral("gnome-shell/Tokvane/1-0");
  QDBusMessage click = QDBusMessage::createMethodCall(service, menuPath, menuInterface, QStringLiteral("Event"));
  click << ids.constLast() << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0u;
  QDBusMessage closed = QDBusMessage::createMethodCall(service, menuPath, menuInterface, QStringLiteral("Event"));
  closed << 0 << QStringLiteral("closed") << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0u;
  const QDBusPendingCall tokenAnswer = watcher->connection().asyncCall(token);
  const QDBusPendingCall clickAnswer = watcher->connection().asyncCall(click);
  const QDBusPendingCall closedAnswer = watcher->connection().asyncCall(closed);
  ASSERT_TRUE(pumpUntil(
      [&] { return tokenAnswer.isFinished() && clickAnswer.isFinished() && closedAnswer.isFinished(); }, 10000));
  EXPECT_FALSE(tokenAnswer.isError()) << tokenAnswer.error().name().toStdString();
  EXPECT_FALSE(clickAnswer.isError()) << clickAnswer.error().name().toStdString();
  EXPECT_FALSE(closedAnswer.isError()) << closedAnswer.error().name().toStdString();
  ASSERT_TRUE(pumpUntil([&] { return program.state() == QProcess::NotRunning; }, 10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace tokvane

#include "ShellDesktopTests.moc"
