// What the three widgets show for an entry: the chosen windows, the notes,
// the cost lines, the countdowns, the sparkline and the thin bar.

#include <gtest/gtest.h>

#include <QLocale>
#include <limits>
#include <optional>
#include <vector>
#include <string>

#include "TokvaneWidgets/Display/Countdown.hpp"
#include "TokvaneWidgets/Display/MiniBar.hpp"
#include "TokvaneWidgets/Display/Sparkline.hpp"
#include "TokvaneWidgets/Display/WidgetModel.hpp"
#include "TokvaneWidgets/Timeline/Timelines.hpp"

namespace tokvane::widgets {
namespace {

// A fixed instant rather than the clock, so every case is deterministic; entries are dated `now`
// and reset times are written as offsets from it, which makes `now + 60` a reset one minute away.
const Date now = Date::fromUnix(1'800'000'000);

// Only the id, used fraction, reset time and source vary between test windows; every window gets
// the same 18'000 argument, and its label is the id followed by " label", which the stale-source
// test checks as "session label".
LimitWindow window(const std::string& id, double used, std::optional<Date> resetsAt,
                   LimitSource source = LimitSource::live()) {
  return LimitWindow(id, id + " label", used, 18'000, resetsAt, source);
}

// The last argument is the provider's 30-day cost, which is what a single-provider cost line
// shows: 71.2 becomes "30 days $71.20". The status defaults to ok, so a provider with no windows
// and no status reads "No live limits".
Snapshot::Provider provider(ProviderID id, std::vector<LimitWindow> windows, ProviderStatus status = ProviderStatus::ok,
                            double cost = 0) {
  return {id, std::nullopt, std::move(windows), std::nullopt, status, 0, cost, false};
}

SnapshotEntry entryWith(std::vector<Snapshot::Provider> providers, ProviderID shown = ProviderID::claude,
                        bool sample = false) {
  Snapshot snapshot;
  snapshot.generatedAt = now - 60;
  snapshot.providers = std::move(providers);
  snapshot.costTodayUSD = 0.004;
  snapshot.cost30dUSD = 1234.5;
  snapshot.dailyCost30.assign(30, 1.0);
  return SnapshotEntry{now, snapshot, shown, sample};
}

std::vector<std::string> ids(const std::vector<WindowCell>& cells) {
  std::vector<std::string> result;
  result.reserve(cells.size());
  for (const auto& cell : cells) result.push_back(cell.id);
  return result;
}

// In the small widget, "session" always takes the first place and "weekly" the second, whatever
// the input order. A third window stays hidden even when it is the most used (opus at 0.9).
// Another id shows only when session or weekly leaves a place free.
TEST(SmallWidgetModel, SessionAndWeeklyFirstAtMostTwo) {
  struct Case {
    const char* name;
    std::vector<LimitWindow> windows;
    std::vector<std::string> shown;
  };
  // In each case, expected ids are listed in display order and not input order, so a model that
  // keeps the snapshot's order fails the first case.
  const Case cases[] = {
      {"weekly before session",
       {window("weekly", 0.1, now + 50), window("session", 0.2, now + 60)},
       {"session", "weekly"}},
      {"third never shown",
       {window("opus", 0.9, now + 10), window("weekly", 0.1, now + 50), window("session", 0.2, now + 60)},
       {"session", "weekly"}},
      {"only an other id", {window("monthly", 0.5, now + 10)}, {"monthly"}},
      {"other fills the second place",
       {window("monthly", 0.5, now + 10), window("session", 0.2, now + 60)},
       {"session", "monthly"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WidgetModel model = makeWidgetModel(WidgetKind::small, entryWith({provider(ProviderID::claude, c.windows)}));
    EXPECT_FALSE(model.empty);
    EXPECT_EQ(ids(model.windows), c.shown);
    EXPECT_TRUE(model.note.empty());
  }
}

// With no windows, the note depends only on the status. rateLimited reads the same as unreachable,
// and unavailable the same as ok, so the widget never names more states than the user can act on.
TEST(SmallWidgetModel, WithoutWindowsShowsTheNoteAndTheCost) {
  struct Case {
    ProviderStatus status;
    const char* note;
  };
  const Case cases[] = {
      {ProviderStatus::ok, "No live limits"},          {ProviderStatus::signInNeeded, "Sign in needed"},
      {ProviderStatus::unreachable, "Unreachable"},    {ProviderStatus::rateLimited, "Unreachable"},
      {ProviderStatus::accessDenied, "Access needed"}, {ProviderStatus::unavailable, "No live limits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const WidgetModel model = makeWidgetModel(
        WidgetKind::small, entryWith({provider(ProviderID::codex, {}, c.status, 71.2)}, ProviderID::codex));
    EXPECT_TRUE(model.windows.empty());
    EXPECT_EQ(model.note, c.note);
    // The cost line falls back to the chosen provider's own 30-day cost, not the snapshot total of
    // 1234.5.
    EXPECT_EQ(model.costLine, "30 days $71.20");
  }
}

TEST(SmallWidgetModel, EmptyWithoutSnapshotOrWithoutTheChosenProvider) {
  // A missing snapshot (nullopt) and a snapshot lacking the chosen provider both give an empty
  // model rather than partial text.
  EXPECT_TRUE(makeWidgetModel(WidgetKind::small, SnapshotEntry{now, std::nullopt, ProviderID::claude, false}).empty);
  // No fallback to another provider.
  EXPECT_TRUE(
      makeWidgetModel(WidgetKind::small,
                      entryWith({provider(ProviderID::claude, {window("session", 0.1, now + 9)})}, ProviderID::grok))
          .empty);
}

TEST(WidgetModels, StaleBadgeFromTheEntryDate) {
  // 1800 s is the boundary and it is exclusive: an age of exactly 1800 has no badge, while 1801
  // does. Age is the entry date minus generatedAt, and every widget kind must agree.
  for (double age : {1800.0, 1801.0}) {
    SCOPED_TRACE(age);
    SnapshotEntry entry = entryWith({provider(ProviderID::claude, {})});
    entry.snapshot->generatedAt = now - age;
    for (WidgetKind kind : allWidgetKinds) {
      const auto stale = makeWidgetModel(kind, entry).staleText;
      EXPECT_EQ(stale.has_value(), age > 1800);
      if (stale) {
        // rfind with start position 0 only matches at the beginning, so this checks that the badge
        // begins with "Updated ".
        EXPECT_EQ(stale->rfind("Updated ", 0), 0u);
      }
    }
  }
}

// List widgets keep the snapshot's provider order (grok, claude, codex) without sorting. For
// claude, the expected cells are the two windows with the largest used fraction, 0.7 then 0.5, and
// session at 0.2 drops out. A window with no reset time still gets a cell, just without a
// countdown.
TEST(ListWidgetModel, RowsInSnapshotOrderWithTightestWindows) {
  const WidgetModel model = makeWidgetModel(
      WidgetKind::medium,
      entryWith({provider(ProviderID::grok, {}, ProviderStatus::rateLimited, 71.2),
                 provider(ProviderID::claude, {window("session", 0.2, now + 100), window("weekly", 0.7, now + 900),
                                               window("weekly-opus", 0.5, now + 900)}),
                 provider(ProviderID::codex, {window("weekly", 0.3, std::nullopt)})}));
  ASSERT_EQ(model.rows.size(), 3u);
  EXPECT_EQ(model.rows[0].provider, ProviderID::grok);
  // The row text is the provider's display name, a middle dot (U+00B7) and the status note in
  // lower case; rateLimited again reads "unreachable".
  EXPECT_EQ(model.rows[0].noLimitsText, "Grok \u00B7 unreachable");
  EXPECT_TRUE(model.rows[0].cells.empty());
  EXPECT_FALSE(model.rows[1].noLimitsText.has_value());
  EXPECT_EQ(ids(model.rows[1].cells), (std::vector<std::string>{"weekly", "weekly-opus"}));
  EXPECT_EQ(ids(model.rows[2].cells), (std::vector<std::string>{"weekly"}));
  EXPECT_FALSE(model.rows[2].cells[0].countdown.has_value());  // no reset time, no countdown
  // The medium widget has no cost line; only small and large fill it.
  EXPECT_TRUE(model.costLine.empty());
}

// A provider without windows is one line, its name and its status's note.
TEST(ListWidgetModel, AProviderWithoutWindowsIsItsNameAndNote) {
  using enum ProviderStatus;
  const struct {
    ProviderID provider;
    ProviderStatus status;
    std::string text;
  } cases[] = {
      {ProviderID::grok, ok, "Grok \u00B7 no live limits"},
      {ProviderID::claude, signInNeeded, "Claude \u00B7 sign in needed"},
      {ProviderID::codex, unreachable, "Codex \u00B7 unreachable"},
      {ProviderID::codex, rateLimited, "Codex \u00B7 unreachable"},
      {ProviderID::claude, accessDenied, "Claude \u00B7 access needed"},
      {ProviderID::cursor, unavailable, "Cursor \u00B7 no live limits"},
  };
  // Medium and large must build the same row for a provider without windows; only the large widget
  // adds the cost line.
  for (const auto& c : cases) {
    for (WidgetKind kind : {WidgetKind::medium, WidgetKind::large}) {
      const WidgetModel model = makeWidgetModel(kind, entryWith({provider(c.provider, {}, c.status, 71.2)}));
      ASSERT_EQ(model.rows.size(), 1u);
      EXPECT_EQ(model.rows[0].noLimitsText, c.text);
      EXPECT_TRUE(model.rows[0].cells.empty());
    }
  }
}

// The large widget's cost line names the day the snapshot's "today" was:
// a snapshot kept from an earlier day does not pass its cost off as today's.
TEST(ListWidgetModel, TheCostLineNamesTheSnapshotsDay) {
  // A UTC calendar and an English locale are fixed so the day labels don't depend on the machine
  // running the tests.
  const FixedOffsetCalendar utc;
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const Date thursday = Date::fromUnix(1772723220);  // Thursday 2026-03-05 15:07 UTC
  const struct {
    const char* name;
    double age;  // seconds before now
    std::string day;
  } cases[] = {
      {"a minute old", 60, "Today"},
      {"made at midnight", 15 * 3600 + 7 * 60, "Today"},
      {"a minute before midnight", 15 * 3600 + 8 * 60, "Yesterday"},
      {"two days", 2 * 86400, "Tue"},
      {"six days", 6 * 86400, "Fri"},
      {"a week", 7 * 86400, "Feb 26"},
      {"from the future", -3600, "Today"},
  };
  // Each age is traced against thursday at 15:07 UTC. 15 h 7 min back lands exactly on midnight,
  // still "Today"; one more minute falls on the previous day, "Yesterday". Two to six days give
  // the abbreviated weekday, seven days switch to month and day, and a snapshot dated in the
  // future is treated as today.
  for (const auto& c : cases) {
    EXPECT_EQ(costDayLabel(thursday - c.age, thursday, utc, english), c.day) << c.name;
    SnapshotEntry entry = entryWith({provider(ProviderID::claude, {})});
    // The entry's date, not generatedAt, is the reference "now" for the label, so it is moved to
    // thursday along with the snapshot.
    entry.date = thursday;
    entry.snapshot->generatedAt = thursday - c.age;
    entry.snapshot->costTodayUSD = 8.37;
    EXPECT_EQ(makeWidgetModel(WidgetKind::large, entry, utc, english).costLine,
              c.day + " $8.37 \u00B7 30 days $1,234.50 (API estimate)")
        << c.name;
  }
  // The day is the calendar's: 23:30 UTC on Wednesday is Thursday in UTC+1.
  const Date wednesdayLate = Date::fromUnix(1772667000);  // 2026-03-04 23:30 UTC
  EXPECT_EQ(costDayLabel(wednesdayLate, thursday, utc, english), "Yesterday");
  // FixedOffsetCalendar takes its offset in seconds; 3600 moves 23:30 on the previous day past
  // midnight.
  EXPECT_EQ(costDayLabel(wednesdayLate, thursday, FixedOffsetCalendar(3600), english), "Today");
  // Weekday and date in the locale's words.
  const QLocale german(QLocale::German, QLocale::Germany);
  // In German, weekday abbreviations end with a dot and the day comes before the month.
  EXPECT_EQ(costDayLabel(thursday - 2 * 86400, thursday, utc, german), "Di.");
  EXPECT_EQ(costDayLabel(thursday - 7 * 86400, thursday, utc, german), "26. Feb.");
}

TEST(ListWidgetModel, EmptyWithoutSnapshotOrProviders) {
  for (WidgetKind kind : {WidgetKind::medium, WidgetKind::large}) {
    EXPECT_TRUE(makeWidgetModel(kind, SnapshotEntry{now, std::nullopt, ProviderID::claude, false}).empty);
    // An empty provider list counts as empty just like a missing snapshot, so no list widget shows
    // only a cost line.
    EXPECT_TRUE(makeWidgetModel(kind, entryWith({})).empty);
  }
}

TEST(ListWidgetModel, LargeAddsCostLineAndDailyCosts) {
  const WidgetModel model = makeWidgetModel(WidgetKind::large, entryWith({provider(ProviderID::claude, {})}));
  // Today's cost of 0.004 rounds below a cent, so it prints as "<$0.01" rather than "$0.00". The
  // 30-day figure carries the "(API estimate)" suffix and grouping commas.
  EXPECT_EQ(model.costLine, "Today <$0.01 \u00B7 30 days $1,234.50 (API estimate)");
  EXPECT_EQ(model.dailyCost.size(), 30u);
}

// While the user shows every machine, the snapshot carries their figures
// beside this machine's: each widget shows those, the large one says how
// many machines it sums; the live windows stay the account's.
TEST(WidgetModels, EveryMachineWhileTheSnapshotCarriesThem) {
  // This machine's provider cost is 10, and every-machine figures differ from it in each field, so
  // the expected text shows which source each widget read.
  SnapshotEntry entry = entryWith({provider(ProviderID::claude, {}, ProviderStatus::ok, 10)});
  Snapshot::AllMachines all;
  all.machines = 3;
  all.providers = {{ProviderID::claude, 9'000, 30.0, false}};
  all.costTodayUSD = 2;
  all.cost30dUSD = 3000;
  all.dailyCost30.assign(30, 100.0);
  const struct {
    const char* name;
    std::optional<Snapshot::AllMachines> all;
    std::string small;
    std::string large;
    double day;
  } cases[] = {
      {"every machine", all, "30 days $30.00", "Today $2.00 \u00B7 30 days $3,000.00 (API estimate) \u00B7 3 machines",
       100},
      {"this machine", std::nullopt, "30 days $10.00", "Today <$0.01 \u00B7 30 days $1,234.50 (API estimate)", 1},
  };
  // The same entry is reused, but each case assigns allMachines first, so case order does not
  // matter. With the every-machine figures present, the small widget takes claude's 30.0 from
  // them, and the large one takes their totals, their daily costs and the machine count. With
  // nullopt, it falls back to the snapshot's own figures.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    entry.snapshot->allMachines = c.all;
    EXPECT_EQ(makeWidgetModel(WidgetKind::small, entry).costLine, c.small);
    const WidgetModel large = makeWidgetModel(WidgetKind::large, entry);
    EXPECT_EQ(large.costLine, c.large);
    EXPECT_EQ(large.dailyCost, std::vector<double>(30, c.day));
  }
}

// Values no real snapshot holds, whether a damaged file brought them
// (bounded on reading) or code put them there (bounded by the display): no
// text shows a percent outside 0...100 or a negative or endless amount.
TEST(WidgetModels, ImpossibleValuesAreShownBounded) {
  // A used fraction above 1 leaves "0%" and one below 0 leaves "100%". NaN is read as nothing
  // used. Costs are capped at $1,000,000,000.00, negatives show $0.00, and a NaN cost shows an em
  // dash instead of a number.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double value;
    std::string percentLeft;  // of a window whose used fraction is `value`
    std::string costLine;     // of a provider whose 30-day cost is `value`
  };
  const Case cases[] = {
      {"1e308", 1e308, "0%", "30 days $1,000,000,000.00"},
      {"-5", -5, "100%", "30 days $0.00"},
      {"NaN", nan, "100%", "30 days \u2014"},
      {"infinity", inf, "0%", "30 days $1,000,000,000.00"},
      {"minus infinity", -inf, "100%", "30 days $0.00"},
      {"2^63", 9223372036854775808.0, "0%", "30 days $1,000,000,000.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LimitWindow used = window("session", 0, now + 60);
    used.usedFraction = c.value;
    Snapshot::Provider withWindow = provider(ProviderID::claude, {used});
    const WidgetModel small = makeWidgetModel(WidgetKind::small, entryWith({withWindow}));
    ASSERT_EQ(small.windows.size(), 1u);
    EXPECT_EQ(small.windows[0].percentLeftText, c.percentLeft);
    // Besides the text, the raw leftFraction that drives the bar must stay within 0...1 for each
    // value.
    EXPECT_GE(small.windows[0].leftFraction, 0);
    EXPECT_LE(small.windows[0].leftFraction, 1);

    const WidgetModel medium = makeWidgetModel(WidgetKind::medium, entryWith({withWindow}));
    ASSERT_EQ(medium.rows.size(), 1u);
    EXPECT_EQ(medium.rows[0].cells.at(0).percentLeftText, c.percentLeft);
    const WidgetModel noWindows =
        makeWidgetModel(WidgetKind::small,
                        entryWith({provider(ProviderID::codex, {}, ProviderStatus::ok, c.value)}, ProviderID::codex));
    EXPECT_EQ(noWindows.costLine, c.costLine);

    // Today's and the 30-day cost are both set to the same value, so the expected large line
    // reuses the amount after the "30 days " prefix in both places.
    SnapshotEntry large = entryWith({withWindow});
    large.snapshot->costTodayUSD = c.value;
    large.snapshot->cost30dUSD = c.value;
    const std::string amount = c.costLine.substr(std::string("30 days ").size());
    const std::string costLine =
        std::string("Today ").append(amount).append(" \u00B7 30 days ").append(amount).append(" (API estimate)");
    EXPECT_EQ(makeWidgetModel(WidgetKind::large, large).costLine, costLine);
  }
}

// The same values written into a snapshot file, as far as JSON can carry
// them (1e400 is beyond a double), are bounded on reading.
TEST(WidgetModels, ImpossibleValuesFromAFileAreShownBounded) {
  struct Case {
    const char* literal;
    std::string percentLeft;
    std::string costLine;
  };
  const Case cases[] = {
      {"1e308", "0%", "30 days $1,000,000,000.00"},
      {"-5", "100%", "30 days $0.00"},
      {"1e400", "0%", "30 days $1,000,000,000.00"},
      {"-1e400", "100%", "30 days $0.00"},
      {"9223372036854775808", "0%", "30 days $1,000,000,000.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    // The literal is spliced in three places: claude's session usedFraction, claude's tokens30d
    // and codex's cost30dUSD. The medium model reads the first, the small model for codex reads
    // the last, and the token count is checked directly.
    const std::string text = std::string(R"({"generatedAt":"2027-01-15T08:00:00Z","providers":[)") +
                             R"({"id":"claude","windows":[{"id":"session","label":"Session","usedFraction":)" +
                             c.literal + R"(,"source":{"live":{}}}],"status":{"ok":{}},"tokens30d":)" + c.literal +
                             R"(,"cost30dUSD":1,"approximate":false},)" +
                             R"({"id":"codex","windows":[],"status":{"ok":{}},"tokens30d":1,"cost30dUSD":)" +
                             c.literal + R"(,"approximate":false}],"costTodayUSD":0,"cost30dUSD":0,"dailyCost30":[]})";
    // decode must accept literals that overflow a double, such as 1e400, and clamp them like the
    // in-memory cases above; NaN and infinity have no JSON spelling, so they are absent here.
    const Snapshot snapshot = Snapshot::decode(text);
    const WidgetModel model =
        makeWidgetModel(WidgetKind::medium, SnapshotEntry{now, snapshot, ProviderID::claude, false});
    ASSERT_EQ(model.rows.size(), 2u);
    EXPECT_EQ(model.rows[0].cells.at(0).percentLeftText, c.percentLeft);
    EXPECT_EQ(makeWidgetModel(WidgetKind::small, SnapshotEntry{now, snapshot, ProviderID::codex, false}).costLine,
              c.costLine);
    // A token count of -5 from the file must come back non-negative after decoding.
    EXPECT_GE(snapshot.providers[0].tokens30d, 0);
  }
}

TEST(WindowCells, StaleSourceDimsOnlyTheBar) {
  // Live, local and stale sources share the same window, so only the source can explain a
  // difference. Only stale dims the bar, while the percent text (0.25 used leaves "75%") and the
  // label stay unchanged.
  const WindowCell live = WindowCell::make(window("session", 0.25, now + 60), now, true);
  const WindowCell local = WindowCell::make(window("session", 0.25, now + 60, LimitSource::local(now)), now, true);
  const WindowCell stale = WindowCell::make(window("session", 0.25, now + 60, LimitSource::stale(now)), now, true);
  EXPECT_FALSE(live.dimmed);
  EXPECT_FALSE(local.dimmed);
  EXPECT_TRUE(stale.dimmed);
  EXPECT_EQ(stale.percentLeftText, "75%");
  EXPECT_EQ(stale.label, "session label");
}

TEST(Countdowns, RunningOnlyWhenLiveAndUnderADay) {
  struct Case {
    double remaining;
    bool live;
    bool running;
    const char* fixed;
  };
  // A countdown runs only when the source is live and less than a day is left: 86'399 runs, 86'400
  // is fixed as "1d 0h". A non-live window with 30 minutes left is fixed as "30m", and zero or
  // negative time reads "now".
  const Case cases[] = {
      {1800, true, true, ""},   {1800, false, false, "30m"}, {86'400, true, false, "1d 0h"},
      {86'399, true, true, ""}, {0, true, false, "now"},     {-30, true, false, "now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remaining);
    const Countdown countdown = Countdown::make(now + c.remaining, now, c.live);
    EXPECT_EQ(countdown.running, c.running);
    if (!c.running) {
      EXPECT_EQ(countdown.fixedText, c.fixed);
      // Fixed text is computed once from the entry's date, so asking 500 s later must give the
      // same string.
      EXPECT_EQ(countdown.text(now + 500), c.fixed);  // fixed at the entry's date
    }
  }
  const Countdown running = Countdown::make(now + 1800, now, true);
  EXPECT_EQ(running.text(now), "30:00");
  EXPECT_EQ(running.text(now + 1), "29:59");
}

TEST(Countdowns, RunningTimerText) {
  // Negative time clamps to "0:00". A fraction of a second rounds up (0.2 gives "0:01"), so "0:00"
  // only appears once time has run out. Hours appear from 3600 on, and then minutes are padded to
  // two digits.
  const std::pair<double, const char*> cases[] = {
      {0, "0:00"},     {-5, "0:00"},      {0.2, "0:01"},     {59, "0:59"},         {60, "1:00"},
      {3599, "59:59"}, {3600, "1:00:00"}, {3661, "1:01:01"}, {86'399, "23:59:59"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(runningTimerText(seconds), text) << seconds;
}

TEST(Sparkline, Points) {
  struct Case {
    const char* name;
    std::vector<double> values;
    double w, h;
    std::vector<SparklinePoint> points;
  };
  // Points spread evenly over the width (three values over 100 give x 0, 50, 100). y keeps a
  // 1-unit inset: zero sits at h − 1 and the peak at 1, so 5 of 10 at height 50 lands at 25.
  // Negatives plot as zero. With a peak of 0.005 the expected y of 5 is halfway between 9 and 1,
  // as if the top of the scale were never below 0.01. Fewer than two values give no line.
  const Case cases[] = {
      {"0 5 10", {0, 5, 10}, 100, 50, {{0, 49}, {50, 25}, {100, 1}}},
      {"all zero", {0, 0, 0}, 100, 50, {{0, 49}, {50, 49}, {100, 49}}},
      {"single spike", {0, 0, 3, 0}, 90, 44, {{0, 43}, {30, 43}, {60, 1}, {90, 43}}},
      {"negative as zero", {-4, 2}, 10, 10, {{0, 9}, {10, 1}}},
      {"tiny peak", {0, 0.005}, 10, 10, {{0, 9}, {10, 5}}},
      {"one value", {3}, 100, 50, {}},
      {"none", {}, 100, 50, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto points = sparklinePoints(c.values, c.w, c.h);
    ASSERT_EQ(points.size(), c.points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_DOUBLE_EQ(points[i].x, c.points[i].x);
      EXPECT_DOUBLE_EQ(points[i].y, c.points[i].y);
    }
  }
}

TEST(MiniBar, FillAndMarker) {
  struct Case {
    double left;
    std::optional<double> timeLeft;
    double fill;
    std::optional<double> marker;
  };
  // Width is 100. The fill is the left fraction times the width, clamped to 0...100, and no
  // time-left value means no marker. The expected markers are timeLeft × 98.5, so 0.5 gives 49.25.
  // A marker this close to the start (0.004 × 98.5 ≈ 0.39) is expected at exactly 0. EXPECT_EQ on
  // the optional needs these exact values.
  const Case cases[] = {
      {1.3, std::nullopt, 100, std::nullopt},
      {-0.2, std::nullopt, 0, std::nullopt},
      {0.5, 0.0, 50, 0.0},
      {0.5, 1.0, 50, 98.5},
      {0.5, 0.5, 50, 49.25},
      {0.25, 0.004, 25, 0.0},
  };
  for (const auto& c : cases) {
    const auto geometry = MiniBarGeometry::make(c.left, c.timeLeft, 100);
    EXPECT_DOUBLE_EQ(geometry.fillWidth, c.fill);
    EXPECT_EQ(geometry.markerX, c.marker);
  }
}

TEST(WidgetModels, SampleEntriesNeverRunTimers) {
  const SnapshotEntry sample = Timelines::placeholderEntry();
  // The placeholder entry is a sample, and no widget kind may run a timer for it. Clearing only
  // isSample makes the small widget's countdown run, so the sample flag alone is what stops the
  // timer.
  for (WidgetKind kind : allWidgetKinds) EXPECT_FALSE(makeWidgetModel(kind, sample).hasRunningCountdown());
  SnapshotEntry real = sample;
  real.isSample = false;
  // The sample's session resets 780 s after its generation time.
  EXPECT_TRUE(makeWidgetModel(WidgetKind::small, real).hasRunningCountdown());
}

}  // namespace
}  // namespace tokvane::widgets
