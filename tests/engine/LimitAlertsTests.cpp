// The limit notifications on the model: off by default and then silent, on
// at the user's word, once per period across restarts, nothing while the
// desktop has no notification service, and the stored form of what was sent.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TokvaneEngine/LimitAlerts/LimitAlerts.hpp"
#include "TokvaneEngine/LimitAlerts/SentLimitAlerts.hpp"
#include "tests/engine/support/FakeEnv.hpp"
#include "tests/support/EngineWorld.hpp"
#include "tests/support/FakeCenters.hpp"

namespace tokvane {
namespace {

using Availability = DesktopNotifier::Availability;

// Ignores both dates and always shows 14:30 on the present day, so every body reads "Resets at
// 14:30 (...)".
LimitAlertText::ClockText fixedClock(Date, Date) { return {"", "14:30"}; }

class LimitAlertsOnTheModel : public ::testing::Test {
 protected:
  // Claude is found on this machine only because its projects folder exists before updatePresent
  // runs; Codex is not found until its own folder is made.
  void SetUp() override {
    world.makeModel();
    std::filesystem::create_directories(world.home / ".claude" / "projects");
    world.model->updatePresent();
  }
  void TearDown() override {
    // The alerts go first, while the model they were built over still exists.
    alerts.reset();
    world.dropModel();
  }

  // Calling this again after alerts.reset() acts as a restart over the same defaults, preferences
  // and notifier.
  void makeAlerts() {
    alerts = std::make_unique<LimitAlerts>(
        LimitAlerts::Dependencies{*world.model, world.preferences, world.defaults, notifier, world.env, fixedClock});
  }

  // The provider's 5-hour window at `used`, fetched now, resetting in 1 h 20 min.
  void report(double used, ProviderID provider = ProviderID::claude, double resetsIn = 4800) {
    const Date now = world.env.now();
    ProviderLimits limits;
    // Fetched now, so these numbers always count as current.
    limits.windows = {LimitWindow("session", "Session", used, 18'000.0, now + resetsIn, LimitSource::live())};
    limits.fetchedAt = now;
    world.model->limitsDidUpdate(provider, limits);
  }

  std::vector<std::string> summaries() const {
    std::vector<std::string> texts;
    for (const auto& shown : notifier.shown) texts.push_back(shown.summary);
    return texts;
  }

  testing::EngineWorldOn<testing::FakeEnv> world;
  testing::FakeDesktopNotifier notifier;
  std::unique_ptr<LimitAlerts> alerts;
};

// Even after a low, a reached, a threshold change and the service leaving and coming back, the
// service is never asked and neither key is written.
TEST_F(LimitAlertsOnTheModel, OffByDefaultItNeitherAsksTheServiceNorWritesAnything) {
  makeAlerts();
  EXPECT_FALSE(alerts->isEnabled());
  report(0.88);
  report(1.0);
  world.preferences.setWarningThreshold(0.5);
  notifier.setAvailability(Availability::missing);
  notifier.setAvailability(Availability::present);
  EXPECT_TRUE(notifier.shown.empty());
  EXPECT_EQ(notifier.checks, 0);
  EXPECT_FALSE(world.defaults.object(LimitAlerts::enabledKey));
  EXPECT_FALSE(world.defaults.object(SentLimitAlerts::key));
}

TEST_F(LimitAlertsOnTheModel, OnItTellsOncePerLevelAndARestartRepeatsNothing) {
  makeAlerts();
  int heard = 0;
  auto subscription = alerts->observe([&] { ++heard; });
  report(0.5);
  // Turning the alerts on tells the observer once, asks the service once and stores true, while
  // 0.5 used still leaves 50%, so nothing is shown.
  alerts->setEnabled(true);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(notifier.checks, 1);
  EXPECT_EQ(world.defaults.object(LimitAlerts::enabledKey), DefaultsValue(true));
  EXPECT_TRUE(notifier.shown.empty());

  report(0.88);
  // 0.9 used is lower still but falls in the same period as the low already told, so it is silent.
  report(0.9);
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0], (DesktopNotification{.tag = "claude/session",
                                                    .summary = "Claude: 12% of the 5-hour limit left",
                                                    .body = "Resets at 14:30 (in 1 h 20 min)",
                                                    .urgency = DesktopNotification::Urgency::normal}));
  report(1.0);
  ASSERT_EQ(notifier.shown.size(), 2u);
  EXPECT_EQ(notifier.shown[1].summary, "Claude: 5-hour limit reached");
  EXPECT_EQ(notifier.shown[1].urgency, DesktopNotification::Urgency::critical);
  // The reached notification shares the low one's tag.
  EXPECT_EQ(notifier.shown[1].tag, notifier.shown[0].tag);

  // Started again over the same settings, with the same period's limits.
  alerts.reset();
  makeAlerts();
  EXPECT_TRUE(alerts->isEnabled());
  // The new LimitAlerts reads the stored switch and asks the service a second time.
  EXPECT_EQ(notifier.checks, 2);
  // A reset time 100 s before the recorded one still names the same period here, so nothing new is
  // shown.
  report(1.0, ProviderID::claude, 4700);
  EXPECT_EQ(notifier.shown.size(), 2u);

  // The next period is told again.
  world.env.advance(4800);
  report(0.8, ProviderID::claude, 18'000);
  EXPECT_EQ(summaries().back(), "Claude: 20% of the 5-hour limit left");
  EXPECT_EQ(notifier.shown.size(), 3u);
}

TEST_F(LimitAlertsOnTheModel, TheThresholdTheProvidersAndTheSwitchAreFollowed) {
  makeAlerts();
  alerts->setEnabled(true);
  report(0.7);
  EXPECT_TRUE(notifier.shown.empty());
  // Raising the threshold to 0.4 tells the 30% left at once, with no new report.
  world.preferences.setWarningThreshold(0.4);
  EXPECT_EQ(summaries(), std::vector<std::string>{"Claude: 30% of the 5-hour limit left"});

  // Codex is not on this machine until its folder appears.
  report(0.9, ProviderID::codex);
  EXPECT_EQ(notifier.shown.size(), 1u);
  std::filesystem::create_directories(world.home / ".codex" / "sessions");
  // The Codex numbers already reported are told once Codex is found.
  world.model->updatePresent();
  EXPECT_EQ(summaries().back(), "Codex: 10% of the 5-hour limit left");

  // Turned off, nothing more is told; turned on again, what is due is.
  alerts->setEnabled(false);
  EXPECT_EQ(world.defaults.object(LimitAlerts::enabledKey), DefaultsValue(false));
  report(1.0);
  EXPECT_EQ(notifier.shown.size(), 2u);
  // Turning the alerts back on tells the reached that came in while they were off.
  alerts->setEnabled(true);
  EXPECT_EQ(summaries().back(), "Claude: 5-hour limit reached");
}

TEST_F(LimitAlertsOnTheModel, NothingIsDecidedWhileTheServiceIsMissingAndItIsOnceOneAppears) {
  notifier.setAvailability(Availability::missing);
  // The switch is stored before the alerts exist, so they start enabled.
  world.defaults.set(LimitAlerts::enabledKey, true);
  makeAlerts();
  report(0.9);
  EXPECT_TRUE(notifier.shown.empty());
  EXPECT_FALSE(world.defaults.object(SentLimitAlerts::key));

  notifier.setAvailability(Availability::present);
  // The service appearing is enough to decide and tell, and the ledger is written only then.
  EXPECT_EQ(summaries(), std::vector<std::string>{"Claude: 10% of the 5-hour limit left"});
  EXPECT_TRUE(world.defaults.object(SentLimitAlerts::key));
}

TEST_F(LimitAlertsOnTheModel, AnAlertIsRecordedOnceTheServiceTookItAndDecidedAgainWhenNoneDid) {
  using Delivery = DesktopNotifier::Delivery;
  struct Case {
    const char* what;
    Delivery delivery;
    // Whether the alert is recorded, and whether the same limits tell it again.
    bool recorded;
  };
  const Case cases[] = {
      {"shown: the service answered with its id", Delivery::shown, true},
      {"unanswered (NoReply, a timeout): taken as shown", Delivery::unanswered, true},
      {"no service took it (none there yet, or it refused it)", Delivery::notShown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty ledger, an empty shown list and a held answer, with fresh
    // alerts.
    world.defaults.remove(SentLimitAlerts::key);
    notifier.shown.clear();
    notifier.answer.reset();
    world.defaults.set(LimitAlerts::enabledKey, true);
    makeAlerts();
    report(0.9);
    ASSERT_EQ(notifier.shown.size(), 1u);
    // On its way: nothing recorded yet, and not told twice.
    EXPECT_TRUE(alerts->sent().empty());
    EXPECT_FALSE(world.defaults.object(SentLimitAlerts::key));
    // Evaluating again while the answer is held does not show the alert a second time.
    alerts->evaluate();
    EXPECT_EQ(notifier.shown.size(), 1u);

    notifier.answerHeld(c.delivery);
    EXPECT_EQ(!alerts->sent().empty(), c.recorded);
    EXPECT_EQ(world.defaults.object(SentLimitAlerts::key).has_value(), c.recorded);
    // From here the fake answers at once with shown.
    notifier.answer = Delivery::shown;
    alerts->evaluate();
    // An alert no service took is decided again and shown a second time.
    EXPECT_EQ(notifier.shown.size(), c.recorded ? 1u : 2u);
    alerts.reset();
  }
}

TEST_F(LimitAlertsOnTheModel, AnAlertNoServiceTookComesWhenOneAppearsIfItStillHolds) {
  using Delivery = DesktopNotifier::Delivery;
  world.defaults.set(LimitAlerts::enabledKey, true);
  // At login: the service's availability is not known yet, and the call
  // finds none.
  notifier.setAvailability(Availability::unknown);
  // The call is made though availability is unknown, and it is shown in the fake's list while
  // reported as not taken.
  notifier.answer = Delivery::notShown;
  makeAlerts();
  report(0.9);
  notifier.setAvailability(Availability::missing);
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_TRUE(alerts->sent().empty());

  // It appears: the alert still holds and comes.
  notifier.answer = Delivery::shown;
  // The low is still owed, so it comes when the service appears and is recorded then.
  notifier.setAvailability(Availability::present);
  ASSERT_EQ(notifier.shown.size(), 2u);
  EXPECT_EQ(notifier.shown[1].summary, "Claude: 10% of the 5-hour limit left");
  EXPECT_EQ(alerts->sent().size(), 1u);

  // Gone and back again, after the window reset: nothing is owed.
  notifier.answer = Delivery::notShown;
  report(1.0);
  notifier.setAvailability(Availability::missing);
  // The reached attempt counts as shown in the fake's list even though nothing took it.
  ASSERT_EQ(notifier.shown.size(), 3u);
  world.env.advance(4800);
  report(0.1, ProviderID::claude, 18'000);
  notifier.answer = Delivery::shown;
  notifier.setAvailability(Availability::present);
  // After the reset the window is at 0.1 used, so the reached no longer holds and nothing is
  // shown.
  EXPECT_EQ(notifier.shown.size(), 3u);
}

TEST_F(LimitAlertsOnTheModel, AnAnswerAfterTheAlertsWentDoesNothing) {
  notifier.answer.reset();
  world.defaults.set(LimitAlerts::enabledKey, true);
  makeAlerts();
  report(0.9);
  alerts.reset();
  // The answer arrives after the alerts are destroyed, and no ledger is written.
  notifier.answerHeld(DesktopNotifier::Delivery::shown);
  EXPECT_FALSE(world.defaults.object(SentLimitAlerts::key));
}

TEST_F(LimitAlertsOnTheModel, LimitsRestoredAtTheStartTellNothingUntilThisRunHasItsOwn) {
  world.defaults.set(LimitAlerts::enabledKey, true);
  makeAlerts();
  // What the last run kept a minute ago: run out, by a reading since replaced.
  const Date now = world.env.now();
  ProviderLimits stored;
  stored.windows = {LimitWindow("session", "Session", 1.0, 18'000.0, now + 4800, LimitSource::live())};
  // Sixty seconds old is within the freshness limit, so what keeps these silent is the restored
  // mark and not their age.
  stored.fetchedAt = now - 60;
  world.model->limitsRestored(ProviderID::claude, stored);
  EXPECT_TRUE(world.model->limitsAreRestored(ProviderID::claude));
  // A provider that answers with the ledger's limits (Codex's, while they
  // are fresh) leaves them restored.
  world.model->limitsDidUpdate(ProviderID::claude, stored);
  EXPECT_TRUE(world.model->limitsAreRestored(ProviderID::claude));
  world.preferences.setWarningThreshold(0.5);
  EXPECT_TRUE(notifier.shown.empty());

  // This run's own reading tells.
  report(0.9);
  EXPECT_FALSE(world.model->limitsAreRestored(ProviderID::claude));
  EXPECT_EQ(summaries(), std::vector<std::string>{"Claude: 10% of the 5-hour limit left"});
}

TEST(SentLimitAlerts, RecordsSurviveTheirStoredFormAndDamagedEntriesAreLeftOut) {
  const std::vector<SentLimitAlert> sent = {
      {ProviderID::claude, "session", LimitAlertLevel::low, Date{789'012'345.678}},
      {ProviderID::claude, "session", LimitAlertLevel::reached, Date{789'012'345.678}},
      {ProviderID::codex, "weekly/odd.id", LimitAlertLevel::low, std::nullopt},
  };
  const auto stored = SentLimitAlerts::encode(sent);
  // The key is "provider/level/window id" and the value is the reset time in seconds as decimal
  // text.
  EXPECT_EQ(stored.at("claude/low/session"), "789012345.678");
  // A window id that holds a slash stays whole after the second slash, and no reset time is stored
  // as "".
  EXPECT_EQ(stored.at("codex/low/weekly/odd.id"), "");
  auto back = SentLimitAlerts::decode(stored);
  for (const auto& record : sent) EXPECT_NE(std::find(back.begin(), back.end(), record), back.end());
  EXPECT_EQ(back.size(), sent.size());

  auto damaged = stored;
  // Names with a part missing, an empty id, an unknown provider or an unknown level are dropped.
  for (const char* name : {"claude/low", "claude/low/", "nobody/low/session", "claude/worse/session", "claude"})
    damaged[name] = "";
  // Values that are not a plain finite number ("soon", "inf", "12 ") are dropped too, so only the
  // three good records are left.
  damaged["grok/low/session"] = "soon";
  damaged["grok/reached/session"] = "inf";
  damaged["grok/low/weekly"] = "12 ";
  EXPECT_EQ(SentLimitAlerts::decode(damaged).size(), sent.size());

  InMemoryUserDefaults defaults;
  EXPECT_TRUE(SentLimitAlerts::read(defaults).empty());
  // A missing key or a value that is not a dictionary reads as no records.
  defaults.set(SentLimitAlerts::key, std::string("not a dictionary"));
  EXPECT_TRUE(SentLimitAlerts::read(defaults).empty());
  SentLimitAlerts::write(defaults, sent);
  EXPECT_EQ(SentLimitAlerts::read(defaults).size(), sent.size());
  // Writing an empty list removes the key rather than storing an empty dictionary.
  SentLimitAlerts::write(defaults, {});
  EXPECT_FALSE(defaults.object(SentLimitAlerts::key));
}

}  // namespace
}  // namespace tokvane
