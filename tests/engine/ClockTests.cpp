// The engine under a wrong or moving clock: what a prune may delete when the
// clock is ahead, how a jump of the clock is told from time passing, and
// (below) how "today" follows the calendar without new usage.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Model/ClockTrust.hpp"
#include "TokvaneEngine/Model/DayWatch.hpp"
#include "tests/engine/support/AppModelHarness.hpp"
#include "tests/support/ZoneOverride.hpp"

namespace tokvane {
namespace {

using ::testing::ElementsAreArray;
using testing::eventAt;
using ::testing::HasSubstr;
using testing::ledgerSQL;
using testing::ModelHarness;
using testing::modelT0;
using testing::ZoneOverride;
using Verdict = ClockTrust::Verdict;

constexpr double hour = 3600;
constexpr double day = 86400;

// ---------------------------------------------------------------------------
// ClockTrust: when the clock is believed

TEST(ClockTrust, AJumpAheadIsBelievedOnlyOnceTheClockHasRunOnForADay) {
  const Date t = modelT0;
  struct Case {
    const char* name;
    ClockTrust::Record before;
    Verdict verdict;
    ClockTrust::Record after;
  };
  const Case cases[] = {
      {"nothing remembered", {}, Verdict::believed, {t, std::nullopt}},
      {"seen an hour ago", {t - hour, std::nullopt}, Verdict::believed, {t, std::nullopt}},
      {"seen exactly a day ago", {t - day, std::nullopt}, Verdict::believed, {t, std::nullopt}},
      {"seen a day and a second ago", {t - day - 1, std::nullopt}, Verdict::jumpedAhead, {t, t}},
      {"seen a year before", {t - 365 * day, std::nullopt}, Verdict::jumpedAhead, {t, t}},
      {"set back an hour", {t + hour, std::nullopt}, Verdict::believed, {t, std::nullopt}},
      {"set back a year", {t + 365 * day, std::nullopt}, Verdict::believed, {t, std::nullopt}},
      {"a jump seen an hour ago", {t - hour, t - hour}, Verdict::waiting, {t, t - hour}},
      {"a jump seen a day ago", {t - hour, t - day}, Verdict::believedAgain, {t, std::nullopt}},
      {"a jump undone: back before it was seen",
       {t + 365 * day, t + 365 * day},
       Verdict::believedAgain,
       {t, std::nullopt}},
      {"back a little while waiting", {t + hour, t - hour}, Verdict::waiting, {t, t - hour}},
      {"another jump while waiting", {t - 2 * day, t - 2 * day - hour}, Verdict::jumpedAhead, {t, t}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClockTrust::Reading reading = ClockTrust::read(c.before, t);
    EXPECT_EQ(reading.verdict, c.verdict);
    EXPECT_EQ(reading.record, c.after);
    EXPECT_EQ(reading.believed(), c.verdict == Verdict::believed || c.verdict == Verdict::believedAgain);
  }

  const ClockTrust::Record before{t - 365 * day, std::nullopt};
  const ClockTrust::Reading jumped = ClockTrust::read(before, t);
  EXPECT_DOUBLE_EQ(jumped.jump, 365 * day);
  EXPECT_EQ(ClockTrust::logLine(jumped, before),
            "Tokvane: the clock is 365.0 days ahead of when it was last seen (2025-01-01T00:00:00Z); the ledger is "
            "not pruned until the clock has run on from there for a day");
  EXPECT_EQ(ClockTrust::logLine(ClockTrust::read({t - hour, t - day}, t), {t - hour, t - day}),
            "Tokvane: the clock has run on for a day since it moved ahead, or went back; the ledger is pruned again");
  EXPECT_EQ(ClockTrust::logLine(ClockTrust::read({t - hour, std::nullopt}, t), {}), std::nullopt);
  EXPECT_EQ(ClockTrust::logLine(ClockTrust::read({t - hour, t - hour}, t), {}), std::nullopt);
}

// ---------------------------------------------------------------------------
// The prune under a wrong clock

// 96 days of usage, one event a day up to the clock's true time, modelT0;
// the model last pruned two days ago. At each step the clock reads modelT0
// plus the step and the model asks for a prune; what stays is counted in
// days of usage, and what the model said in log lines.
TEST(AppModelPrune, NoClockDeletesTheNinetyDaysUpToTheNewestUsage) {
  struct Case {
    const char* name;
    // What the model remembers of the clock, from an earlier launch.
    std::optional<double> seenAt;
    std::optional<double> jumpSeenAt;
    std::vector<double> steps;
    size_t daysLeft;
    std::vector<std::string> logs;
  };
  const std::string jumpLine = "Tokvane: the clock is ";
  const std::string believedLine = "Tokvane: the clock has run on for a day since it moved ahead";
  const std::string waitLine = "Tokvane: the ledger is not pruned yet: the clock moved ahead on ";
  const Case cases[] = {
      {"the clock right, seen an hour ago", -hour, std::nullopt, {0}, 91, {}},
      {"a year ahead at a start", -hour, std::nullopt, {365 * day}, 96, {jumpLine + "365.0 days ahead"}},
      {"seventy days ahead at a start", -hour, std::nullopt, {70 * day}, 96, {jumpLine + "70.0 days ahead"}},
      {"a year ahead, the last prune the last time seen",
       std::nullopt,
       std::nullopt,
       {365 * day},
       96,
       {jumpLine + "367.0 days ahead"}},
      {"back after two days off: a day's wait",
       std::nullopt,
       std::nullopt,
       {0, day},
       91,
       {jumpLine + "2.0 days ahead", believedLine}},
      {"a year ahead for a day: the days up to the newest usage stay",
       -hour,
       std::nullopt,
       {365 * day, 365 * day + 12 * hour, 366 * day},
       91,
       {jumpLine + "365.0 days ahead", believedLine}},
      {"a year ahead, then right again",
       -hour,
       std::nullopt,
       {365 * day, hour},
       91,
       {jumpLine + "365.0 days ahead", believedLine}},
      {"set back a month: it deletes less", -hour, std::nullopt, {-30 * day}, 96, {}},
      {"a jump an earlier launch saw, an hour ago", -hour, -2 * hour, {0, hour}, 96, {waitLine}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelHarness h;
    h.build();
    std::vector<UsageEvent> events;
    events.reserve(96);
    for (int k = 0; k < 96; ++k) events.push_back(eventAt("k" + std::to_string(k), modelT0 - k * day));
    ASSERT_EQ(h.store->ingest(events, *h.calendar), 96);
    h.defaults.set(AppModel::lastPruneAtKey, modelT0 - 2 * day);
    if (c.seenAt) h.defaults.set(AppModel::clockSeenAtKey, modelT0 + *c.seenAt);
    if (c.jumpSeenAt) h.defaults.set(AppModel::clockJumpSeenAtKey, modelT0 + *c.jumpSeenAt);

    for (const double step : c.steps) {
      h.fake.setNow(modelT0 + step);
      h.model->pruneIfDue();
      h.fake.drain();
    }
    EXPECT_EQ(ledgerSQL(h.ledger(), "SELECT count(*) FROM daily"),
              std::vector<std::string>{std::to_string(c.daysLeft)});
    // The newest day of usage is always kept, with the 90 days before it.
    EXPECT_EQ(ledgerSQL(h.ledger(), "SELECT max(day) FROM daily"),
              std::vector<std::string>{dayKey(modelT0, *h.calendar)});
    const std::vector<std::string> lines = h.fake.logLines();
    ASSERT_EQ(lines.size(), c.logs.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], HasSubstr(c.logs[i]));
    // What is remembered of the clock is the last time it was seen.
    EXPECT_EQ(h.defaults.dateValue(AppModel::clockSeenAtKey), modelT0 + c.steps.back());
  }
}

// ---------------------------------------------------------------------------
// "Today" follows the calendar

Date iso(const char* text) { return *ISO8601::parse(text); }

TEST(DayWatch, WaitsTillJustAfterTheNextLocalMidnightAndAnHourAtMost) {
  const ZoneOverride zone("America/Los_Angeles");
  const FixedOffsetCalendar utc;
  const FixedOffsetCalendar tokyo(9 * 3600);
  const LocalCalendar losAngeles;
  struct Case {
    const char* name;
    const Calendar& calendar;
    const char* now;
    double delay;
  };
  const Case cases[] = {
      {"ten seconds before midnight", utc, "2026-01-01T23:59:50Z", 11},
      {"half a second before midnight", utc, "2026-01-01T23:59:59.5Z", 1.5},
      {"half an hour before midnight", utc, "2026-01-01T23:30:00Z", 1801},
      {"an hour and a half before midnight: an hour", utc, "2026-01-01T22:30:00Z", 3600},
      {"at midnight: an hour", utc, "2026-01-02T00:00:00Z", 3600},
      {"Tokyo's midnight, in UTC's afternoon", tokyo, "2026-01-01T14:59:30Z", 31},
      {"the 23-hour day daylight saving begins on", losAngeles, "2025-03-09T23:59:00-07:00", 61},
      {"the 25-hour day daylight saving ends on", losAngeles, "2025-11-02T23:59:00-08:00", 61},
      {"the hour that comes twice", losAngeles, "2025-11-02T01:30:00-08:00", 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(DayWatch::delayToNextDay(iso(c.now), c.calendar), c.delay);
  }
}

// Over three quiet days the watch wakes once an hour at most and just after
// each midnight, never more often; a clock set or a zone changed wakes it
// at once, and it waits for the next day again from there, one timer at a
// time. A zone change reaches the calendar before anything else.
TEST(DayWatch, WakesAtMidnightHourlyAtMostAndWhenTheClockOrZoneChanges) {
  testing::FakeEnv env(iso("2026-01-01T10:20:00Z"));
  class CountingCalendar final : public Calendar {
   public:
    std::optional<DateComponents> components(Date date) const override { return utc.components(date); }
    std::optional<Date> startOfDay(Date date) const override { return utc.startOfDay(date); }
    std::optional<Date> addingDays(Date date, int days) const override { return utc.addingDays(date, days); }
    void reloadZone() const override { ++reloads; }
    FixedOffsetCalendar utc;
    mutable int reloads = 0;
  };
  auto calendar = std::make_shared<CountingCalendar>();
  std::vector<std::pair<Date, DayWatch::Reason>> wakes;
  auto watch = DayWatch::start(env, calendar, [&](DayWatch::Reason reason) { wakes.emplace_back(env.now(), reason); });
  EXPECT_EQ(env.pendingTimers(), 1u);

  env.advance(3 * day);
  std::vector<std::string> midnights;
  for (size_t i = 0; i < wakes.size(); ++i) {
    EXPECT_EQ(wakes[i].second, DayWatch::Reason::timer);
    const Date previous = i == 0 ? iso("2026-01-01T10:20:00Z") : wakes[i - 1].first;
    EXPECT_GE(wakes[i].first - previous, 60) << "a wake " << (wakes[i].first - previous) << " s after the last";
    EXPECT_LE(wakes[i].first - previous, DayWatch::longestWait);
    if (ISO8601::format(wakes[i].first).substr(11, 5) == "00:00") {
      midnights.push_back(ISO8601::format(wakes[i].first));
    }
  }
  // Just after each midnight (a second, so that a timer a little early still
  // finds the new day).
  EXPECT_THAT(midnights, ElementsAreArray({"2026-01-02T00:00:01Z", "2026-01-03T00:00:01Z", "2026-01-04T00:00:01Z"}));
  EXPECT_LE(wakes.size(), 3u * 24u + 1u);
  EXPECT_EQ(calendar->reloads, static_cast<int>(wakes.size())) << "each wake reads the zone again";

  // The clock set to 23:59:30: heard, and the next wake is at midnight.
  wakes.clear();
  env.setNow(iso("2026-01-10T23:59:30Z"));
  EXPECT_EQ(env.changeClock(ClockChange::set), 1);
  env.drain();
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_EQ(wakes[0].second, DayWatch::Reason::clockSet);
  EXPECT_THAT(env.pendingTimerDelays(), ElementsAreArray({31.0}));
  const int reloadsBefore = calendar->reloads;
  EXPECT_EQ(env.changeClock(ClockChange::zone), 1);
  EXPECT_EQ(calendar->reloads, reloadsBefore + 1) << "on the watch's thread, before the main thread hears of it";
  env.drain();
  ASSERT_EQ(wakes.size(), 2u);
  EXPECT_EQ(wakes[1].second, DayWatch::Reason::zoneChanged);
  EXPECT_EQ(env.pendingTimers(), 1u);

  // Gone, it hears nothing more and no timer of its runs.
  watch.reset();
  EXPECT_EQ(env.changeClock(ClockChange::set), 0);
  env.advance(day);
  EXPECT_EQ(wakes.size(), 2u);
}

// With no new usage, what shows "today" moves on at midnight, when the
// clock is set and when the zone changes; an hour's wake within the same
// day publishes nothing. The snapshot is written anew each time.
TEST(AppModelDay, TodayIsPublishedAtMidnightAndAfterTheClockOrTheZoneChanged) {
  ModelHarness h;
  h.build();
  h.model->start();
  h.settle();
  const auto published = [&] { return h.widgets.reloads; };
  const auto snapshotAt = [&] {
    const auto snapshot = SnapshotStore(h.container).read();
    return snapshot ? snapshot->generatedAt : Date{};
  };
  const Calendar& calendar = *h.calendar;
  const Date midnight = *calendar.startOfDay(*calendar.startOfDay(modelT0) + 36 * hour);
  struct Step {
    const char* name;
    std::function<void()> act;
    bool publishes;
  };
  const Step steps[] = {
      {"an hour goes by", [&] { h.fake.setNow(std::min(modelT0 + hour, midnight - 120)); }, false},
      {"till a minute before midnight", [&] { h.fake.advance(midnight - 60 - h.fake.now()); }, false},
      {"past midnight", [&] { h.fake.advance(62); }, true},
      {"another hour", [&] { h.fake.advance(hour); }, false},
      {"the clock set a year on",
       [&] {
         h.fake.setNow(h.fake.now() + 365 * day);
         h.fake.changeClock(ClockChange::set);
       },
       true},
      {"the zone changed", [&] { h.fake.changeClock(ClockChange::zone); }, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const int before = published();
    step.act();
    h.settle();
    EXPECT_EQ(published() > before, step.publishes) << published() - before << " publishes";
    if (step.publishes) {
      // Published as soon as it was due: just after midnight, or at once.
      ASSERT_TRUE(h.model->lastUpdated().has_value());
      EXPECT_LE(h.fake.now() - *h.model->lastUpdated(), 61);
      EXPECT_EQ(snapshotAt(), *h.model->lastUpdated());
    }
    EXPECT_EQ(h.model->summary().windowEnd, *calendar.startOfDay(h.fake.now())) << "today as the views show it";
  }
}

// A laptop that travels: once the zone's change is heard, the next log
// line read lands on the new zone's day, and the views show it as today.
TEST(AppModelDay, TheFirstLineReadAfterAZoneChangeLandsOnTheNewZonesDay) {
  const ZoneOverride zone("America/Los_Angeles");
  ModelHarness h;
  h.build();
  h.model->start();
  h.settle();
  // 2026-01-01 02:00 in Tokyo, still 2025-12-31 09:00 in Los Angeles.
  h.fake.setNow(iso("2025-12-31T17:00:00Z"));
  setenv("TZ", "Asia/Tokyo", 1);  // as /etc/localtime replaced: nothing reads it yet
  EXPECT_EQ(h.fake.changeClock(ClockChange::zone), 1);
  testing::writeFile(h.claudeLog(), testing::claudeLine("after", {.session = "s-after",
                                                                  .timestamp = "2025-12-31T17:00:00Z",
                                                                  .model = "claude-sonnet-4-5",
                                                                  .input = 1000,
                                                                  .output = 100}));
  h.model->indexChanged({h.claudeLog().string()});
  h.settle();
  EXPECT_THAT(ledgerSQL(h.ledger(), "SELECT day FROM daily"), ElementsAreArray({"2026-01-01"}));
  EXPECT_EQ(dayKey(h.model->summary().windowEnd, *h.calendar), "2026-01-01");
  EXPECT_EQ(h.model->summary().tokens.processed(), 1100);
}

}  // namespace
}  // namespace tokvane
