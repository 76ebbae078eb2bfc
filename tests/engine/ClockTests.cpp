// The engine under a wrong or moving clock: what a prune may delete when the
// clock is ahead, how a jump of the clock is told from time passing, and
// (below) how "today" follows the calendar without new usage.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Model/ClockTrust.hpp"
#include "tests/engine/support/AppModelHarness.hpp"

namespace tokvane {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::ledgerSQL;
using testing::ModelHarness;
using testing::modelT0;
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

UsageEvent usageOn(Date at, int index) {
  UsageEvent e;
  e.provider = ProviderID::claude;
  e.model = "claude-sonnet-4-5";
  e.sessionID = "s" + std::to_string(index);
  e.dedupKey = "k" + std::to_string(index);
  e.timestamp = at;
  e.tokens.uncachedInput = 10;
  return e;
}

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
    for (int k = 0; k < 96; ++k) events.push_back(usageOn(modelT0 - k * day, k));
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

}  // namespace
}  // namespace tokvane
