/*
 * Checks how UsageStore counts usage events into daily totals, sessions and seen keys, sums
 * reported costs, clamps counters, stores file cursors and provider limits, and prunes old days.
 * Most tests use the UsageStoreIngest fixture, a store over a ledger file in a temporary
 * directory, and read the tables through the store's own connection. To make a chosen statement
 * fail, a second connection (RawDB) adds a trigger that raises ABORT, or holds the write lock with
 * BEGIN IMMEDIATE. The tests then check that the failed call changed nothing and that the store
 * still works afterwards.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "tests/core/UsageStoreTesting.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/UnprivilegedUser.hpp"

namespace tokvane {

namespace {

using namespace storetesting;

// Errors are equal only when both the code and the message match. what() puts the message in
// double quotes and escapes any quote, newline or backslash in it.
TEST(UsageStoreError, EqualityAndText) {
  const UsageStoreError error(14, "unable to open database file");
  EXPECT_EQ(error, UsageStoreError(14, "unable to open database file"));
  EXPECT_NE(error, UsageStoreError(13, "unable to open database file"));
  EXPECT_NE(error, UsageStoreError(14, "unable to open database"));
  EXPECT_STREQ(error.what(), "sqlite(code: 14, message: \"unable to open database file\")");
  EXPECT_STREQ(UsageStoreError(0, "open failed").what(), "sqlite(code: 0, message: \"open failed\")");
  EXPECT_STREQ(UsageStoreError(1, "near \"x\":\n\\").what(), "sqlite(code: 1, message: \"near \\\"x\\\":\\n\\\\\")");
}

// ---------------------------------------------------------------------------
// Ingest

TEST_F(UsageStoreIngest, EmptyListCountsNothing) {
  // ingest returns how many events it newly counted, so an empty batch returns 0 and writes no row
  // to any table.
  EXPECT_EQ(store->ingest({}, utc), 0);
  EXPECT_TRUE(everything().empty());
}

// Events are summed per provider, model and day. For claude/sonnet on 2025-03-01, events a and b
// give 1+10=11, 2+20=22, and so on. Event b at 23:59:59.9Z still falls on 03-01 under the UTC
// calendar, and c at exactly midnight starts 03-02. Event f has all-zero counts but still gets a
// seen row and adds to its daily row.
TEST_F(UsageStoreIngest, AddsNewEventsIntoDailyRowsAndSessions) {
  const std::vector<UsageEvent> events = {
      event("a", "2025-03-01T10:00:00Z", "sonnet", "s1", {1, 2, 3, 4, 5, 6}),
      event("b", "2025-03-01T23:59:59.9Z", "sonnet", "s2", {10, 20, 30, 40, 50, 60}),
      event("c", "2025-03-02T00:00:00Z", "sonnet", "s1", {100, 0, 0, 0, 1, 0}),
      event("d", "2025-03-01T11:00:00Z", "opus", "s1", {7, 0, 0, 0, 7, 0}),
      event("e", "2025-03-01T12:00:00Z", "sonnet", "s1", {1, 1, 1, 1, 1, 1}, std::nullopt, ProviderID::codex),
      event("f", "2025-03-01T12:30:00Z", "sonnet", "s1", {0, 0, 0, 0, 0, 0}),
  };
  // All six keys are new, so all six count, including the zero-token event.
  EXPECT_EQ(store->ingest(events, utc), 6);
  EXPECT_EQ(daily(), (Rows{{"claude", "sonnet", "2025-03-01", "11", "22", "33", "44", "55", "66", "NULL"},
                           {"claude", "sonnet", "2025-03-02", "100", "0", "0", "0", "1", "0", "NULL"},
                           {"claude", "opus", "2025-03-01", "7", "0", "0", "0", "7", "0", "NULL"},
                           {"codex", "sonnet", "2025-03-01", "1", "1", "1", "1", "1", "1", "NULL"}}));
  // Session rows are keyed by provider and session id, so codex's s1 is a row of its own beside
  // claude's s1.
  EXPECT_EQ(sessions(),
            (Rows{{"claude", "s1", "2025-03-01"}, {"claude", "s2", "2025-03-01"}, {"codex", "s1", "2025-03-01"}}));
  EXPECT_EQ(seen(), (Rows{{"a", "2025-03-01"},
                          {"b", "2025-03-01"},
                          {"c", "2025-03-02"},
                          {"d", "2025-03-01"},
                          {"e", "2025-03-01"},
                          {"f", "2025-03-01"}}));
}

// Reported costs are added left to right, and NULL counts as no cost. Each expected value is
// written in that same order, so the check can compare doubles exactly.
TEST_F(UsageStoreIngest, ReportedCostsAddNullAwareInEventOrder) {
  using Costs = std::vector<std::optional<double>>;
  struct Case {
    Costs costs;
    std::optional<double> expected;
  };
  // Doubles near 1e16 are 2 apart, so 1e16 + 1.0 rounds back to 1e16 and each later 1.0 is lost.
  // In the infinity case, inf + 1 is inf, adding -inf gives NaN, which is stored as NULL, and 2.0
  // + 0.25 then gives 2.25.
  const Case cases[] = {
      {{std::nullopt, std::nullopt}, std::nullopt},
      {{std::nullopt, 1.5}, 1.5},
      {{1.5, std::nullopt}, 1.5},
      {{1.5, 2.0}, 3.5},
      {{0.1, 0.2, 0.3}, (0.1 + 0.2) + 0.3},
      {{0.3, std::nullopt, 0.2, 0.1}, (0.3 + 0.2) + 0.1},
      // Adding the small costs first would give 1e16 + 2.
      {{1e16, 1.0, 1.0}, 1e16},
      {{std::nullopt, 1e16, std::nullopt, 1.0, 1.0}, 1e16},
      {{1e308, 1e308, -1e308, 5.0}, kInf},
      // Infinities of opposite signs give NULL, and the next cost starts over.
      {{kInf, 1.0, -kInf, 2.0, 0.25}, 2.25},
      {{-kInf, kInf}, std::nullopt},
      // A NaN binds as NULL: it adds nothing.
      {{kNaN, 1.0, kNaN, 2.0, 4.0}, 7.0},
      {{-0.0, -0.0, -0.0}, 0.0},
  };
  // Each run gets its own model name, so every run fills its own daily row even though all events
  // share one provider and one day.
  int batch = 0;
  for (const auto& c : cases) {
    // Batches of the events in order: all in one; the first alone and then
    // the rest (added to a stored cost); one event per batch.
    for (const size_t firstBatch : {c.costs.size(), size_t{1}, size_t{0}}) {
      // When firstBatch equals the case's size, the second ingest gets an empty batch, which must
      // return 0, and that equals rest.size().
      const std::string model = "grok-" + std::to_string(batch++);
      SCOPED_TRACE(model);
      std::vector<UsageEvent> events;
      for (size_t i = 0; i < c.costs.size(); ++i) {
        events.push_back(event(model + "#" + std::to_string(i), "2025-03-01T10:00:00Z", model, "s", {1, 0, 0, 0, 1, 0},
                               c.costs[i], ProviderID::grok));
      }
      if (firstBatch == 0) {
        for (const auto& e : events) EXPECT_EQ(store->ingest({e}, utc), 1);
      } else {
        const std::vector<UsageEvent> first(events.begin(), events.begin() + static_cast<long>(firstBatch));
        const std::vector<UsageEvent> rest(events.begin() + static_cast<long>(firstBatch), events.end());
        EXPECT_EQ(store->ingest(first, utc), static_cast<int>(first.size()));
        EXPECT_EQ(store->ingest(rest, utc), static_cast<int>(rest.size()));
      }
      // Every event adds 1 to both uncached and output, so both columns must equal the event
      // count. typeof shows whether a cost was stored at all.
      const Rows rows =
          query(db(), "SELECT uncached, output, typeof(reported_usd) FROM daily WHERE model = '" + model + "'");
      EXPECT_EQ(rows,
                (Rows{{std::to_string(c.costs.size()), std::to_string(c.costs.size()), c.expected ? "real" : "null"}}));
      if (c.expected) {
        // All 17 digits: the stored double exactly, not approximately.
        const Rows stored = query(db(), "SELECT reported_usd FROM daily WHERE model = '" + model + "'");
        ASSERT_EQ(stored.size(), 1u);
        // The text is parsed back into a double and compared exactly. The sign of zero is not
        // checked here, because -0.0 compares equal to 0.0.
        EXPECT_EQ(std::stod(stored[0][0]), *c.expected);
      }
    }
  }
}

// A session's day is the earliest day among its counted events. Here 03-03, 03-02 and 03-04 give
// 03-02; a later event leaves it alone and an earlier one (03-01) moves it.
TEST_F(UsageStoreIngest, SessionKeepsItsEarliestDay) {
  EXPECT_EQ(store->ingest({event("a", "2025-03-03T10:00:00Z", "m", "s1"), event("b", "2025-03-02T10:00:00Z", "m", "s1"),
                           event("c", "2025-03-04T10:00:00Z", "m", "s1")},
                          utc),
            3);
  EXPECT_EQ(sessions(), (Rows{{"claude", "s1", "2025-03-02"}}));
  EXPECT_EQ(store->ingest({event("d", "2025-03-06T10:00:00Z", "m", "s1")}, utc), 1);
  EXPECT_EQ(sessions(), (Rows{{"claude", "s1", "2025-03-02"}}));
  EXPECT_EQ(store->ingest({event("e", "2025-03-01T10:00:00Z", "m", "s1")}, utc), 1);
  EXPECT_EQ(sessions(), (Rows{{"claude", "s1", "2025-03-01"}}));
  // An event already seen moves nothing.
  EXPECT_EQ(store->ingest({event("a", "2025-02-01T10:00:00Z", "m", "s1")}, utc), 0);
  EXPECT_EQ(sessions(), (Rows{{"claude", "s1", "2025-03-01"}}));
}

// An empty session id still names a session. Claude's two events share one row even though their
// models differ, and its day is the earlier one, 03-02. Grok's empty id is a separate row.
TEST_F(UsageStoreIngest, EmptySessionIDsShareOneRowPerProvider) {
  EXPECT_EQ(store->ingest({event("a", "2025-03-03T10:00:00Z", "m", ""), event("b", "2025-03-02T10:00:00Z", "n", ""),
                           event("c", "2025-03-04T10:00:00Z", "m", "", {}, 0.5, ProviderID::grok)},
                          utc),
            3);
  EXPECT_EQ(sessions(), (Rows{{"claude", "", "2025-03-02"}, {"grok", "", "2025-03-04"}}));
}

// Token sums are clamped to the int64 range at every addition. In "saturated, then lowered",
// kMax-1 plus 5 is clamped to kMax, and minus 10 then gives kMax-10, not the exact total kMax-6.
// In "halves beyond the top", (kMax/2+1) twice is kMax+1, which is clamped.
TEST_F(UsageStoreIngest, CountersSaturateAtTheEndsOfTheRange) {
  struct Case {
    const char* name;
    std::vector<int64_t> stored;  // uncached counts ingested first, one batch each
    std::vector<int64_t> values;  // then these, in one batch or one per batch
    int64_t expected;
  };
  const Case cases[] = {
      {"sum beyond the top", {}, {kMax - 10, 100}, kMax},
      {"halves beyond the top", {}, {kMax / 2 + 1, kMax / 2 + 1, 5}, kMax},
      {"exactly the top", {}, {kMax - 1, 1}, kMax},
      {"stored row pushed over the top", {kMax - 1}, {7}, kMax},
      {"saturated, then lowered", {kMax - 1}, {5, -10}, kMax - 10},
      {"negative row, then more than the range", {-5}, {kMax, kMax}, kMax},
      {"below the bottom", {}, {kMin + 1, -2, -3}, kMin},
      {"mixed signs inside the range", {}, {10, -3, 4}, 11},
  };
  // n grows for each model and for each event key, so no key or model repeats across cases or
  // modes.
  int n = 0;
  for (const auto& c : cases) {
    for (const bool together : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (together ? " in one batch" : " one per batch"));
      const std::string model = "m" + std::to_string(n++);
      const auto make = [&](int64_t uncached) {
        return event(model + "-" + std::to_string(n++), "2025-03-01T10:00:00Z", model, "s", {uncached, 0, 0, 0, 1, 0});
      };
      // Each stored value goes in its own batch, so the daily row already holds it before the
      // values under test arrive.
      for (const int64_t value : c.stored) store->ingest({make(value)}, utc);
      std::vector<UsageEvent> events;
      for (const int64_t value : c.values) events.push_back(make(value));
      if (together) {
        store->ingest(events, utc);
      } else {
        for (const auto& e : events) store->ingest({e}, utc);
      }
      // typeof must stay integer, which shows the sum was clamped rather than turned into a real.
      // output counts the events, one each.
      EXPECT_EQ(query(db(), "SELECT uncached, typeof(uncached), output FROM daily WHERE model = '" + model + "'"),
                (Rows{{std::to_string(c.expected), "integer", std::to_string(c.stored.size() + c.values.size())}}));
    }
  }
  // Every counter saturates, not only the first.
  const TokenCounts big{kMax, kMax, kMax, kMax, kMax, kMax};
  // Three events of all-kMax counts in two batches must leave each of the six counters at kMax.
  store->ingest(
      {event("x1", "2025-03-01T10:00:00Z", "all", "s", big), event("x2", "2025-03-01T10:00:00Z", "all", "s", big)},
      utc);
  store->ingest({event("x3", "2025-03-01T10:00:00Z", "all", "s", big)}, utc);
  const std::string max = std::to_string(kMax);
  EXPECT_EQ(query(db(), "SELECT uncached, cache_read, w5m, w1h, output, reasoning FROM daily WHERE model = 'all'"),
            (Rows{{max, max, max, max, max, max}}));
}

// The trigger fires only for session 'boom', the second event of the batch. So the batch fails
// after event a has already been written, and the test expects that write to be undone too.
TEST_F(UsageStoreIngest, AFailingStatementRollsBackTheWholeBatch) {
  RawDB other(path);
  exec(other.get(),
       "CREATE TRIGGER refuse BEFORE INSERT ON sessions WHEN NEW.session_id = 'boom' "
       "BEGIN SELECT RAISE(ABORT, 'boom refused'); END");
  ASSERT_EQ(store->ingest({event("before", "2025-03-01T10:00:00Z")}, utc), 1);
  const Rows before = everything();

  const std::vector<UsageEvent> batch = {event("a", "2025-03-01T10:00:00Z", "m", "s1"),
                                         event("b", "2025-03-02T10:00:00Z", "m", "boom"),
                                         event("c", "2025-03-02T11:00:00Z", "m", "s1")};
  // A trigger's RAISE(ABORT) reaches the caller as SQLITE_CONSTRAINT, with the trigger's own
  // message.
  EXPECT_EQ(storeErrorOf([&] { store->ingest(batch, utc); }), UsageStoreError(SQLITE_CONSTRAINT, "boom refused"));
  EXPECT_EQ(everything(), before);

  // The store keeps working, and the same batch counts in full once it can.
  exec(other.get(), "DROP TRIGGER refuse");
  // All three keys count again after the failure, so the failed call recorded none of them as
  // seen.
  EXPECT_EQ(store->ingest(batch, utc), 3);
}

TEST_F(UsageStoreIngest, ALockedLedgerFailsAtBeginAndChangesNothing) {
  // The store is rebuilt with a short busy timeout, so waiting on the other connection's lock
  // fails quickly instead of hanging the test.
  store.emplace(path, UsageStore::Options{.busyTimeout = kShortBusyTimeout});
  RawDB other(path);
  exec(other.get(), "BEGIN IMMEDIATE");
  const auto batch = std::vector<UsageEvent>{event("a", "2025-03-01T10:00:00Z")};
  // ingest and prune both fail with SQLITE_BUSY while the other connection holds the write lock.
  EXPECT_EQ(storeErrorOf([&] { store->ingest(batch, utc); }), UsageStoreError(SQLITE_BUSY, "database is locked"));
  EXPECT_EQ(storeErrorOf([&] { store->prune(at("2025-03-02T00:00:00Z"), utc); }),
            UsageStoreError(SQLITE_BUSY, "database is locked"));
  exec(other.get(), "ROLLBACK");
  EXPECT_TRUE(everything().empty());
  EXPECT_EQ(store->ingest(batch, utc), 1);
}

// ---------------------------------------------------------------------------
// Several chunks in one call

TEST_F(UsageStoreIngest, ChunksWrittenTogetherLeaveExactlyWhatChunkByChunkWritingLeaves) {
  // Each case writes the same chunks to two new ledgers. oneByOne gets ingest plus save for each
  // chunk, and together gets one ingestChunks call. The per-chunk counts and every row, in rowid
  // order, must match.
  const std::vector<ChunkCase> cases = chunkCases();
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string n = std::to_string(round++);
    UsageStore oneByOne(dir / ("one-" + n + ".sqlite"));
    UsageStore together(dir / ("together-" + n + ".sqlite"));
    ASSERT_EQ(oneByOne.ingest(c.before, utc), static_cast<int>(c.before.size()));
    ASSERT_EQ(together.ingest(c.before, utc), static_cast<int>(c.before.size()));

    std::vector<int> expected;
    for (const auto& chunk : c.chunks) {
      // A chunk with no events is counted as 0 here without calling ingest. Its cursor is still
      // saved when present.
      expected.push_back(chunk.events.empty() ? 0 : oneByOne.ingest(chunk.events, utc));
      if (chunk.cursor) oneByOne.save(*chunk.cursor);
    }
    // ingestChunks returns one count per chunk, in the order the chunks were given.
    EXPECT_EQ(together.ingestChunks(writesOf(c.chunks), utc), expected);
    EXPECT_EQ(ledgerRows(UsageStoreInspector::db(together)), ledgerRows(UsageStoreInspector::db(oneByOne)));
    // Reported costs compared bit for bit, not through their text.
    const char* costs = "SELECT quote(reported_usd) FROM daily ORDER BY rowid";
    EXPECT_EQ(query(UsageStoreInspector::db(together), costs), query(UsageStoreInspector::db(oneByOne), costs));
  }
}

// Each trigger targets a different write: a seen key, a cursor or a daily row, in the second or
// third chunk. The whole call must then leave the ledger exactly as it was, first chunk included.
TEST_F(UsageStoreIngest, AFailingChunkRollsBackEveryChunkOfTheCall) {
  struct Case {
    const char* name;
    const char* trigger;
    UsageStoreError error;
  };
  const Case cases[] = {
      {"an event of the second chunk",
       "CREATE TRIGGER refuse BEFORE INSERT ON seen WHEN NEW.key = 'bad' BEGIN SELECT RAISE(ABORT, 'key refused'); END",
       UsageStoreError(SQLITE_CONSTRAINT, "key refused")},
      {"the second chunk's cursor",
       "CREATE TRIGGER refuse BEFORE INSERT ON cursors WHEN NEW.path = '/logs/b.jsonl' "
       "BEGIN SELECT RAISE(ABORT, 'cursor refused'); END",
       UsageStoreError(SQLITE_CONSTRAINT, "cursor refused")},
      {"the last chunk's daily row",
       "CREATE TRIGGER refuse BEFORE INSERT ON daily WHEN NEW.model = 'late' "
       "BEGIN SELECT RAISE(ABORT, 'row refused'); END",
       UsageStoreError(SQLITE_CONSTRAINT, "row refused")},
  };
  RawDB other(path);
  ASSERT_EQ(store->ingest({event("before", "2025-03-01T10:00:00Z")}, utc), 1);
  store->save(FileCursor{"/logs/a.jsonl", 1, 10, {}});
  // The snapshot includes /logs/a.jsonl at offset 10. The first chunk would move it to 20, so the
  // snapshot shows whether that write was undone.
  const Rows before = ledgerRows(db());
  const std::vector<TestChunk> chunks = {
      {{event("a1", "2025-03-01T10:00:00Z"), event("a2", "2025-03-01T11:00:00Z", "m", "s2", {}, 0.5)},
       FileCursor{"/logs/a.jsonl", 1, 20, {}}},
      {{event("bad", "2025-03-02T10:00:00Z")}, FileCursor{"/logs/b.jsonl", 2, 30, {}}},
      {{event("c1", "2025-03-03T10:00:00Z", "late")}, FileCursor{"/logs/c.jsonl", 3, 40, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec(other.get(), c.trigger);
    EXPECT_EQ(storeErrorOf([&] { store->ingestChunks(writesOf(chunks), utc); }), c.error);
    EXPECT_EQ(ledgerRows(db()), before);
    // The first chunk's cursor update was rolled back along with the failing chunk.
    EXPECT_EQ(store->cursor("/logs/a.jsonl")->offset, 10);
    exec(other.get(), "DROP TRIGGER refuse");
  }
  // Nothing was left half done: the same call now writes every chunk.
  EXPECT_EQ(store->ingestChunks(writesOf(chunks), utc), (std::vector<int>{2, 1, 1}));
  EXPECT_EQ(store->cursor("/logs/c.jsonl")->offset, 40);
}

// A calendar that runs a hook the first time it is asked about an instant
// whose UTC text begins with the hook's key, before answering as UTC does.
class WatchedCalendar final : public Calendar {
 public:
  // The hooks are keyed by a prefix of the ISO 8601 text of the instants the store asks about.
  // Both components and startOfDay check the hooks, but addingDays does not.
  explicit WatchedCalendar(std::map<std::string, std::function<void()>> hooks) : hooks_(std::move(hooks)) {}
  std::optional<DateComponents> components(Date date) const override {
    watch(date);
    return utc_.components(date);
  }
  std::optional<Date> startOfDay(Date date) const override {
    watch(date);
    return utc_.startOfDay(date);
  }
  std::optional<Date> addingDays(Date date, int days) const override { return utc_.addingDays(date, days); }

 private:
  void watch(Date date) const {
    const std::string text = ISO8601::format(date);
    for (const auto& [key, hook] : hooks_) {
      // insert(...).second is true only the first time a key is added, so each hook runs once even
      // when several calls ask about matching instants.
      if (text.starts_with(key) && seen_.insert(key).second) hook();
    }
  }
  FixedOffsetCalendar utc_;
  std::map<std::string, std::function<void()>> hooks_;
  // seen_ is mutable because the hooks are checked from const overrides.
  mutable std::set<std::string> seen_;
};

// The first hook fires when the store asks about b1's time, during the second chunk. It starts a
// thread that calls setLimits and spins until othersWaiting shows that thread queued on the store.
// The second hook fires during the third chunk and reads, from the other connection, what has been
// committed by then.
TEST_F(UsageStoreIngest, ACallerThatComesToWaitGoesFirstAtTheNextChunkBoundary) {
  // While the second of three chunks is written, another thread asks to save
  // limits. The chunks so far are committed, the limits saved, and the third
  // chunk follows in a transaction of its own; had it failed, the first two
  // would stay.
  struct Case {
    const char* name;
    const char* trigger;
    std::vector<int> committed;
  };
  const Case cases[] = {
      {"every chunk written", nullptr, {1, 1, 1}},
      {"the chunk after the turn fails",
       "CREATE TRIGGER refuse BEFORE INSERT ON seen WHEN NEW.key = 'c1' BEGIN SELECT RAISE(ABORT, 'refused'); END",
       {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    const auto ledger = scratch / "usage.sqlite";
    UsageStore shared(ledger);
    RawDB other(ledger);
    if (c.trigger) exec(other.get(), c.trigger);
    const std::vector<TestChunk> chunks = {
        {{event("a1", "2025-03-01T10:00:00Z")}, FileCursor{"/logs/a.jsonl", 1, 10, {}}},
        {{event("b1", "2025-03-02T10:00:00Z")}, FileCursor{"/logs/b.jsonl", 2, 20, {}}},
        {{event("c1", "2025-03-03T10:00:00Z")}, FileCursor{"/logs/c.jsonl", 3, 30, {}}},
    };
    ProviderLimits saved;
    saved.plan = "waited";
    saved.status = ProviderStatus::ok;
    std::thread waiter;
    Rows committedBeforeThird;
    const WatchedCalendar calendar({
        // The events' own times, not the day bounds worked out around them.
        {"2025-03-02T10",
         [&] {
           waiter = std::thread([&] { shared.setLimits(saved, ProviderID::codex); });
           while (!UsageStoreInspector::othersWaiting(shared)) std::this_thread::yield();
         }},
        {"2025-03-03T10",
         [&] {
           committedBeforeThird = query(other.get(), "SELECT key FROM seen UNION ALL SELECT provider FROM limits");
         }},
    });
    // committed receives the counts of the chunks that were committed. It is filled even when the
    // call throws, as {1, 1} shows.
    std::vector<int> committed;
    if (c.trigger) {
      EXPECT_EQ(storeErrorOf([&] { shared.ingestChunks(writesOf(chunks), calendar, &committed); }),
                UsageStoreError(SQLITE_CONSTRAINT, "refused"));
    } else {
      EXPECT_EQ(shared.ingestChunks(writesOf(chunks), calendar, &committed), c.committed);
    }
    waiter.join();
    EXPECT_EQ(committed, c.committed);
    // The first two chunks and the waiter's limits are all visible before the third chunk runs. So
    // the store committed at the chunk boundary and let the waiter in first.
    EXPECT_EQ(committedBeforeThird, (Rows{{"a1"}, {"b1"}, {"codex"}}));
    EXPECT_EQ(query(other.get(), "SELECT key FROM seen ORDER BY key"),
              c.trigger ? (Rows{{"a1"}, {"b1"}}) : (Rows{{"a1"}, {"b1"}, {"c1"}}));
    // The second chunk's cursor survives even when the third chunk fails, because they were
    // committed separately.
    EXPECT_EQ(shared.cursor("/logs/b.jsonl")->offset, 20);
    EXPECT_EQ(shared.cursor("/logs/c.jsonl").has_value(), !c.trigger);
    EXPECT_EQ(shared.limits(ProviderID::codex)->plan, "waited");
  }
}

// ZoneOverride makes Los Angeles the local zone for this test. The first span covers 2025-03-09, a
// 23-hour day; the second covers 2025-11-02, a 25-hour day. Each event's stored day must equal
// dayKey for its instant under either calendar, the local one or a fixed +9 hours.
TEST(UsageStoreDayKeys, FollowTheLocalZoneAcrossDaylightSaving) {
  const ZoneOverride zone("America/Los_Angeles");
  const LocalCalendar local;
  const FixedOffsetCalendar tokyo(9 * 3600);
  struct Span {
    const char* from;
    int hours;
  };
  // Days of 23 and 25 hours, and ordinary days around them.
  for (const Span span : {Span{"2025-03-08T00:00:00-08:00", 80}, Span{"2025-10-31T20:00:00-07:00", 90}}) {
    for (const Calendar* calendar : std::initializer_list<const Calendar*>{&local, &tokyo}) {
      // An in-memory ledger can only be read through the store's own connection, which
      // UsageStoreInspector provides.
      UsageStore store(":memory:");
      std::vector<UsageEvent> events;
      const Date start = at(span.from);
      // Every 7 minutes and 0.5 s, forward; then back in time, so the kept day bounds are left in both directions.
      for (double t = 0; t < span.hours * 3600.0; t += 420.5) {
        events.push_back(event("f" + std::to_string(events.size()), "2025-01-01T00:00:00Z"));
        events.back().timestamp = start + t;
      }
      // Steps of 3599.75 s, just under an hour, walk back over the span and land at shifting
      // offsets from each hour.
      for (double t = span.hours * 3600.0; t > 0; t -= 3599.75) {
        events.push_back(event("b" + std::to_string(events.size()), "2025-01-01T00:00:00Z"));
        events.back().timestamp = start + t;
      }
      // Giving each event its own session id makes one session row per event. So the rows in rowid
      // order line up with the events, and each row's day is that event's day.
      for (auto& e : events) e.sessionID = e.dedupKey;
      ASSERT_EQ(store.ingest(events, *calendar), static_cast<int>(events.size()));
      const Rows rows = query(UsageStoreInspector::db(store), "SELECT day FROM sessions ORDER BY rowid");
      ASSERT_EQ(rows.size(), events.size());
      for (size_t i = 0; i < events.size(); ++i) {
        ASSERT_EQ(rows[i][0], dayKey(events[i].timestamp, *calendar))
            << ISO8601::format(events[i].timestamp) << " (unix " << events[i].timestamp.unixSeconds() << ")";
      }
    }
  }
  // The instants around local midnight on the short and the long day.
  const struct {
    const char* instant;
    const char* day;
  } edges[] = {
      {"2025-03-09T23:59:59.999-07:00", "2025-03-09"}, {"2025-03-10T00:00:00-07:00", "2025-03-10"},
      {"2025-03-08T23:59:59-08:00", "2025-03-08"},     {"2025-03-09T00:00:00-08:00", "2025-03-09"},
      {"2025-11-02T23:59:59-08:00", "2025-11-02"},     {"2025-11-03T00:00:00-08:00", "2025-11-03"},
      {"2025-11-02T01:30:00-07:00", "2025-11-02"},     {"2025-11-02T01:30:00-08:00", "2025-11-02"},
  };
  UsageStore store(":memory:");
  std::vector<UsageEvent> events;
  // Each instant's text serves as the event's key, time and session, so each row can be found by
  // that text.
  for (const auto& edge : edges) events.push_back(event(edge.instant, edge.instant, "m", edge.instant));
  ASSERT_EQ(store.ingest(events, local), static_cast<int>(events.size()));
  for (const auto& edge : edges) {
    EXPECT_EQ(
        scalar(UsageStoreInspector::db(store), std::string("SELECT day FROM seen WHERE key = '") + edge.instant + "'"),
        edge.day)
        << edge.instant;
  }
}

// ---------------------------------------------------------------------------
// Cursors and limits

class UsageStoreRecords : public UsageStoreIngest {};

// One row per path. A save replaces the whole record, so the second save drops the first cursor's
// session and model context instead of merging them.
TEST_F(UsageStoreRecords, CursorsAreStoredByPathAndReplaced) {
  EXPECT_EQ(store->cursor("/logs/a.jsonl"), std::nullopt);
  const FileCursor first{"/logs/a.jsonl", 12, 300, {{"provider", "codex"}, {"session", "s-1"}, {"model", "gpt-5"}}};
  const FileCursor second{"/logs/a.jsonl", 12, 900, {{"provider", "codex"}}};
  // An inode of the largest uint64 must come back exactly. The JSON stores it as the integer
  // 18446744073709551615.
  const FileCursor other{"/logs/b.jsonl", std::numeric_limits<uint64_t>::max(), 0, {}};
  store->save(first);
  store->save(other);
  EXPECT_EQ(store->cursor("/logs/a.jsonl"), first);
  store->save(second);
  EXPECT_EQ(store->cursor("/logs/a.jsonl"), second);
  EXPECT_EQ(store->cursor("/logs/b.jsonl"), other);
  EXPECT_EQ(
      query(db(), "SELECT path, json FROM cursors ORDER BY path"),
      (Rows{{"/logs/a.jsonl", R"({"path":"/logs/a.jsonl","inode":12,"offset":900,"context":{"provider":"codex"}})"},
            {"/logs/b.jsonl", R"({"path":"/logs/b.jsonl","inode":18446744073709551615,"offset":0,"context":{}})"}}));
}

// The Latin-1 byte \xE9 is stored as U+FFFD (EF BF BD). A lookup by the original path still finds
// the row, so lookups convert the path in the same way.
TEST_F(UsageStoreRecords, APathThatIsNotUTF8IsFoundAgainUnderItsStoredText) {
  const std::string path = "/logs/caf\xE9.jsonl";  // Latin-1 byte, not UTF-8
  store->save(FileCursor{path, 1, 10, {}});
  const auto read = store->cursor(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->path, "/logs/caf\xEF\xBF\xBD.jsonl");
  EXPECT_EQ(read->offset, 10);
  // Saving the cursor it gave back replaces the same row.
  FileCursor next = *read;
  next.offset = 20;
  store->save(next);
  EXPECT_EQ(store->cursor(path)->offset, 20);
  // Saving the cursor under its converted path hit the same row: only one cursor row exists.
  EXPECT_EQ(scalar(db(), "SELECT count(*) FROM cursors"), "1");
}

// The stored texts are not JSON, lack fields, or have the wrong shape. Reading them throws
// DecodingError and leaves the rows in place.
TEST_F(UsageStoreRecords, UndecodableStoredTextThrowsAndStays) {
  exec(db(),
       "INSERT INTO cursors VALUES('/bad/a', 'not json'), ('/bad/b', '{\"path\":\"/bad/b\",\"inode\":1}');"
       "INSERT INTO limits VALUES('codex', '{\"windows\":[]}'), ('grok', '[1,2]')");
  for (const char* path : {"/bad/a", "/bad/b"}) EXPECT_THROW(store->cursor(path), DecodingError) << path;
  EXPECT_THROW(store->limits(ProviderID::codex), DecodingError);
  EXPECT_THROW(store->limits(ProviderID::grok), DecodingError);
  EXPECT_EQ(scalar(db(), "SELECT count(*) FROM cursors"), "2");
  EXPECT_EQ(scalar(db(), "SELECT count(*) FROM limits"), "2");
}

// Only cursors whose context has key "provider" with exactly the value "claude" are removed.
// "Claude", another key, or no context all stay. /x/broken names claude in its context but is not
// a whole cursor, and the test expects it to stay.
TEST_F(UsageStoreRecords, ResettingCursorsRemovesOnlyThoseNamingTheProvider) {
  const auto cursorFor = [](std::string path, std::map<std::string, std::string> context) {
    return FileCursor{std::move(path), 1, 100, std::move(context)};
  };
  store->save(cursorFor("/c/1.jsonl", {{"provider", "claude"}}));
  store->save(cursorFor("/c/2.jsonl", {{"provider", "claude"}, {"session", "x"}}));
  store->save(cursorFor("/x/codex.jsonl", {{"provider", "codex"}}));
  store->save(cursorFor("/x/grok.json", {{"provider", "grok"}}));
  store->save(cursorFor("/x/cursor", {{"provider", "cursor"}}));
  store->save(cursorFor("/x/none.jsonl", {}));
  store->save(cursorFor("/x/upper.jsonl", {{"provider", "Claude"}}));
  store->save(cursorFor("/x/other-key.jsonl", {{"tool", "claude"}}));
  exec(db(), "INSERT INTO cursors VALUES('/x/broken', '{\"context\":{\"provider\":\"claude\"}}')");

  store->resetCursors(ProviderID::claude);
  EXPECT_EQ(query(db(), "SELECT path FROM cursors ORDER BY path"), (Rows{{"/x/broken"},
                                                                         {"/x/codex.jsonl"},
                                                                         {"/x/cursor"},
                                                                         {"/x/grok.json"},
                                                                         {"/x/none.jsonl"},
                                                                         {"/x/other-key.jsonl"},
                                                                         {"/x/upper.jsonl"}}));
  // A second reset with nothing left to remove must not throw.
  store->resetCursors(ProviderID::claude);  // nothing left to remove
  store->resetCursors(ProviderID::grok);
  EXPECT_EQ(store->cursor("/x/grok.json"), std::nullopt);
  EXPECT_TRUE(store->cursor("/x/codex.jsonl").has_value());

  // A failing deletion removes nothing.
  store.emplace(path, UsageStore::Options{.busyTimeout = kShortBusyTimeout});
  RawDB other(path);
  exec(other.get(), "BEGIN IMMEDIATE");
  EXPECT_EQ(storeErrorOf([&] { store->resetCursors(ProviderID::codex); }),
            UsageStoreError(SQLITE_BUSY, "database is locked"));
  exec(other.get(), "ROLLBACK");
  EXPECT_TRUE(store->cursor("/x/codex.jsonl").has_value());
}

// Limits are kept per provider, and a round trip gives an equal record, windows, credits and
// fractional dates included.
TEST_F(UsageStoreRecords, LimitsAreStoredPerProviderAndReplaced) {
  EXPECT_EQ(store->limits(ProviderID::codex), std::nullopt);
  ProviderLimits first;
  first.plan = "plus";
  first.windows = {
      LimitWindow("session", "Session", 0.25, 18000.0, Date{780000000.125}, LimitSource::live()),
      LimitWindow("weekly", "Weekly", 0.5, std::nullopt, std::nullopt, LimitSource::local(Date{779999000.5}))};
  first.credits = Credits{"Credits", 12.5, std::nullopt, 100.0, false};
  first.status = ProviderStatus::ok;
  first.fetchedAt = Date{780000123.456};
  store->setLimits(first, ProviderID::codex);
  EXPECT_EQ(store->limits(ProviderID::codex), first);
  EXPECT_EQ(store->limits(ProviderID::claude), std::nullopt);
  // Dates are kept as seconds since 2001, fraction included.
  EXPECT_NE(scalar(db(), "SELECT json FROM limits").find("\"fetchedAt\":780000123.456"), std::string::npos);

  // The stale copy replaces the first record in the same row; the count stays at 1.
  const ProviderLimits second = first.markedStale();
  store->setLimits(second, ProviderID::codex);
  EXPECT_EQ(store->limits(ProviderID::codex), second);
  EXPECT_EQ(scalar(db(), "SELECT count(*) FROM limits"), "1");

  // A record that cannot be written leaves the stored one alone.
  ProviderLimits broken = first;
  // A NaN date cannot be encoded, so setLimits throws EncodingError before the stored record
  // changes.
  broken.fetchedAt = Date{std::nan("")};
  EXPECT_THROW(store->setLimits(broken, ProviderID::codex), EncodingError);
  EXPECT_EQ(store->limits(ProviderID::codex), second);
}

// Two writers of one provider's limits (the limits service and the
// indexer) each replace only what they read: a write in between makes the
// later one fail, and it reads again.
TEST_F(UsageStoreRecords, LimitsAreReplacedOnlyInPlaceOfWhatWasRead) {
  // The records differ only in status and fetchedAt. b equals a in every field but status, so a
  // match must compare the whole record.
  const auto limitsAt = [](double seconds, ProviderStatus status) {
    ProviderLimits limits;
    limits.windows = {LimitWindow("session", "Session", 0.25, 18000.0, std::nullopt, LimitSource::live())};
    limits.status = status;
    limits.fetchedAt = Date{seconds};
    return limits;
  };
  const ProviderLimits a = limitsAt(780000000, ProviderStatus::ok);
  const ProviderLimits b = limitsAt(780000000, ProviderStatus::unreachable);  // differs from a in its status alone
  const ProviderLimits next = limitsAt(780000600, ProviderStatus::ok);
  struct Case {
    const char* name;
    std::optional<ProviderLimits> stored;
    bool unreadable;  // the stored text no longer decodes
    std::optional<ProviderLimits> expected;
    bool replaced;
  };
  // replaceLimits writes next only when the decoded stored record equals expected, with nullopt
  // matching an empty row. It returns whether it wrote. Stored text that fails to decode counts as
  // nothing stored.
  const std::vector<Case> cases = {
      {"nothing stored, nothing expected", std::nullopt, false, std::nullopt, true},
      {"nothing stored, something expected", std::nullopt, false, a, false},
      {"something stored, nothing expected", a, false, std::nullopt, false},
      {"what was read", a, false, a, true},
      {"something else stored meanwhile", a, false, b, false},
      {"unreadable counts as nothing stored", a, true, std::nullopt, true},
      {"unreadable is not what was read", a, true, a, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty table. max(json) over no rows is NULL, so before reads 'none'
    // in that case.
    exec(db(), "DELETE FROM limits");
    if (c.stored) store->setLimits(*c.stored, ProviderID::codex);
    if (c.unreadable) exec(db(), "UPDATE limits SET json = '{\"windows\": 7' WHERE provider = 'codex'");
    const std::string before = scalar(db(), "SELECT coalesce(max(json), 'none') FROM limits");

    EXPECT_EQ(store->replaceLimits(c.expected, next, ProviderID::codex), c.replaced);
    if (c.replaced) {
      EXPECT_EQ(store->limits(ProviderID::codex), next);
    } else {
      // A refused replace leaves the stored text unchanged byte for byte, unreadable text
      // included.
      EXPECT_EQ(scalar(db(), "SELECT coalesce(max(json), 'none') FROM limits"), before);
    }
    // Replacing codex's limits never creates a claude row.
    EXPECT_EQ(store->limits(ProviderID::claude), std::nullopt);
  }

  // The read and the write hold the file's write lock: while another
  // process holds it, nothing is read or written.
  store.emplace(path, UsageStore::Options{.busyTimeout = kShortBusyTimeout});
  store->setLimits(a, ProviderID::codex);
  RawDB other(path);
  exec(other.get(), "BEGIN IMMEDIATE");
  // replaceLimits fails with SQLITE_BUSY under the other lock and leaves a in place. After the
  // rollback, the same call succeeds.
  EXPECT_EQ(storeErrorOf([&] { store->replaceLimits(a, next, ProviderID::codex); }),
            UsageStoreError(SQLITE_BUSY, "database is locked"));
  exec(other.get(), "ROLLBACK");
  EXPECT_EQ(store->limits(ProviderID::codex), a);
  EXPECT_TRUE(store->replaceLimits(a, next, ProviderID::codex));
}

// ---------------------------------------------------------------------------
// Pruning

TEST_F(UsageStoreIngest, PruneDropsEarlierDaysAndKeepsTheCutoffDay) {
  // A prune deletes daily, session and seen rows of days before the cutoff's day under the given
  // calendar, and leaves cursors and limits alone. 05:00Z is 21:00 on 02-28 in Los Angeles, so
  // 02-28 is kept there, while under UTC the cutoff day is 03-01.
  const ZoneOverride zone("America/Los_Angeles");
  const LocalCalendar local;
  struct Case {
    const char* name;
    const Calendar* calendar;
    Date cutoff;
    Rows daysLeft;
  };
  // 2025-03-01T05:00Z is still February 28th in Los Angeles.
  const Case cases[] = {
      {"local zone", &local, at("2025-03-01T05:00:00Z"), Rows{{"2025-02-28"}, {"2025-03-01"}, {"2025-03-02"}}},
      {"UTC", &utc, at("2025-03-01T05:00:00Z"), Rows{{"2025-03-01"}, {"2025-03-02"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new in-memory store for each case, so both calendars start from an empty ledger.
    store.emplace(":memory:");
    const std::vector<UsageEvent> events = {
        event("d27", "2025-02-27T12:00:00-08:00", "m", "s27"), event("d28", "2025-02-28T12:00:00-08:00", "m", "s28"),
        event("d01", "2025-03-01T12:00:00-08:00", "m", "s01"), event("d02", "2025-03-02T12:00:00-08:00", "m", "s02")};
    ASSERT_EQ(store->ingest(events, *c.calendar), 4);
    store->save(FileCursor{"/logs/old.jsonl", 1, 10, {{"provider", "claude"}}});
    store->setLimits(ProviderLimits{std::nullopt, {}, std::nullopt, ProviderStatus::ok, Date{1}}, ProviderID::claude);

    store->prune(c.cutoff, *c.calendar);
    EXPECT_EQ(query(db(), "SELECT day FROM daily ORDER BY day"), c.daysLeft);
    EXPECT_EQ(query(db(), "SELECT day FROM sessions ORDER BY day"), c.daysLeft);
    EXPECT_EQ(query(db(), "SELECT day FROM seen ORDER BY day"), c.daysLeft);
    EXPECT_TRUE(store->cursor("/logs/old.jsonl").has_value());
    EXPECT_TRUE(store->limits(ProviderID::claude).has_value());

    // An event of a pruned day counts anew when read again; one of a kept day does not.
    EXPECT_EQ(store->ingest({events[0]}, *c.calendar), 1);
    EXPECT_EQ(store->ingest({events[3]}, *c.calendar), 0);
  }
}

// The newest day of usage bounds what a prune may take (whatever the clock
// says); it is read from the daily rows, which a prune by day key keeps
// from that day on.
TEST_F(UsageStoreIngest, NewestUsageDayAndAPruneByDayKey) {
  // newestUsageDay is nullopt on an empty ledger and otherwise the latest day of the daily rows.
  EXPECT_EQ(store->newestUsageDay(), std::nullopt);
  ASSERT_EQ(store->ingest({event("a", "2025-02-27T12:00:00Z", "m", "s1"), event("b", "2025-03-02T12:00:00Z", "m", "s2"),
                           event("c", "2025-02-28T12:00:00Z", "m", "s3")},
                          utc),
            3);
  EXPECT_EQ(store->newestUsageDay(), "2025-03-02");
  // A prune by day key drops rows before that key and keeps the key's own day.
  store->prune(std::string("2025-02-28"));
  EXPECT_EQ(query(db(), "SELECT day FROM daily ORDER BY day"), (Rows{{"2025-02-28"}, {"2025-03-02"}}));
  EXPECT_EQ(query(db(), "SELECT day FROM seen ORDER BY day"), (Rows{{"2025-02-28"}, {"2025-03-02"}}));
  store->prune(std::string("2025-03-03"));
  // 2025-03-03 is after every stored day, so all daily rows go and newestUsageDay is nullopt
  // again.
  EXPECT_EQ(store->newestUsageDay(), std::nullopt);
}

// ---------------------------------------------------------------------------
// Serial access

TEST(UsageStoreConcurrency, OperationsFromManyThreadsRunOneAtATime) {
  TempDir dir;
  UsageStore store(dir / "usage.sqlite");
  const FixedOffsetCalendar utc;
  // Even i gives a key shared by all threads, odd i a key of one thread. Each batch index thus
  // adds 25 keys per thread plus 25 shared ones, 125 in all.
  constexpr int threads = 4, batches = 40, perBatch = 50;
  std::atomic<int> counted{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // An exception leaving a std::thread's function would call std::terminate, so it is caught,
      // counted and reported as a test failure.
      try {
        for (int b = 0; b < batches; ++b) {
          std::vector<UsageEvent> events;
          for (int i = 0; i < perBatch; ++i) {
            // Half of each batch is shared by every thread and must count once.
            const std::string key = i % 2 ? "t" + std::to_string(t) + "-" + std::to_string(b) + "-" + std::to_string(i)
                                          : "shared-" + std::to_string(b) + "-" + std::to_string(i);
            events.push_back(event(key, "2025-03-01T10:00:00Z", "m", "s", {1, 0, 0, 0, 0, 0}));
          }
          // The shared keys reach the store from several threads, but only one ingest may count
          // each of them.
          counted += store.ingest(events, utc);
          // Each thread saves under its own path, with the batch index as the offset.
          store.save(FileCursor{"/logs/" + std::to_string(t), 1, b, {{"provider", "claude"}}});
          (void)store.cursor("/logs/" + std::to_string(t));
          (void)store.limits(ProviderID::codex);
        }
      } catch (const std::exception& e) {
        ++failures;
        ADD_FAILURE() << e.what();
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(failures, 0);
  // 40 batches × 125 new keys = 5000, which is batches*perBatch/2*(threads+1).
  const int expected = batches * perBatch / 2 * (threads + 1);
  EXPECT_EQ(counted, expected);
  // Every event adds 1 uncached token to one daily row, so that row must also hold 5000.
  EXPECT_EQ(scalar(UsageStoreInspector::db(store), "SELECT uncached FROM daily"), std::to_string(expected));
}

}  // namespace
}  // namespace tokvane
