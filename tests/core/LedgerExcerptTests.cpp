// This machine's rows and keys kept up to date from the ledger by reading
// only what changed: after any change, what the excerpt holds is what a
// read of everything gives.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Machines/LedgerExcerpt.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneCore/Summary/SummaryWindow.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

// This is seconds in a day; a Date plus a number moves it by that many seconds, as the noon offset
// of 12 * 3600 below shows.
constexpr double kDay = 86'400;
constexpr int kDays = 10;
// The excerpt window spans 10 days and keeps the 6 newest keys; refresh and
// expectHoldsWhatTheLedgerHolds both use these, so the two sides always ask for the same thing.
constexpr int kKeys = 6;
const FixedOffsetCalendar utc;
// A fixed now keeps every day key independent of the clock the test runs under.
const Date kNow = *ISO8601::parse("2026-12-13T15:00:00Z");

// The store is optional so that a step can reopen the ledger in place with emplace while the
// excerpt built from it lives on.
struct World {
  testing::TempDir dir;
  std::optional<UsageStore> store;
  Date now = kNow;

  World() { store.emplace(dir / "usage.sqlite"); }

  // An event `offset` days from today (noon), in `session`.
  void add(int offset, const std::string& key, const std::string& session = "s", int64_t output = 10,
           const std::string& model = "flat") {
    // For example, offset -2 gives noon two UTC days before kNow, which is 2026-12-11T12:00:00Z,
    // well inside its day.
    const Date when = *utc.startOfDay(kNow) + offset * kDay + 12 * 3600;
    store->ingest(
        {UsageEvent{ProviderID::claude, model, session, key, when, TokenCounts{100, 0, 0, 0, output, 0}, std::nullopt}},
        utc);
  }

  // SQL through a connection of its own, as another process writes.
  void foreignSQL(const std::string& sql) {
    sqlite3* db = nullptr;
    // An ASSERT inside this void helper returns from the helper only, and the calling step goes
    // on.
    ASSERT_EQ(sqlite3_open_v2((dir / "usage.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  // This returns whether the refresh changed what the excerpt holds.
  bool refresh(LedgerExcerpt& excerpt) { return excerpt.refresh(*store, kDays, now, utc, kKeys); }
};

// Rows in one order whichever way they were read.
LedgerRows ordered(LedgerRows rows) {
  const auto daily = [](const LedgerRows::Daily& row) { return std::tie(row.day, row.provider, row.model); };
  const auto sessions = [](const LedgerRows::Sessions& row) { return std::tie(row.day, row.provider); };
  // Sorting both sides by (day, provider, model) and (day, provider) lets a partial update and a
  // whole read compare equal whatever order each produced.
  std::sort(rows.daily.begin(), rows.daily.end(), [&](const auto& a, const auto& b) { return daily(a) < daily(b); });
  std::sort(rows.sessions.begin(), rows.sessions.end(),
            [&](const auto& a, const auto& b) { return sessions(a) < sessions(b); });
  return rows;
}

// What the excerpt must hold: everything read now.
void expectHoldsWhatTheLedgerHolds(World& world, LedgerExcerpt& excerpt) {
  const SummaryWindow window = SummaryWindow::lastDays(kDays, world.now, utc);
  EXPECT_EQ(ordered(excerpt.rows()), ordered(world.store->rows(window.firstKey, window.lastKey)));
  // newestKeys lists the newest first, so the two-key fingerprint below must come from the two
  // most recent keys only.
  const std::vector<std::string> keys = world.store->newestKeys(kKeys);
  std::vector<uint64_t> hashes;
  hashes.reserve(keys.size());
  for (const auto& key : keys) hashes.push_back(KeyFingerprint::hash(key));
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(excerpt.sortedHashes(), hashes);
  EXPECT_EQ(excerpt.fingerprint(kKeys), KeyFingerprint::of(keys));
  EXPECT_EQ(excerpt.fingerprint(2), KeyFingerprint::of({keys.begin(), keys.begin() + 2}));
}

struct Step {
  const char* name;
  std::function<void(World&)> change;
  // A step can read the ledger whole yet change nothing; reopening is one such step.
  bool changes;        // whether the excerpt's revision moves
  bool wholeExpected;  // whether the ledger must be read whole to follow it
};

TEST(LedgerExcerpt, AfterEveryKindOfChangeHoldsWhatAWholeReadGives) {
  // The steps run in order on one world, so each step starts from the ledger the previous steps
  // left.
  const Step steps[] = {
      {"nothing", [](World&) {}, false, false},
      {"an event of a new model today", [](World& w) { w.add(0, "n1", "s", 10, "double"); }, true, false},
      {"an event adding to a row of two days ago", [](World& w) { w.add(-2, "n2", "s2"); }, true, false},
      {"a reply seen again with a larger output", [](World& w) { w.add(-2, "n2", "s2", 50); }, true, false},
      {"a session moving to an earlier day", [](World& w) { w.add(-5, "n3", "s"); }, true, false},
      {"an event before the window", [](World& w) { w.add(-20, "n4", "old"); }, true, false},
      {"more new keys than are kept",
       [](World& w) {
         // Eight new keys exceed the 6 kept, so the excerpt must drop older keys rather than only
         // add new ones.
         for (int i = 0; i < 8; ++i) w.add(0, "burst" + std::to_string(i), "b");
       },
       true, false},
      {"another process's write", [](World& w) { w.foreignSQL("UPDATE daily SET uncached = 7 WHERE model = 'flat'"); },
       true, true},
      {"a new day", [](World& w) { w.now = w.now + kDay; }, true, true},
      {"a prune", [](World& w) { w.store->prune(*utc.startOfDay(kNow) - 3 * kDay, utc); }, true, true},
      {"the ledger opened again", [](World& w) { w.store.emplace(w.dir / "usage.sqlite"); }, false, true},
  };
  World world;
  // The seed covers 13 days, -12 to 0, so some rows fall before the window; C++ remainder keeps
  // the sign, so day -11 goes to session "s-2" and day -10 to "s-1", giving three sessions.
  for (int day = -12; day <= 0; ++day) world.add(day, "k" + std::to_string(day + 12), "s" + std::to_string(day % 3));
  LedgerExcerpt excerpt;
  // A first refresh of an empty excerpt must report a change.
  ASSERT_TRUE(world.refresh(excerpt));
  expectHoldsWhatTheLedgerHolds(world, excerpt);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // How much the store hands over for the change.
    const SummaryWindow window = SummaryWindow::lastDays(kDays, world.now, utc);
    // The mark is taken with 0 keys requested, because only the mark and the whole flag matter
    // here.
    const auto before = world.store->changesSince(std::nullopt, window.firstKey, window.lastKey, 0).mark;
    step.change(world);
    const SummaryWindow after = SummaryWindow::lastDays(kDays, world.now, utc);
    // When the window's first day moves (the new-day step), the old window's whole flag is not
    // compared.
    if (after.firstKey == window.firstKey) {
      EXPECT_EQ(world.store->changesSince(before, window.firstKey, window.lastKey, 0).whole, step.wholeExpected);
    }
    const uint64_t revision = excerpt.revision();
    EXPECT_EQ(world.refresh(excerpt), step.changes);
    // The revision must move exactly when refresh reports a change.
    EXPECT_EQ(excerpt.revision() != revision, step.changes);
    expectHoldsWhatTheLedgerHolds(world, excerpt);
    // A second refresh finds nothing new.
    EXPECT_FALSE(world.refresh(excerpt));
  }
}

TEST(LedgerExcerpt, ReadsOnlyTheDaysWrittenSinceItsMark) {
  World world;
  world.add(-4, "a");
  world.add(0, "b", "t");
  const SummaryWindow window = SummaryWindow::lastDays(kDays, world.now, utc);
  const UsageStore::Changes first = world.store->changesSince(std::nullopt, window.firstKey, window.lastKey, kKeys);
  // Without a mark, the first call is a whole read.
  EXPECT_TRUE(first.whole);
  EXPECT_EQ(first.daily.size(), 2u);
  // Key "b" was written after "a", so it comes first.
  EXPECT_EQ(first.keys, (std::vector<std::string>{"b", "a"}));

  world.add(-1, "c", "u");
  const UsageStore::Changes next = world.store->changesSince(first.mark, window.firstKey, window.lastKey, kKeys);
  EXPECT_FALSE(next.whole);
  EXPECT_FALSE(next.wholeSessions);
  // Only the day of key "c", one day ago, was written since the mark, so it is the only day
  // listed.
  EXPECT_EQ(next.days, (std::vector<std::string>{dayKey(kNow - kDay, utc)}));
  ASSERT_EQ(next.daily.size(), 1u);
  EXPECT_EQ(next.daily[0].day, dayKey(kNow - kDay, utc));
  ASSERT_EQ(next.sessions.size(), 1u);
  EXPECT_EQ(next.keys, (std::vector<std::string>{"c"}));

  // A known session seen on an earlier day: every day's count is read.
  world.add(-3, "d", "t");
  const UsageStore::Changes moved = world.store->changesSince(next.mark, window.firstKey, window.lastKey, kKeys);
  EXPECT_FALSE(moved.whole);
  EXPECT_TRUE(moved.wholeSessions);
  // The three sessions are "s" from key "a", "t", and "u".
  EXPECT_EQ(moved.sessions.size(), 3u);
}

TEST(KeyFingerprint, SmallestTakesDistinctHashesWhenSomeRepeat) {
  const struct {
    const char* name;
    std::vector<uint64_t> hashes;
    std::size_t size;
  } cases[] = {
      {"none", {}, 0},
      {"fewer than a fingerprint holds", {5, 3, 5, 1}, 3},
      {"the smallest repeated many times", std::vector<uint64_t>(500, 1), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyFingerprint::smallest(c.hashes).size(), c.size);
  }
  // 200 copies of each of the 130 smallest, then larger ones: the 128
  // smallest distinct, whatever the order.
  std::vector<uint64_t> many;
  // The values are 7, 14, … 2800; the 130 smallest appear 200 times each, and the rest once each.
  for (uint64_t value = 1; value <= 400; ++value) many.insert(many.end(), value <= 130 ? 200 : 1, value * 7);
  // Reversing puts the largest values first, so the result cannot depend on input order.
  std::reverse(many.begin(), many.end());
  const std::vector<uint64_t> fingerprint = KeyFingerprint::smallest(many);
  ASSERT_EQ(fingerprint.size(), KeyFingerprint::size);
  // With the 128 the comment above gives, the expected values are 7, 14, … 896, one copy each.
  for (std::size_t i = 0; i < fingerprint.size(); ++i) EXPECT_EQ(fingerprint[i], (i + 1) * 7);
}

}  // namespace
}  // namespace tokvane
