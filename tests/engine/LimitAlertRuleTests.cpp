// When a limit window runs low or out, and what is remembered of it: the
// level of one window, which numbers count as current, what happens over
// time (crossings, resets, restarts, a wobbling reset time) and several
// providers and windows at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TokvaneEngine/LimitAlerts/LimitAlertRule.hpp"
#include "TokvaneEngine/LimitAlerts/SentLimitAlerts.hpp"

namespace tokvane {
namespace {

using Level = LimitAlertLevel;

// Every time in these tests is an offset in seconds from this moment, so a reset time of t0 + 4800
// lies 1 h 20 min after it.
const Date t0 = Date::fromUnix(1767225600);  // 2026-01-01T00:00:00Z
// Window lengths in seconds; fiveHours is the default length and also the step between one reset
// time and the next in the scenarios.
constexpr double fiveHours = 18'000;
constexpr double week = 604'800;

// Builds one window that by default resets 4800 s after t0, is read live and lasts five hours; the
// label follows the id alone, "Session" for "session" and "Weekly" for any other id.
LimitWindow window(std::string id, double used, std::optional<Date> resetsAt = t0 + 4800,
                   LimitSource source = LimitSource::live(), double duration = fiveHours) {
  LimitWindow made;
  made.id = std::move(id);
  made.label = made.id == "session" ? "Session" : "Weekly";
  made.usedFraction = used;  // as a decoded window keeps it
  made.duration = duration;
  made.resetsAt = resetsAt;
  made.source = source;
  return made;
}

// Wraps windows in one provider's record, fetched at t0 with an ok status unless told otherwise;
// the freshness cases below vary only the fetch time and the status.
ProviderLimits limits(std::vector<LimitWindow> windows, Date fetchedAt = t0,
                      ProviderStatus status = ProviderStatus::ok) {
  ProviderLimits made;
  made.windows = std::move(windows);
  made.status = status;
  made.fetchedAt = fetchedAt;
  return made;
}

// The levels of the alerts, in order.
std::vector<Level> levels(const LimitAlertRule::Decision& decision) {
  std::vector<Level> result;
  for (const LimitAlert& alert : decision.alerts) result.push_back(alert.level);
  return result;
}

// Decides over a single Claude window with Claude as the only provider, no restored providers and
// nothing sent before; the threshold is a fraction left, so 0.25 means 25% left.
LimitAlertRule::Decision decideOne(const LimitWindow& one, double threshold = 0.25, Date now = t0) {
  return LimitAlertRule::decide({.limits = {{ProviderID::claude, limits({one})}},
                                 .providers = {ProviderID::claude},
                                 .lowThreshold = threshold,
                                 .sent = {},
                                 .now = now});
}

// The window's fraction left, 1 - used, is compared with the threshold at or below it: 0.75 used
// against 0.25 leaves exactly 0.25, which is low. Used at or above 1.0 gives reached alone, never
// low beside it, and a NaN threshold never gives low.
TEST(LimitAlertRule, TheLevelOfOneWindowIsCountedAsTheTintCountsIt) {
  struct Case {
    const char* what;
    double used;
    double threshold;
    std::vector<Level> expected;
  };
  // Each row expects the exact list of levels; an empty list means the window stays silent.
  const Case cases[] = {
      {"30% left above a 25% threshold", 0.70, 0.25, {}},
      {"exactly at the threshold counts as at or below it", 0.75, 0.25, {Level::low}},
      {"12% left", 0.88, 0.25, {Level::low}},
      {"1 - 0.9 falls just under 0.1 in doubles: low, as the tint says", 0.90, 0.10, {Level::low}},
      {"a sliver left shows 0% but has not run out", 0.999, 0.25, {Level::low}},
      {"nothing left", 1.0, 0.25, {Level::reached}},
      {"more than all used (a decoded window keeps it)", 1.3, 0.25, {Level::reached}},
      {"half left at a 50% threshold", 0.5, 0.5, {Level::low}},
      {"a threshold that is not a number tells of running out only", 0.9, std::nan(""), {}},
      {"...and still of running out", 1.0, std::nan(""), {Level::reached}},
  };
  // The row's text goes into the failure message, so a failing row names itself.
  for (const Case& c : cases) {
    EXPECT_EQ(levels(decideOne(window("session", c.used), c.threshold)), c.expected) << c.what;
  }
}

// Numbers count when their fetch time is within 600 s of now on either side, 601 s off does not
// count, and a local source's own read time is checked in place of the fetch time. Stale windows,
// any status but ok, a window whose reset time equals now, providers left out of the list and
// providers in the restored set all give nothing.
TEST(LimitAlertRule, OnlyCurrentNumbersOfPresentProvidersWithAnOkStatusCount) {
  struct Case {
    const char* what;
    ProviderLimits limits;
    // Only providers in this list are looked at; the limits map below always holds Claude alone,
    // so listing Codex leaves Claude unseen.
    std::vector<ProviderID> providers = {ProviderID::claude};
    bool alerts;
    // Providers whose limits came from the ledger at a start; by default none.
    std::set<ProviderID> restored = {};
  };
  const Case cases[] = {
      {"fetched now", limits({window("session", 0.9)}), {ProviderID::claude}, true},
      {"fetched 600 s ago", limits({window("session", 0.9)}, t0 - 600), {ProviderID::claude}, true},
      {"fetched 601 s ago (restored at a start)",
       limits({window("session", 0.9)}, t0 - 601),
       {ProviderID::claude},
       false},
      {"fetched 601 s ahead of the clock", limits({window("session", 0.9)}, t0 + 601), {ProviderID::claude}, false},
      {"read from a log 300 s ago",
       limits({window("session", 0.9, t0 + 4800, LimitSource::local(t0 - 300))}),
       {ProviderID::claude},
       true},
      {"read from a log 900 s ago, though handed over now",
       limits({window("session", 0.9, t0 + 4800, LimitSource::local(t0 - 900))}),
       {ProviderID::claude},
       false},
      {"a stale window of an ok record",
       limits({window("session", 0.9, t0 + 4800, LimitSource::stale(t0))}),
       {ProviderID::claude},
       false},
      {"kept windows of an unreachable provider",
       limits({window("session", 0.9, t0 + 4800, LimitSource::stale(t0 - 60))}, t0, ProviderStatus::unreachable),
       {ProviderID::claude},
       false},
      {"rate limited", limits({window("session", 0.9)}, t0, ProviderStatus::rateLimited), {ProviderID::claude}, false},
      {"sign-in needed",
       limits({window("session", 0.9)}, t0, ProviderStatus::signInNeeded),
       {ProviderID::claude},
       false},
      {"unavailable", limits({window("session", 0.9)}, t0, ProviderStatus::unavailable), {ProviderID::claude}, false},
      {"a window that has reset", limits({window("session", 1.0, t0)}), {ProviderID::claude}, false},
      {"a window without a reset time", limits({window("session", 0.9, std::nullopt)}), {ProviderID::claude}, true},
      {"a provider switched off or not found", limits({window("session", 0.9)}), {ProviderID::codex}, false},
      {"fetched now, but restored from the ledger at the start",
       limits({window("session", 0.9)}),
       {ProviderID::claude},
       false,
       {ProviderID::claude}},
      {"read from a log now, but restored from the ledger at the start",
       limits({window("session", 1.0, t0 + 4800, LimitSource::local(t0))}),
       {ProviderID::claude},
       false,
       {ProviderID::claude}},
      {"another provider's restored limits do not hold this one's back",
       limits({window("session", 0.9)}),
       {ProviderID::claude},
       true,
       {ProviderID::codex}},
  };
  for (const Case& c : cases) {
    // lowThreshold is left at its default here, and every case reports 0.9 used.
    const auto decision = LimitAlertRule::decide({.limits = {{ProviderID::claude, c.limits}},
                                                  .providers = c.providers,
                                                  .restored = c.restored,
                                                  .sent = {},
                                                  .now = t0});
    // Only whether some alert came out is checked, not which level.
    EXPECT_EQ(!decision.alerts.empty(), c.alerts) << c.what;
    // Nothing looked at, nothing remembered.
    if (!c.alerts) {
      EXPECT_TRUE(decision.sent.empty()) << c.what;
    }
  }
}

// One fetch of a scenario: when, what the window says, whether the program
// started again before it, and the alerts that must come of it.
struct Step {
  double at;  // seconds after t0
  // The used fraction of the scenario's single session window.
  double used;
  std::optional<double> resetsIn = 4800;  // seconds after t0; none: no reset time
  // The levels this step must give; empty means it must stay silent.
  std::vector<Level> expected;
  // The low threshold, as a fraction left, for this step alone.
  double threshold = 0.25;
  LimitSource source = LimitSource::live();
  ProviderStatus status = ProviderStatus::ok;
  // How many seconds before now the fetch is dated; 3000 pushes a fetch past the 600 s limit, so
  // those numbers count as restored rather than current.
  double fetchedAgo = 0;
};

// A named list of steps that run in order over one shared ledger.
struct Scenario {
  const char* what;
  std::vector<Step> steps;
};

// Runs the steps over one window, keeping what was sent the way the program
// keeps it (through the stored form), as a program that restarts at every
// step would.
void run(const Scenario& scenario) {
  // The ledger in its stored form; it starts empty, so the first step has nothing sent before it.
  std::map<std::string, std::string> stored;
  for (size_t i = 0; i < scenario.steps.size(); ++i) {
    const Step& step = scenario.steps[i];
    // now and resetsAt are both offsets from t0, so a resetsIn below at means the reset has
    // already passed, as in the step {300, 0.80, 299}.
    const Date now = t0 + step.at;
    std::optional<Date> resetsAt;
    if (step.resetsIn) resetsAt = t0 + *step.resetsIn;
    // sent is decoded afresh from the stored strings at each step, so a record that does not
    // survive encode and decode is lost between steps, just as across a restart.
    const auto decision = LimitAlertRule::decide({
        .limits = {{ProviderID::claude,
                    limits({window("session", step.used, resetsAt, step.source)}, now - step.fetchedAgo, step.status)}},
        .providers = {ProviderID::claude},
        .lowThreshold = step.threshold,
        .sent = SentLimitAlerts::decode(stored),
        .now = now,
    });
    // The message names the scenario and the step counted from 1.
    EXPECT_EQ(levels(decision), step.expected) << scenario.what << ", step " << i + 1;
    // One record per window and level, or the kept list would grow.
    stored = SentLimitAlerts::encode(decision.sent);
    // Equal sizes show that no two records shared one key in the stored form.
    EXPECT_EQ(stored.size(), decision.sent.size()) << scenario.what << ", step " << i + 1;
  }
}

// Records carry over from step to step through the ledger: in "a crossing, then lower still" only
// the step at 300 s tells, and the lows at 0.85 and 0.95 used are silent because the low record
// for the period resetting at 4800 s is already kept.
TEST(LimitAlertRule, EachLevelIsToldOncePerResetPeriod) {
  // A step is {at, used, resetsIn, expected, threshold, source, status, fetchedAgo}, with later
  // fields left at their defaults; {300, 0.80, 4800, {Level::low}} means 300 s after t0, 80% used,
  // reset 4800 s after t0, and one low alert expected.
  const Scenario scenarios[] = {
      {"a crossing, then lower still",
       {{0, 0.50}, {300, 0.80, 4800, {Level::low}}, {600, 0.85}, {900, 0.95}, {1200, 0.95}}},
      {"low, then out, then out again",
       {{0, 0.80, 4800, {Level::low}}, {300, 1.0, 4800, {Level::reached}}, {600, 1.0}}},
      {"straight to out tells of running out alone, and low is not told after it",
       {{0, 0.50}, {300, 1.0, 4800, {Level::reached}}, {600, 0.99}, {900, 0.99}}},
      {"a reset makes the window eligible again",
       {{0, 0.80, 4800, {Level::low}},
        {4801, 0.05, 4800 + fiveHours},
        {6000, 0.80, 4800 + fiveHours, {Level::low}},
        {7000, 1.0, 4800 + fiveHours, {Level::reached}}}},
      {"an early reset, seen as a window whose reset time has passed, is told again",
       {{0, 0.80, 4800, {Level::low}},
        {300, 0.80, 299},
        {600, 0.10, 600 + fiveHours},
        {900, 0.80, 600 + fiveHours, {Level::low}}}},
      {"an early reset seen only as a new reset time with less used is told again",
       {{0, 1.0, 4800, {Level::reached}},
        {300, 0.10, 300 + fiveHours},
        {600, 0.80, 300 + fiveHours, {Level::low}},
        {900, 1.0, 300 + fiveHours, {Level::reached}}}},
      {"a window still named by its passed reset time for a moment is the same period",
       {{0, 0.80, 4800, {Level::low}},
        {4801, 0.80, 4800},
        {4802, 0.85, 4803},
        {4900, 0.80, 4800 + fiveHours, {Level::low}}}},
      {"a new period that starts low is told again",
       {{0, 0.80, 4800, {Level::low}}, {4801, 0.80, 4800 + fiveHours, {Level::low}}}},
      {"a reset time that wobbles by seconds names the same period, even once the first has passed",
       {{0, 0.80, 4800, {Level::low}}, {300, 0.85, 4802}, {4801, 0.90, 4803}, {4802, 1.0, 4803, {Level::reached}}}},
      {"a reset time that moves within the period while it lasts",
       {{0, 0.80, 4800, {Level::low}}, {300, 0.85, 9000}, {3000, 0.90, 2000 + fiveHours}}},
      {"without a reset time: told once, until the window is seen above the threshold again",
       {{0, 0.80, std::nullopt, {Level::low}},
        {300, 0.90, std::nullopt},
        {600, 0.10, std::nullopt},
        {900, 0.80, std::nullopt, {Level::low}}}},
      {"a raised threshold takes in a window that was above the old one",
       {{0, 0.70}, {300, 0.70, 4800, {Level::low}, 0.40}, {600, 0.75, 4800, {}, 0.25}}},
      {"nothing from stale numbers; the same numbers told once they are current",
       {{0, 0.80, 4800, {}, 0.25, LimitSource::stale(t0 - 600), ProviderStatus::unreachable},
        {300, 0.80, 4800, {Level::low}}}},
      {"limits restored at a start are not news, and what was told before is not told again",
       {{0, 0.80, 4800, {Level::low}},
        {3000, 0.80, 4800, {}, 0.25, LimitSource::live(), ProviderStatus::ok, 3000},
        {3010, 0.85, 4800}}},
      {"a period that ended while the provider was unreachable",
       {{0, 0.80, 4800, {Level::low}},
        {4000, 0.80, 4800, {}, 0.25, LimitSource::stale(t0), ProviderStatus::unreachable},
        {9000, 0.85, 4800 + fiveHours, {Level::low}}}},
  };
  // Each scenario gets a fresh ledger, because run keeps stored as a local.
  for (const Scenario& scenario : scenarios) run(scenario);
}

// Alerts follow the order of the providers list (Codex, Grok, Claude) and then the window order
// within each provider. Codex's session at 0.76 used has 24% left and gives low, and its weekly
// window at 0.9 gives low. Claude's session at 0.80 gives low, its weekly window at 0.50 gives
// nothing, and weekly.opus at 1.0 gives reached.
TEST(LimitAlertRule, SeveralProvidersAndWindowsAtOnceInTheUsersOrder) {
  const Date now = t0;
  ProviderLimits claude =
      limits({window("session", 0.80), window("weekly", 0.50, t0 + 86400, LimitSource::live(), week),
              window("weekly.opus", 1.0, t0 + 86400, LimitSource::live(), week)});
  ProviderLimits codex =
      limits({window("session", 0.76), window("weekly", 0.9, t0 + 3 * 86400, LimitSource::live(), week)});
  // Grok is listed but unavailable and has no windows, so it adds neither alerts nor records.
  ProviderLimits grok = limits({}, now, ProviderStatus::unavailable);
  const auto decision = LimitAlertRule::decide({
      .limits = {{ProviderID::claude, claude}, {ProviderID::codex, codex}, {ProviderID::grok, grok}},
      .providers = {ProviderID::codex, ProviderID::grok, ProviderID::claude},
      .lowThreshold = 0.25,
      .sent = {},
      .now = now,
  });
  std::vector<std::string> told;
  // Each alert is written as "provider window level" from the raw values of its provider and its
  // level.
  for (const LimitAlert& alert : decision.alerts)
    told.push_back(std::string(rawValue(alert.provider)) + " " + alert.window.id + " " +
                   std::string(rawValue(alert.level)));
  EXPECT_EQ(told, (std::vector<std::string>{"codex session low", "codex weekly low", "claude session low",
                                            "claude weekly.opus reached"}));
  // Running out counts for the low level too.
  EXPECT_EQ(decision.sent.size(), 5u);

  // The same limits again, from the records kept: nothing more.
  const auto again = LimitAlertRule::decide({
      .limits = {{ProviderID::claude, claude}, {ProviderID::codex, codex}},
      .providers = {ProviderID::claude, ProviderID::codex},
      .lowThreshold = 0.25,
      .sent = decision.sent,
      .now = now + 60,
  });
  // Sixty seconds later, in the same periods and with Grok dropped, nothing is told again.
  EXPECT_TRUE(again.alerts.empty());
  // The records come back unchanged: none is added and none is dropped.
  EXPECT_EQ(again.sent, decision.sent);
}

// Of two windows that share the id "session", only the one with 80% used decides, so one low alert
// comes and no reached; Claude listed twice still gives a single alert.
TEST(LimitAlertRule, AWindowNamedTwiceIsOneWindow) {
  const auto decision = LimitAlertRule::decide({
      .limits = {{ProviderID::claude, limits({window("session", 0.80), window("session", 1.0)})}},
      .providers = {ProviderID::claude, ProviderID::claude},
      .sent = {},
      .now = t0,
  });
  EXPECT_EQ(levels(decision), std::vector<Level>{Level::low});
}

TEST(LimitAlertRule, RecordsOfWindowsNotLookedAtStayUntilTheirPeriodIsSurelyOver) {
  // Each record holds the provider, the window id, the level and the reset time of the period it
  // was told in.
  const std::vector<SentLimitAlert> sent = {
      {ProviderID::codex, "session", Level::low, t0 + 1000},
      {ProviderID::codex, "weekly", Level::low, std::nullopt},
      {ProviderID::claude, "weekly.gone", Level::reached, t0 - 100},
  };
  struct Case {
    double at;
    size_t kept;
  };
  // Codex is not looked at (switched off); Claude's window is not reported now.
  for (const Case c : {Case{0, 3}, Case{1000 + LimitAlertRule::samePeriodWithin - 1, 2},
                       Case{1000 + LimitAlertRule::samePeriodWithin, 1}}) {
    const auto decision = LimitAlertRule::decide({
        .limits = {{ProviderID::claude, limits({window("session", 0.1)}, t0 + c.at)}},
        .providers = {ProviderID::claude},
        .sent = sent,
        .now = t0 + c.at,
    });
    EXPECT_EQ(decision.sent.size(), c.kept) << c.at;
    // The one without a reset time stays whatever the time.
    EXPECT_NE(std::find(decision.sent.begin(), decision.sent.end(), sent[1]), decision.sent.end()) << c.at;
  }
}

}  // namespace
}  // namespace tokvane
