// The widgets' timelines: entries, reload dates, the preview and placeholder
// entries, and how a host walks a timeline.

#include <gtest/gtest.h>

#include "TokvaneWidgets/Timeline/Timelines.hpp"

namespace tokvane::widgets {
namespace {

// Every date in the cases below is an offset from this one fixed instant, so the expected entries
// and reload dates never depend on the wall clock.
const Date now = Date::fromUnix(1'800'000'000);

// Only the id, the used share and the reset time vary between cases; the id fills both of the
// first two arguments, and the 18'000 and the live source are the same for every window.
LimitWindow window(const std::string& id, double used, std::optional<Date> resetsAt) {
  return LimitWindow(id, id, used, 18'000, resetsAt, LimitSource::live());
}

// Always holds two providers, Claude first and Codex second, each with its own window list
// (Codex's is empty unless given), so a case can put a reset under one provider and check whether
// a widget kind sees it.
Snapshot snapshotAt(Date generatedAt, std::vector<LimitWindow> claude, std::vector<LimitWindow> codex = {}) {
  Snapshot snapshot;
  snapshot.generatedAt = generatedAt;
  snapshot.providers.push_back(
      {ProviderID::claude, std::nullopt, std::move(claude), std::nullopt, ProviderStatus::ok, 0, 1.0, false});
  snapshot.providers.push_back(
      {ProviderID::codex, std::nullopt, std::move(codex), std::nullopt, ProviderStatus::ok, 0, 2.0, false});
  snapshot.dailyCost30.assign(30, 0.1);
  return snapshot;
}

// One row of the table: the stored snapshot (nullopt when no file was read), the kind and chosen
// provider that decide which windows count, and the entry dates and reload date expected.
struct TimelineCase {
  const char* name;
  std::optional<Snapshot> stored;
  WidgetKind kind;
  ProviderID provider;
  std::vector<Date> entryDates;
  Date reloadAt;
};

class TimelineTable : public ::testing::TestWithParam<TimelineCase> {};

// Beyond the dates, each entry must carry the stored snapshot unchanged, never be the sample, and
// name the chosen provider only for the small kind; medium and large entries name Claude.
TEST_P(TimelineTable, EntriesAndReloadDate) {
  const auto& c = GetParam();
  const Timeline timeline = Timelines::timeline(c.stored, now, c.kind, c.provider);
  std::vector<Date> dates;
  for (const auto& entry : timeline.entries) {
    dates.push_back(entry.date);
    EXPECT_EQ(entry.snapshot, c.stored);
    EXPECT_FALSE(entry.isSample);
    EXPECT_EQ(entry.provider, c.kind == WidgetKind::small ? c.provider : ProviderID::claude);
  }
  EXPECT_EQ(dates, c.entryDates);
  EXPECT_EQ(timeline.reloadAt, c.reloadAt);
}

// The table pins down the rule: a second entry falls at generatedAt + 1801 only when that is after
// now, and the reload comes at now + 900 unless a reset strictly after now, among the windows the
// kind shows, is sooner. Ten minutes ago: now - 600 + 1801 = now + 1201, two entries; the reset at
// now + 7200 is later, so reload at now + 900. Forty minutes ago gives now - 599, already past:
// one entry. At now - 1801 the moment equals now: one entry too.
INSTANTIATE_TEST_SUITE_P(
    Widgets, TimelineTable,
    ::testing::Values(
        TimelineCase{"NoFile", std::nullopt, WidgetKind::large, ProviderID::claude, {now}, now + 900},
        TimelineCase{"NoFileSmall", std::nullopt, WidgetKind::small, ProviderID::grok, {now}, now + 900},
        TimelineCase{"WrittenTenMinutesAgo",
                     snapshotAt(now - 600, {window("session", 0.2, now + 7200)}),
                     WidgetKind::medium,
                     ProviderID::claude,
                     {now, now - 600 + 1801},
                     now + 900},
        TimelineCase{"WrittenFortyMinutesAgo",
                     snapshotAt(now - 2400, {window("session", 0.2, now + 7200)}),
                     WidgetKind::large,
                     ProviderID::claude,
                     {now},
                     now + 900},
        TimelineCase{"FortyMinutesAgoWithEarlierReset",
                     snapshotAt(now - 2400, {window("session", 0.2, now + 120)}),
                     WidgetKind::large,
                     ProviderID::claude,
                     {now},
                     now + 120},
        TimelineCase{"ResetInFiveMinutes",
                     snapshotAt(now - 60, {window("session", 0.2, now + 300)}),
                     WidgetKind::medium,
                     ProviderID::claude,
                     {now, now - 60 + 1801},
                     now + 300},
        TimelineCase{"PastResetIgnored",
                     snapshotAt(now - 60, {window("session", 0.2, now - 5)}),
                     WidgetKind::medium,
                     ProviderID::claude,
                     {now, now - 60 + 1801},
                     now + 900},
        TimelineCase{"ResetAtNowIgnored",
                     snapshotAt(now - 60, {window("session", 0.2, now)}),
                     WidgetKind::medium,
                     ProviderID::claude,
                     {now, now - 60 + 1801},
                     now + 900},
        TimelineCase{"MediumSeesEveryProvider",
                     snapshotAt(now - 60, {window("weekly", 0.2, now + 5000)}, {window("weekly", 0.1, now + 200)}),
                     WidgetKind::medium,
                     ProviderID::claude,
                     {now, now - 60 + 1801},
                     now + 200},
        TimelineCase{"SmallIgnoresOtherProviders",
                     snapshotAt(now - 60, {window("weekly", 0.2, now + 5000)}, {window("weekly", 0.1, now + 200)}),
                     WidgetKind::small,
                     ProviderID::claude,
                     {now, now - 60 + 1801},
                     now + 900},
        TimelineCase{"SmallSeesItsProvider",
                     snapshotAt(now - 60, {window("weekly", 0.2, now + 500)}, {window("weekly", 0.1, now + 200)}),
                     WidgetKind::small,
                     ProviderID::codex,
                     {now, now - 60 + 1801},
                     now + 200},
        TimelineCase{"SmallProviderMissing",
                     snapshotAt(now - 60, {window("weekly", 0.2, now + 500)}),
                     WidgetKind::small,
                     ProviderID::cursor,
                     {now, now - 60 + 1801},
                     now + 900},
        TimelineCase{"ExactlyAtStaleMoment",
                     snapshotAt(now - 1801, {}),
                     WidgetKind::large,
                     ProviderID::claude,
                     {now},
                     now + 900}),
    [](const auto& info) { return std::string(info.param.name); });

// The placeholder is dated at the sample's own generation time, not at any clock reading, and is
// the one entry here that comes flagged as a sample.
TEST(WidgetEntries, PlaceholderIsTheSampleAtItsOwnTime) {
  const SnapshotEntry entry = Timelines::placeholderEntry();
  EXPECT_EQ(entry.date, Snapshot::placeholder().generatedAt);
  EXPECT_EQ(entry.snapshot, Snapshot::placeholder());
  EXPECT_EQ(entry.provider, ProviderID::claude);
  EXPECT_TRUE(entry.isSample);
}

// With stored data the entry is real and dated at the given time; without, it falls back to the
// sample at the sample's own time but keeps the requested provider, Codex here, unlike the
// placeholder's fixed Claude.
TEST(WidgetEntries, PreviewShowsStoredDataElseTheSample) {
  const Snapshot stored = snapshotAt(now - 60, {});
  const SnapshotEntry real = Timelines::sampleEntry(stored, ProviderID::codex, now);
  EXPECT_EQ(real, (SnapshotEntry{now, stored, ProviderID::codex, false}));
  const SnapshotEntry sample = Timelines::sampleEntry(std::nullopt, ProviderID::codex, now);
  EXPECT_EQ(sample,
            (SnapshotEntry{Snapshot::placeholder().generatedAt, Snapshot::placeholder(), ProviderID::codex, true}));
}

// Without a stored snapshot the current entry is dated now, holds no snapshot and is not a sample,
// so a live widget gets the empty state rather than the sample's figures.
TEST(WidgetEntries, CurrentEntryWithoutFileIsEmptyNeverTheSample) {
  const SnapshotEntry entry = Timelines::currentEntry(std::nullopt, ProviderID::claude, now);
  EXPECT_EQ(entry, (SnapshotEntry{now, std::nullopt, ProviderID::claude, false}));
}

// entryAt takes the latest entry dated at or before the time, or the first when the time precedes
// them all; reloadDue turns true once the time reaches reloadAt; nextChange gives the next entry's
// date after the time, else reloadAt. So at +99.5 Claude still shows with the next change at +100,
// and at +5000 the reload is due while nextChange stays +900.
TEST(TimelineSchedule, ShowsTheLatestEntryNotAfterNow) {
  Timeline timeline;
  timeline.entries = {SnapshotEntry{now, std::nullopt, ProviderID::claude, false},
                      SnapshotEntry{now + 100, std::nullopt, ProviderID::codex, false}};
  timeline.reloadAt = now + 900;
  // The two entries carry different providers, so the provider on screen tells which entry was
  // picked; at, next are offsets from now.
  struct Case {
    double at;
    ProviderID shown;
    bool due;
    double next;
  };
  const Case cases[] = {
      {-50, ProviderID::claude, false, 0},  // the clock went back: the first entry
      {0, ProviderID::claude, false, 100},  {99.5, ProviderID::claude, false, 100},
      {100, ProviderID::codex, false, 900}, {899, ProviderID::codex, false, 900},
      {900, ProviderID::codex, true, 900},  {5000, ProviderID::codex, true, 900},  // after a suspend
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(TimelineSchedule::entryAt(timeline, now + c.at).provider, c.shown);
    EXPECT_EQ(TimelineSchedule::reloadDue(timeline, now + c.at), c.due);
    EXPECT_EQ(TimelineSchedule::nextChange(timeline, now + c.at), now + c.next);
  }
}

// Identifier, name and pixel size per kind come from one table, and the lookup back from an
// identifier is exact: a change of case or an empty string finds no kind.
TEST(WidgetKinds, IdentifiersNamesAndSizes) {
  EXPECT_EQ(info(WidgetKind::small).identifier, "app.tokvane.small");
  EXPECT_EQ(info(WidgetKind::medium).identifier, "app.tokvane.medium");
  EXPECT_EQ(info(WidgetKind::large).identifier, "app.tokvane.large");
  EXPECT_EQ(info(WidgetKind::small).displayName, "Provider limits");
  EXPECT_EQ(info(WidgetKind::medium).displayName, "All providers");
  EXPECT_EQ(info(WidgetKind::large).displayName, "Limits and cost");
  EXPECT_EQ(info(WidgetKind::large).description,
            "Every provider's limits, with what the last 30 days would cost at API prices.");
  EXPECT_EQ(std::pair(info(WidgetKind::small).width, info(WidgetKind::small).height), std::pair(170, 170));
  EXPECT_EQ(std::pair(info(WidgetKind::medium).width, info(WidgetKind::medium).height), std::pair(364, 170));
  EXPECT_EQ(std::pair(info(WidgetKind::large).width, info(WidgetKind::large).height), std::pair(364, 382));
  for (WidgetKind kind : allWidgetKinds) EXPECT_EQ(widgetKindFromIdentifier(info(kind).identifier), kind);
  EXPECT_EQ(widgetKindFromIdentifier("app.tokvane.Small"), std::nullopt);
  EXPECT_EQ(widgetKindFromIdentifier(""), std::nullopt);
}

}  // namespace
}  // namespace tokvane::widgets
