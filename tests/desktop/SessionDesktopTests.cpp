// The session the desktop tier runs in (scripts/private-session): a bus on
// which only the tests' stand-ins and the programs under test answer, and
// nothing of a desktop the machine may have installed or be running. On a
// machine with a desktop, a bus that could start the system's services let
// a colour-scheme read start the real portal, which then kept its name from
// the portal test's stand-in.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QApplication>
#include <QGuiApplication>
#include <QStringList>
#include <cstdlib>

#include "TokvaneQt/Appearance/AppearanceFollower.hpp"
#include "TokvaneQt/Appearance/ColorSchemePortal.hpp"
#include "TokvaneCore/Bus/BusNames.hpp"
#include "TokvaneWidgets/Theme/WidgetColors.hpp"

namespace tokvane {
namespace {

// The names the tests stand in for, or that the programs under test own.
const QStringList standInNames = {
    QStringLiteral("org.freedesktop.portal.Desktop"),
    QStringLiteral("org.kde.StatusNotifierWatcher"),
    QStringLiteral("org.ayatana.indicator.application"),
    QLatin1String(BusNames::applicationID),
    QLatin1String(BusNames::widgetsID),
};

bool owned(const QString& name) { return QDBusConnection::sessionBus().interface()->isServiceRegistered(name); }

TEST(TheTiersSession, TheBusHasNoServiceToStart) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected());
  const QDBusReply<QStringList> names = bus.interface()->call(QStringLiteral("ListActivatableNames"));
  ASSERT_TRUE(names.isValid()) << names.error().message().toStdString();
  EXPECT_EQ(names.value().join(QStringLiteral(" ")).toStdString(), "org.freedesktop.DBus")
      << "the desktop tier's bus reads the machine's service folders; run it with scripts/test-desktop";
}

TEST(TheTiersSession, ACallToAStandInsNameStartsNothingAndLeavesTheNameFree) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected());
  for (const QString& name : standInNames) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_FALSE(owned(name)) << "left owned by an earlier test";
    // A method call asks the bus to start the name's service (auto-start is
    // on by default); Peer.Ping is one every connection answers.
    QDBusMessage ping = QDBusMessage::createMethodCall(
        name, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    ASSERT_TRUE(ping.autoStartService());
    const QDBusMessage reply = bus.call(ping, QDBus::Block, 5000);
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName().toStdString(), "org.freedesktop.DBus.Error.ServiceUnknown")
        << reply.errorMessage().toStdString();
    EXPECT_FALSE(owned(name));
    // The stand-in gets the name.
    QDBusConnection standIn = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in"));
    EXPECT_TRUE(standIn.registerService(name));
    standIn.unregisterService(name);
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
  }
}

TEST(TheTiersSession, ReadingTheColourSchemeFindsNoPortalAndStartsNone) {
  const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
  ASSERT_FALSE(owned(portalName));
  ColorSchemePortal portal;
  portal.read(500);
  EXPECT_EQ(portal.scheme(), std::nullopt);
  QApplication::setPalette(widgets::WidgetColors::palette(Appearance::light));
  AppearanceFollower follower(widgets::WidgetColors::palette, 1000);
  EXPECT_EQ(follower.appearance(), Appearance::light);
  EXPECT_FALSE(owned(portalName));
}

TEST(TheTiersSession, NoDesktopSessionReachesTheTests) {
  // Which desktop it is decides the platform theme Qt's xcb platform looks
  // for; the session manager is registered with; the rest choose a theme,
  // style, scale, input method or portal use of their own.
  for (const char* variable : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                               "SESSION_MANAGER", "WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
                               "QT_SCALE_FACTOR", "QT_FONT_DPI", "QT_IM_MODULE", "GTK_USE_PORTAL", "XMODIFIERS"}) {
    const char* value = std::getenv(variable);
    EXPECT_TRUE(value == nullptr) << variable << "=" << value;
  }
  EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

}  // namespace
}  // namespace tokvane
