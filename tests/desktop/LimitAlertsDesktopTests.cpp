// The limit notifications against a real notification server (dunst) on the
// desktop tier's display and private bus: the program, started with them on
// and a provider answering that 12 % of its 5-hour limit is left, sends one
// notification whose fields the server receives as the user would read
// them; running out replaces it with a critical one; its default action
// opens the popover. With no server nothing is shown, one line is logged and
// the settings' switch says so; one raised while the server is gone comes
// when a server appears. A server that answers nothing never holds up the
// interface, and one that answers too late silences nothing.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Tokvane/App/AppDelegate.hpp"
#include "Tokvane/Settings/LimitAlertsRow.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneEngine/LimitAlerts/LimitAlerts.hpp"
#include "platform/qt/DBusDesktopNotifier.hpp"
#include "tests/desktop/support/Dunst.hpp"
#include "tests/desktop/support/ShellOnDesktop.hpp"
#include "VuroSettings/SettingsSwitch.hpp"
#include "tests/support/FirstRun.hpp"

namespace tokvane {
namespace {

using testing::Dunst;
using testing::pumpUntil;
using testing::ShellOnDesktop;

// Saves what dunst shows now, when the run asks for pictures
// (TOKVANE_SCREENSHOT_DIR, as `make screenshots` sets it).
void savePicture(const char* name) {
  const char* folder = std::getenv("TOKVANE_SCREENSHOT_DIR");
  const QString window = Dunst::window();
  if (folder == nullptr || window.isEmpty()) return;
  QProcess import;
  import.start(QStringLiteral("import"), {QStringLiteral("-window"), window,
                                          QString::fromLocal8Bit(folder) + QLatin1Char('/') +
                                              QString::fromLatin1(name) + QStringLiteral(".png")});
  import.waitForFinished(10000);
}

// The program with the notifications turned on and Claude's 5-hour window
// at 88 % used, resetting in 1 h 20 min.
class NotificationsOnDesktop : public ShellOnDesktop {
 protected:
  void SetUp() override {
    ShellOnDesktop::SetUp();
    if (IsSkipped()) return;
    const Date now = Date::now();
    reset = now + 4800;
    world.server.respondWith([reset = ISO8601::format(reset)](const testing::RecordedRequest& request) {
      if (request.path == "/api/oauth/usage") {
        return testing::CannedResponse{
            200,
            {},
            R"({"five_hour":{"utilization":88,"resets_at":")" + reset + R"("},"seven_day":{"utilization":20}})"};
      }
      return testing::CannedResponse{404, {}, "{}"};
    });
    testing::writeFile(world.defaultsFile(), R"({"hasCompletedOnboarding": true, "limitAlertsEnabled": true})");
  }

  // What the server received for one notification, as a test reads it.
  static std::string field(const Dunst::Received& received, const char* name) {
    return received.value(QString::fromLatin1(name)).toStdString();
  }

  Date reset;
};

TEST_F(NotificationsOnDesktop, TheServerReceivesOneAndItsReplacementAndItsActionOpensThePopover) {
  Dunst dunst;
  ASSERT_TRUE(dunst.start());
  launch(false);
  ASSERT_TRUE(pumpUntil([&] { return dunst.received().size() == 1; }));
  std::vector<Dunst::Received> received = dunst.received();
  EXPECT_EQ(field(received[0], "APP_NAME"), "Tokvane");
  EXPECT_EQ(field(received[0], "SUMMARY"), "Claude: 12% of the 5-hour limit left");
  // The reset in the C locale's clock (the tier's LC_ALL) in UTC (its TZ),
  // with its day when it falls after midnight (a run after 22:40), and its
  // year when that midnight ends a year.
  EXPECT_TRUE(
      QRegularExpression(
          QStringLiteral("^Resets (at|on \\d{1,2} [A-Z][a-z]{2}( \\d{4})? at) \\d\\d:\\d\\d \\(in 1 h (19|20) min\\)$"))
          .match(received[0].value(QStringLiteral("BODY")))
          .hasMatch())
      << field(received[0], "BODY");
  EXPECT_EQ(field(received[0], "URGENCY"), "NORMAL");
  EXPECT_EQ(field(received[0], "DESKTOP_ENTRY"), "app.tokvane.Tokvane");
  // Found by its name where an icon theme keeps it.
  EXPECT_TRUE(received[0].value(QStringLiteral("ICON_PATH")).endsWith(QLatin1String("/app.tokvane.Tokvane.png")))
      << field(received[0], "ICON_PATH");
  EXPECT_EQ(Dunst::displayed(), 1);
  savePicture("notification-low");

  // Kept once the server's answer (its id) is back: a later answer with the
  // same numbers tells nothing more (the next one the server receives is the
  // critical one below).
  ASSERT_TRUE(pumpUntil([&] { return !delegate->limitAlerts()->sent().empty(); }));
  delegate->limitAlerts()->evaluate();

  // The window runs out: the critical notification takes the first's place.
  ProviderLimits out = delegate->model()->limits().at(ProviderID::claude);
  out.windows.at(0).usedFraction = 1.0;
  out.fetchedAt = Date::now();
  delegate->model()->limitsDidUpdate(ProviderID::claude, out);
  ASSERT_TRUE(pumpUntil([&] { return dunst.received().size() == 2; }));
  received = dunst.received();
  EXPECT_EQ(field(received[1], "SUMMARY"), "Claude: 5-hour limit reached");
  EXPECT_EQ(field(received[1], "URGENCY"), "CRITICAL");
  EXPECT_EQ(field(received[1], "ID"), field(received[0], "ID"));
  EXPECT_EQ(Dunst::displayed(), 1);
  savePicture("notification-reached");

  // Its default action, as a click on it does.
  ASSERT_FALSE(popoverShown());
  Dunst::control({QStringLiteral("action"), QStringLiteral("0")});
  EXPECT_TRUE(pumpUntil([&] { return popoverShown(); }));
}

TEST_F(NotificationsOnDesktop, WithoutAServiceNothingIsShownAndTheSwitchSaysSo) {
  ASSERT_FALSE(Dunst::isOnTheBus());
  launch(false);
  LimitAlerts& alerts = *delegate->limitAlerts();
  ASSERT_TRUE(pumpUntil([&] { return alerts.notifier().availability() == DesktopNotifier::Availability::missing; }));
  ASSERT_TRUE(pumpUntil([&] {
    const auto& limits = delegate->model()->limits();
    return limits.count(ProviderID::claude) && !limits.at(ProviderID::claude).windows.empty();
  }));
  alerts.evaluate();
  // Nothing was decided, so nothing is owed to a service that comes later.
  EXPECT_TRUE(alerts.sent().empty());

  delegate->openSettings();
  ASSERT_TRUE(delegate->settingsWindow() && delegate->settingsWindow()->window());
  LimitAlertsRow* row = delegate->settingsWindow()->window()->findChild<LimitAlertsRow*>();
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->toggle()->isChecked());
  EXPECT_EQ(row->subtitle(), QStringLiteral("No notification service"));

  // A server comes: the row says so once it looks again, and what is due is sent.
  Dunst dunst;
  ASSERT_TRUE(dunst.start());
  EXPECT_TRUE(pumpUntil([&] { return row->subtitle() != QStringLiteral("No notification service"); }));
  EXPECT_TRUE(pumpUntil([&] { return dunst.received().size() == 1; }));
}

TEST_F(NotificationsOnDesktop, OneRaisedWhileTheServerIsGoneComesWhenOneAppears) {
  // Half used at first: nothing to tell while the server is there.
  world.server.respondWith([](const testing::RecordedRequest& request) {
    if (request.path == "/api/oauth/usage")
      return testing::CannedResponse{200, {}, R"({"five_hour":{"utilization":50},"seven_day":{"utilization":20}})"};
    return testing::CannedResponse{404, {}, "{}"};
  });
  std::optional<Dunst> first;
  first.emplace();
  ASSERT_TRUE(first->start());
  launch(false);
  LimitAlerts& alerts = *delegate->limitAlerts();
  ASSERT_TRUE(pumpUntil([&] {
    const auto& limits = delegate->model()->limits();
    return alerts.notifier().availability() == DesktopNotifier::Availability::present &&
           limits.count(ProviderID::claude) && !limits.at(ProviderID::claude).windows.empty();
  }));

  // The server goes (as at a login, before the desktop's has started): its
  // availability is not known until a call finds none.
  first.reset();
  ASSERT_TRUE(pumpUntil([&] { return alerts.notifier().availability() == DesktopNotifier::Availability::unknown; }));
  ProviderLimits low = delegate->model()->limits().at(ProviderID::claude);
  low.windows.at(0).usedFraction = 0.88;
  low.windows.at(0).resetsAt = reset;
  low.fetchedAt = Date::now();
  delegate->model()->limitsDidUpdate(ProviderID::claude, low);
  ASSERT_TRUE(pumpUntil([&] { return alerts.notifier().availability() == DesktopNotifier::Availability::missing; }));
  // Not shown, so not recorded.
  EXPECT_TRUE(alerts.sent().empty());

  // A server comes: the alert still holds and is shown.
  Dunst dunst;
  ASSERT_TRUE(dunst.start());
  ASSERT_TRUE(pumpUntil([&] { return dunst.received().size() == 1; }));
  EXPECT_EQ(field(dunst.received()[0], "SUMMARY"), "Claude: 12% of the 5-hour limit left");
  EXPECT_TRUE(pumpUntil([&] { return !alerts.sent().empty(); }));
}

TEST(DesktopNotifierOnDesktop, AMissingServiceIsLoggedOnceAndAStoppedOneHoldsNothingUp) {
  if (Dunst::isOnTheBus()) GTEST_SKIP() << "a notification server is on the bus already";
  using Delivery = DesktopNotifier::Delivery;
  std::vector<std::string> log;
  DBusDesktopNotifier notifier([&](std::string_view line) { log.emplace_back(line); });
  const DesktopNotification note{.tag = "claude/session", .summary = "Claude: 12% of the 5-hour limit left"};
  std::vector<Delivery> deliveries;
  const auto hear = [&](Delivery delivery) { deliveries.push_back(delivery); };
  notifier.checkAvailability();
  notifier.show(note, hear);
  notifier.show(note, hear);
  ASSERT_TRUE(pumpUntil([&] { return deliveries.size() == 2; }));
  EXPECT_EQ(deliveries, (std::vector<Delivery>{Delivery::notShown, Delivery::notShown}));
  EXPECT_EQ(notifier.availability(), DesktopNotifier::Availability::missing);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], DBusDesktopNotifier::missingLogLine(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")));

  Dunst dunst;
  ASSERT_TRUE(dunst.start());
  EXPECT_TRUE(pumpUntil([&] { return notifier.availability() == DesktopNotifier::Availability::present; }));

  // The server stops answering: a notification is handed over at once and
  // the loop goes on turning meanwhile.
  dunst.pause();
  deliveries.clear();
  QElapsedTimer elapsed;
  elapsed.start();
  notifier.show(note, hear);
  // A call that waited for the answer would take QtDBus's 25 s.
  EXPECT_LT(elapsed.elapsed(), 1000);
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);
  // A loop held up by the call sees no tick until the call ends.
  EXPECT_TRUE(pumpUntil([&] { return ticks >= 5; }));
  EXPECT_TRUE(dunst.received().empty());
  // A newer one of the same tag waits for the first's id, then replaces it;
  // one that waited before it goes with it.
  const DesktopNotification reached{.tag = "claude/session",
                                    .summary = "Claude: 5-hour limit reached",
                                    .urgency = DesktopNotification::Urgency::critical};
  notifier.show({.tag = "claude/session", .summary = "Claude: 1% of the 5-hour limit left"}, hear);
  notifier.show(reached, hear);
  dunst.resume();
  ASSERT_TRUE(pumpUntil([&] { return dunst.received().size() == 2 && deliveries.size() == 3; }));
  EXPECT_EQ(deliveries, (std::vector<Delivery>{Delivery::shown, Delivery::shown, Delivery::shown}));
  const auto received = dunst.received();
  EXPECT_EQ(received[1].value(QStringLiteral("SUMMARY")), QStringLiteral("Claude: 5-hour limit reached"));
  EXPECT_EQ(received[1].value(QStringLiteral("ID")), received[0].value(QStringLiteral("ID")));
  EXPECT_EQ(Dunst::displayed(), 1);
  EXPECT_EQ(log.size(), 1u);
}

TEST(DesktopNotifierOnDesktop, ACallTheServerDoesNotAnswerInTimeIsTakenAsShownAndSilencesNothing) {
  if (Dunst::isOnTheBus()) GTEST_SKIP() << "a notification server is on the bus already";
  using Delivery = DesktopNotifier::Delivery;
  std::vector<std::string> log;
  // Calls wait 2 s for their answer, not QtDBus's 25 s.
  DBusDesktopNotifier notifier([&](std::string_view line) { log.emplace_back(line); }, QDBusConnection::sessionBus(),
                               NotificationIdentity(), 2000);
  std::vector<Delivery> deliveries;
  const auto hear = [&](Delivery delivery) { deliveries.push_back(delivery); };
  Dunst dunst;
  ASSERT_TRUE(dunst.start());
  notifier.show({.tag = "claude/session", .summary = "Claude: 12% of the 5-hour limit left"}, hear);
  ASSERT_TRUE(pumpUntil([&] { return deliveries.size() == 1; }));
  EXPECT_EQ(deliveries[0], Delivery::shown);

  // The server stops answering: the call's NoReply counts as passing, and
  // the service is still taken as there.
  dunst.pause();
  notifier.show({.tag = "codex/session", .summary = "Codex: 12% of the 5-hour limit left"}, hear);
  ASSERT_TRUE(pumpUntil([&] { return deliveries.size() == 2; }));
  EXPECT_EQ(deliveries[1], Delivery::unanswered);
  EXPECT_EQ(notifier.availability(), DesktopNotifier::Availability::present);
  EXPECT_EQ(log, std::vector<std::string>{
                     DBusDesktopNotifier::unansweredLogLine(QStringLiteral("org.freedesktop.DBus.Error.NoReply"))});

  // It answers again: the next one is shown.
  dunst.resume();
  notifier.show({.tag = "claude/weekly", .summary = "Claude: 12% of the weekly limit left"}, hear);
  ASSERT_TRUE(pumpUntil([&] { return deliveries.size() == 3; }));
  EXPECT_EQ(deliveries[2], Delivery::shown);
  // The one it did not answer comes too, once it goes on.
  EXPECT_TRUE(pumpUntil([&] {
    const auto received = dunst.received();
    return received.size() == 3 && std::any_of(received.begin(), received.end(), [](const Dunst::Received& one) {
             return one.value(QStringLiteral("SUMMARY")) == QStringLiteral("Claude: 12% of the weekly limit left");
           });
  }));
}

}  // namespace
}  // namespace tokvane
