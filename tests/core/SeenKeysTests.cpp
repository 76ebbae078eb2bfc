#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "tests/core/UsageStoreTesting.hpp"
#include "tests/support/TempDir.hpp"

// The seen keys: each event counted once, a later larger output noticed,
// the key index left out of a first fill and built at its end.

namespace tokvane {

namespace {

using namespace storetesting;

TEST_F(UsageStoreIngest, AnEventIsCountedOnlyOnce) {
  const auto first = event("msg_1", "2025-03-01T10:00:00Z");
  EXPECT_EQ(store->ingest({first, first, event("msg_2", "2025-03-01T11:00:00Z"), first}, utc), 2);
  const Rows once = everything();
  EXPECT_EQ(daily(), (Rows{{"claude", "claude-sonnet-4-5", "2025-03-01", "2", "4", "6", "8", "10", "12", "NULL"}}));

  // Again in a later batch, and the same key on another day and model with
  // no larger output or reasoning: nothing.
  EXPECT_EQ(store->ingest({first}, utc), 0);
  EXPECT_EQ(store->ingest({event("msg_1", "2025-03-05T10:00:00Z", "opus", "s9", {9, 9, 9, 9, 5, 6}, 1.0)}, utc), 0);
  EXPECT_EQ(everything(), once);
}

TEST_F(UsageStoreIngest, EventsReadAgainAfterACrashBeforeTheCursorSaveCountNothing) {
  const std::vector<UsageEvent> chunk = {event("a", "2025-03-01T10:00:00Z", "m", "s1", {5, 0, 0, 0, 5, 0}, 0.25),
                                         event("b", "2025-03-01T11:00:00Z", "m", "s2", {7, 0, 0, 0, 7, 0}, 0.5)};
  const FileCursor saved{"/logs/a.jsonl", 42, 1000, {{"provider", "claude"}}};
  ASSERT_EQ(store->ingest(chunk, utc), 2);
  // The process stops here, before the new cursor is saved.
  store.reset();
  const Rows afterCrash = [&] {
    RawDB raw(path);
    return query(raw.get(), "SELECT * FROM daily UNION ALL SELECT *, 0, 0, 0, 0, 0, 0, 0 FROM sessions");
  }();

  store.emplace(path);
  EXPECT_EQ(store->cursor(saved.path), std::nullopt);  // so the lines are read again
  EXPECT_EQ(store->ingest(chunk, utc), 0);
  store->save(saved);
  EXPECT_EQ(query(db(), "SELECT * FROM daily UNION ALL SELECT *, 0, 0, 0, 0, 0, 0, 0 FROM sessions"), afterCrash);
  EXPECT_EQ(store->cursor(saved.path), saved);
}

// A streamed reply: one line per content block, all with the reply's key;
// the earlier lines hold a small placeholder output, the last the final one,
// here written just after midnight.
TEST_F(UsageStoreIngest, AStreamedReplyCountsItsLargestOutputWhateverTheSplitOfItsLines) {
  const std::vector<UsageEvent> lines = {
      event("msg_r", "2025-03-01T23:59:58Z", "opus", "s1", {3, 100, 20, 5, 1, 0}),
      event("msg_s", "2025-03-01T23:59:58Z", "sonnet", "s2", {2, 10, 0, 0, 8, 0}),
      event("msg_r", "2025-03-01T23:59:59Z", "opus", "s1", {3, 100, 20, 5, 1, 0}),
      event("msg_s", "2025-03-01T23:59:59Z", "sonnet", "s2", {2, 10, 0, 0, 8, 0}),
      event("msg_s", "2025-03-01T23:59:59Z", "sonnet", "s2", {2, 10, 0, 0, 265, 0}),
      // Later counts of input, cache, day and model do not count: the first
      // line's do. A smaller reasoning than an earlier line's does not either.
      event("msg_r", "2025-03-02T00:00:01Z", "opus-2", "s1", {9, 999, 0, 0, 7567, 40}),
      event("msg_r", "2025-03-02T00:00:02Z", "opus", "s1", {3, 100, 20, 5, 12, 30}),
  };
  const Rows expected = {{"claude", "opus", "2025-03-01", "3", "100", "20", "5", "7567", "40", "NULL"},
                         {"claude", "sonnet", "2025-03-01", "2", "10", "0", "0", "265", "0", "NULL"}};
  struct Case {
    const char* name;
    std::vector<size_t> batchEnds;  // the lines are handed over in batches ending there
    bool restart;                   // the store is closed and opened again between batches
  };
  const Case cases[] = {
      {"one batch", {7}, false},
      {"a line per batch", {1, 2, 3, 4, 5, 6, 7}, false},
      {"the final lines in a later pass", {4, 7}, false},
      {"across a restart", {2, 5, 7}, true},
      {"a line per batch across restarts", {1, 2, 3, 4, 5, 6, 7}, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / ("stream-" + std::to_string(round++) + ".sqlite");
    std::optional<UsageStore> ledger(std::in_place, file);
    int counted = 0;
    size_t start = 0;
    for (const size_t end : c.batchEnds) {
      counted += ledger->ingest(std::vector<UsageEvent>(lines.begin() + static_cast<std::ptrdiff_t>(start),
                                                        lines.begin() + static_cast<std::ptrdiff_t>(end)),
                                utc);
      start = end;
      if (c.restart) ledger.emplace(file);
    }
    sqlite3* db = UsageStoreInspector::db(*ledger);
    EXPECT_EQ(counted, 2);
    EXPECT_EQ(query(db,
                    "SELECT provider, model, day, uncached, cache_read, w5m, w1h, output, reasoning, "
                    "reported_usd FROM daily ORDER BY model"),
              expected);
    EXPECT_EQ(query(db, "SELECT * FROM seen ORDER BY key"),
              (Rows{{"msg_r", "2025-03-01", "claude", "opus", "7567", "40"},
                    {"msg_s", "2025-03-01", "claude", "sonnet", "265", "0"}}));
    EXPECT_EQ(query(db, "SELECT * FROM sessions ORDER BY session_id"),
              (Rows{{"claude", "s1", "2025-03-01"}, {"claude", "s2", "2025-03-01"}}));

    // The file read again, whole or line by line, adds nothing.
    EXPECT_EQ(ledger->ingest(lines, utc), 0);
    for (const auto& line : lines) EXPECT_EQ(ledger->ingest({line}, utc), 0);
    EXPECT_EQ(query(db,
                    "SELECT provider, model, day, uncached, cache_read, w5m, w1h, output, reasoning, "
                    "reported_usd FROM daily ORDER BY model"),
              expected);
  }
}

// Keys go into `seen` in key order whatever order a batch brings them in:
// the same events in any order (the lines of one key keeping theirs) leave
// the same ledger and count the same, into an empty ledger as into one that
// already holds some of the keys with a smaller output.
TEST(UsageStoreKeyOrder, ABatchInAnyOrderLeavesWhatItLeavesInKeyOrder) {
  const FixedOffsetCalendar utc;
  std::vector<UsageEvent> events;
  for (int i = 0; i < 60; ++i) {
    const std::string key = "msg_" + std::to_string(i * 7919 % 1000);
    const std::string iso = "2025-03-" + std::to_string(10 + i % 5) + "T10:00:00Z";
    events.push_back(event(key, iso.c_str(), i % 3 ? "sonnet" : "opus", "s" + std::to_string(i % 4),
                           {1, 2, 3, 4, 10 + i, i % 2}, i % 7 ? std::nullopt : std::optional<double>(0.5)));
    // A streamed reply: the key again, a larger output.
    if (i % 4 == 0) {
      events.push_back(event(key, iso.c_str(), "sonnet", "s0", {1, 2, 3, 4, 100 + i, 1}));
    }
  }
  // The same events sorted by key, reversed, and interleaved; the lines of
  // one key stay in their order (stable orders of the key alone).
  const auto byKey = [](std::vector<UsageEvent> batch, auto&& less) {
    std::stable_sort(batch.begin(), batch.end(),
                     [&](const UsageEvent& a, const UsageEvent& b) { return less(a.dedupKey, b.dedupKey); });
    return batch;
  };
  const auto sorted = byKey(events, std::less<>());
  const std::vector<std::pair<const char*, std::vector<UsageEvent>>> orders = {
      {"as they came", events},
      {"reversed", byKey(events, std::greater<>())},
      {"by the key's last character",
       byKey(events, [](const std::string& a, const std::string& b) { return a.back() < b.back(); })},
  };
  const std::vector<UsageEvent> earlier = {event("msg_0", "2025-03-10T09:00:00Z", "opus", "s0", {1, 0, 0, 0, 5, 0}),
                                           event("msg_919", "2025-03-11T09:00:00Z", "opus", "s1")};
  for (const bool fromEmpty : {true, false}) {
    const auto ledgerAfter = [&](const std::vector<UsageEvent>& batch, int& counted) {
      UsageStore store(":memory:");
      if (!fromEmpty) store.ingest(earlier, utc);
      counted = store.ingest(batch, utc);
      return query(UsageStoreInspector::db(store),
                   "SELECT 'daily', provider, model, day, uncached, cache_read, output, reasoning, reported_usd "
                   "FROM daily UNION ALL SELECT 'sessions', provider, session_id, day, 0, 0, 0, 0, 0 FROM sessions "
                   "UNION ALL SELECT 'seen', key, day, provider, model, output, reasoning, 0, 0 FROM seen "
                   "ORDER BY 1, 2, 3, 4");
    };
    int expectedCount = 0;
    const Rows expected = ledgerAfter(sorted, expectedCount);
    EXPECT_EQ(expectedCount, fromEmpty ? 60 : 58);
    // The earliest line of a streamed reply gives its row, the last its output.
    const std::vector<std::string> streamed = {"seen", "msg_0", "2025-03-10", "claude", "opus", "100", "1", "0", "0"};
    EXPECT_NE(std::find(expected.begin(), expected.end(), streamed), expected.end());
    for (const auto& [name, batch] : orders) {
      SCOPED_TRACE(std::string(name) + (fromEmpty ? ", into an empty ledger" : ", into one holding some keys"));
      int count = 0;
      EXPECT_EQ(ledgerAfter(batch, count), expected);
      EXPECT_EQ(count, expectedCount);
    }
  }
}

// A first fill into an empty ledger finds its keys without their index
// until indexSeenKeys() builds it: it counts exactly what writes through the
// index count, and leaves the same rows, before the index and after it.
TEST_F(UsageStoreIngest, AFillWithoutTheKeyIndexCountsWhatTheIndexCounts) {
  int round = 0;
  for (const auto& c : chunkCases()) {
    SCOPED_TRACE(c.name);
    const std::string n = std::to_string(round++);
    UsageStore indexed(dir / ("indexed-" + n + ".sqlite"));
    UsageStore fill(dir / ("fill-" + n + ".sqlite"));
    // What the ledger held before comes as the fill's first chunk.
    std::vector<TestChunk> chunks = c.chunks;
    chunks.insert(chunks.begin(), TestChunk{c.before, std::nullopt});
    const std::vector<int> none(chunks.size(), 0);
    // A first write that is not a fill keeps the indexes.
    ASSERT_EQ(indexed.ingest({}, utc), 0);
    const std::vector<int> expected = indexed.ingestChunks(writesOf(chunks), utc);
    EXPECT_EQ(seenIndexes(indexed), (Rows{{"seen_day"}, {"seen_key"}}));

    EXPECT_EQ(fill.ingestChunks(writesOf(chunks), utc), expected);
    EXPECT_EQ(seenIndexes(fill), Rows{});
    EXPECT_EQ(ledgerRows(UsageStoreInspector::db(fill)), ledgerRows(UsageStoreInspector::db(indexed)));
    EXPECT_EQ(fill.ingestChunks(writesOf(chunks), utc), none);
    fill.indexSeenKeys();
    EXPECT_EQ(seenIndexes(fill), Rows{{"seen_key"}});
    EXPECT_EQ(fill.ingestChunks(writesOf(chunks), utc), none);
    EXPECT_EQ(ledgerRows(UsageStoreInspector::db(fill)), ledgerRows(UsageStoreInspector::db(indexed)));
  }
}

// A fill cut short (its store gone before indexSeenKeys()) leaves its keys
// without their index; the next store builds it, in indexSeenKeys() when
// called first, else at its first write, keeping the first row of a key the
// table holds twice, and counts no key again.
TEST_F(UsageStoreIngest, AFillCutShortGetsItsKeyIndexBeforeTheNextWrite) {
  struct Case {
    const char* name;
    bool indexFirst;   // indexSeenKeys() is called before the write
    bool fill;         // the next write is a fill's (or a plain ingest)
    const char* edit;  // made to the ledger in between
  };
  const char* twice = "INSERT INTO seen(key, day) VALUES('a', '2025-01-01')";
  const Case cases[] = {
      {"then a plain ingest", false, false, nullptr},
      {"then a fill", false, true, nullptr},
      {"the index built before a fill", true, true, nullptr},
      {"a key written twice by hand", false, false, twice},
      {"a key written twice by hand, the index built first", true, false, twice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    const auto ledger = scratch / "usage.sqlite";
    {
      UsageStore first(ledger);
      const TestChunk chunk{{event("a", "2025-03-01T10:00:00Z"), event("b", "2025-03-02T10:00:00Z")}, std::nullopt};
      ASSERT_EQ(first.ingestChunks(writesOf({chunk}), utc), std::vector<int>{2});
    }
    if (c.edit) {
      RawDB raw(ledger);
      exec(raw.get(), c.edit);
    }
    UsageStore next(ledger);
    EXPECT_EQ(seenIndexes(next), Rows{});
    if (c.indexFirst) {
      next.indexSeenKeys();
      EXPECT_EQ(seenIndexes(next), Rows{{"seen_key"}});
    }
    const std::vector<UsageEvent> again = {event("a", "2025-03-01T10:00:00Z"), event("c", "2025-03-03T10:00:00Z")};
    const int counted =
        c.fill ? next.ingestChunks(writesOf({TestChunk{again, std::nullopt}}), utc).at(0) : next.ingest(again, utc);
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(seenIndexes(next), Rows{{"seen_key"}});
    EXPECT_EQ(query(UsageStoreInspector::db(next), "SELECT key, day FROM seen ORDER BY rowid"),
              (Rows{{"a", "2025-03-01"}, {"b", "2025-03-02"}, {"c", "2025-03-03"}}));
  }
}

// Two stores writing one ledger at once, as two processes would: a fill
// goes without the key index only while no one else writes, so each key is
// counted once whichever store writes when, even where a fill's first
// transaction held no event (and left an empty table without its index for
// the other to fill).
TEST(UsageStoreKeyIndex, TwoStoresFillingOneLedgerCountEachKeyOnce) {
  const FixedOffsetCalendar utc;
  const std::vector<TestChunk> chunks = {
      {{}, FileCursor{"/logs/a.jsonl", 1, 10, {}}},
      {{event("a", "2025-03-01T10:00:00Z"), event("b", "2025-03-01T11:00:00Z")},
       FileCursor{"/logs/a.jsonl", 1, 20, {}}},
      {{event("b", "2025-03-01T11:00:01Z"), event("c", "2025-03-02T10:00:00Z")},
       FileCursor{"/logs/b.jsonl", 2, 30, {}}},
      {{event("a", "2025-03-01T10:00:02Z", "claude-sonnet-4-5", "s1", {1, 2, 3, 4, 50, 6}),
        event("d", "2025-03-02T12:00:00Z", "other")},
       std::nullopt},
  };
  // A step: which store (0 or 1) writes which chunk, or -1 builds the index.
  struct Step {
    int store;
    int chunk;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"the first fill's first transaction holds no event", {{0, 0}, {1, 1}, {0, 1}, {0, 2}, {1, 2}, {1, 3}, {0, 3}}},
      {"both begin on the same events", {{0, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}}},
      {"both begin with no event", {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {1, 2}, {0, 3}, {0, 2}}},
      {"one builds its index while the other fills", {{0, 1}, {0, -1}, {1, 1}, {1, 2}, {0, 3}, {1, -1}, {1, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    UsageStore reference(scratch / "reference.sqlite");
    std::optional<UsageStore> stores[2];
    stores[0].emplace(scratch / "usage.sqlite");
    stores[1].emplace(scratch / "usage.sqlite");
    for (const Step& step : c.steps) {
      if (step.chunk < 0) {
        stores[step.store]->indexSeenKeys();
        continue;
      }
      const std::vector<TestChunk> one = {chunks[step.chunk]};
      const int counted = stores[step.store]->ingestChunks(writesOf(one), utc).at(0);
      EXPECT_EQ(counted, reference.ingestChunks(writesOf(one), utc).at(0)) << "chunk " << step.chunk;
    }
    for (auto& store : stores) store->indexSeenKeys();
    reference.indexSeenKeys();
    EXPECT_EQ(seenIndexes(*stores[0]), Rows{{"seen_key"}});
    EXPECT_EQ(ledgerRows(UsageStoreInspector::db(*stores[0])), ledgerRows(UsageStoreInspector::db(reference)));
    for (auto& store : stores) EXPECT_EQ(store->takeRepairedSeenKeys(), 0);
  }
}

// The same with two threads writing at full speed, each through a store of
// its own, every chunk offered by both.
TEST(UsageStoreKeyIndex, TwoStoresOnTwoThreadsCountEachKeyOnce) {
  const FixedOffsetCalendar utc;
  std::vector<TestChunk> chunks;
  for (int i = 0; i < 400; ++i) {
    TestChunk chunk;
    // Keys shared by neighbouring chunks, all lines of a key on its day.
    for (int k = i; k < i + 4; ++k) {
      const std::string day = "2025-03-" + std::string(k % 28 < 9 ? "0" : "") + std::to_string(k % 28 + 1);
      chunk.events.push_back(event("key-" + std::to_string(k), (day + "T10:00:00Z").c_str(),
                                   k % 3 ? "claude-sonnet-4-5" : "claude-opus-4-1", "s" + std::to_string(k % 7)));
    }
    if (i % 2)
      chunk.cursor = FileCursor{"/logs/" + std::to_string(i) + ".jsonl", static_cast<uint64_t>(i), int64_t{i} * 10, {}};
    chunks.push_back(std::move(chunk));
  }
  TempDir scratch;
  UsageStore reference(scratch / "reference.sqlite");
  for (const auto& chunk : chunks) reference.ingestChunks(writesOf({chunk}), utc);
  const char* totals =
      "SELECT provider, model, day, uncached, cache_read, w5m, w1h, output, reasoning FROM daily "
      "ORDER BY provider, model, day";
  const char* keys = "SELECT key, day, provider, model, output, reasoning FROM seen ORDER BY key";
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto ledger = scratch / ("usage-" + std::to_string(round) + ".sqlite");
    UsageStore first(ledger, {.busyTimeout = std::chrono::seconds(30)});
    UsageStore second(ledger, {.busyTimeout = std::chrono::seconds(30)});
    std::atomic<int> counted{0};
    const auto fill = [&](UsageStore& store, bool backwards, size_t group) {
      for (size_t n = 0; n < chunks.size(); n += group) {
        std::vector<TestChunk> some;
        for (size_t i = n; i < std::min(n + group, chunks.size()); ++i) {
          some.push_back(chunks[backwards ? chunks.size() - 1 - i : i]);
        }
        for (const int count : store.ingestChunks(writesOf(some), utc)) counted += count;
      }
      store.indexSeenKeys();
    };
    std::thread one([&] { fill(first, false, 1 + round); });
    std::thread other([&] { fill(second, round % 2 == 1, 7); });
    one.join();
    other.join();
    EXPECT_EQ(counted.load(), 403);
    EXPECT_EQ(query(UsageStoreInspector::db(first), totals), query(UsageStoreInspector::db(reference), totals));
    EXPECT_EQ(query(UsageStoreInspector::db(first), keys), query(UsageStoreInspector::db(reference), keys));
    EXPECT_EQ(first.takeRepairedSeenKeys() + second.takeRepairedSeenKeys(), 0);
  }
}

// A key the seen table holds twice was counted twice into its daily row
// (the doubling of two fills that each went without the index): building
// the index deletes the later copy and takes what it counted back out, so
// that the daily rows hold what the keys that stay count.
TEST(UsageStoreKeyIndex, BuildingTheIndexOverKeysHeldTwiceRepairsTheirDailyRows) {
  const FixedOffsetCalendar utc;
  const std::vector<UsageEvent> events = {
      event("a", "2025-03-01T10:00:00Z", "claude-sonnet-4-5", "s1", {10, 20, 30, 40, 50, 60}),
      event("b", "2025-03-01T11:00:00Z", "claude-sonnet-4-5", "s1", {1, 3, 5, 7, 9, 11}),
      event("c", "2025-03-02T10:00:00Z", "claude-sonnet-4-5", "s2", {2, 4, 6, 8, 10, 12}),
      event("g", "2025-03-02T10:00:00Z", "grok-4", "s3", {100, 0, 0, 0, 7, 0}, 0.375, ProviderID::grok),
      event("h", "2025-03-02T11:00:00Z", "grok-4", "s3", {300, 0, 0, 0, 9, 0}, 1.25, ProviderID::grok),
  };
  struct Case {
    const char* name;
    const char* doubled;  // which seen rows and daily rows a bad fill doubled
    bool throughAWrite;   // the index is built by the next write, not indexSeenKeys()
  };
  const Case cases[] = {
      {"every row doubled", "1", false},
      {"one day's rows doubled", "day = '2025-03-02'", false},
      {"found by the next write", "day = '2025-03-01'", true},
  };
  const char* daily =
      "SELECT provider, model, day, uncached, cache_read, w5m, w1h, output, reasoning, "
      "quote(reported_usd) FROM daily ORDER BY rowid";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    const auto ledger = scratch / "usage.sqlite";
    Rows expected;
    int64_t copies = 0;
    {
      UsageStore store(ledger);
      ASSERT_EQ(store.ingest(events, utc), 5);
      expected = query(UsageStoreInspector::db(store), daily);
      RawDB raw(ledger);
      const std::string where = std::string(" WHERE ") + c.doubled;
      copies = std::stoll(scalar(raw.get(), "SELECT count(*) FROM seen" + where));
      exec(raw.get(), "DROP INDEX seen_key");
      exec(raw.get(), "INSERT INTO seen SELECT * FROM seen" + where);
      exec(raw.get(),
           "UPDATE daily SET uncached = 2 * uncached, cache_read = 2 * cache_read, w5m = 2 * w5m, "
           "w1h = 2 * w1h, output = 2 * output, reasoning = 2 * reasoning, "
           "reported_usd = 2 * reported_usd" +
               where);
    }
    UsageStore store(ledger);
    if (c.throughAWrite) {
      EXPECT_EQ(store.ingest(events, utc), 0);
    } else {
      store.indexSeenKeys();
    }
    EXPECT_EQ(store.takeRepairedSeenKeys(), copies);
    EXPECT_EQ(store.takeRepairedSeenKeys(), 0);
    EXPECT_EQ(seenIndexes(store), (Rows{{"seen_day"}, {"seen_key"}}));
    EXPECT_EQ(query(UsageStoreInspector::db(store), daily), expected);
    EXPECT_EQ(scalar(UsageStoreInspector::db(store), "SELECT count(*) FROM seen"), "5");
  }
}

// The key index is built through a connection of its own: meanwhile the
// store's callers read, and limits they store are held back and written
// after it (a write would otherwise wait for the build's commit).
TEST(UsageStoreKeyIndex, CallersGoOnWhileTheIndexIsBuilt) {
  TempDir dir;
  UsageStore store(dir / "usage.sqlite", {.busyTimeout = kShortBusyTimeout});
  const FixedOffsetCalendar utc;
  const TestChunk chunk{{event("a", "2025-03-01T10:00:00Z")}, FileCursor{"/logs/a.jsonl", 1, 10, {}}};
  ASSERT_EQ(store.ingestChunks(writesOf({chunk}), utc), std::vector<int>{1});
  ProviderLimits limits;
  limits.plan = "held";
  limits.status = ProviderStatus::ok;
  const char* stored = "SELECT provider FROM limits";
  bool ran = false;
  UsageStoreInspector::whileIndexingSeenKeys(store, [&] {
    ran = true;
    EXPECT_EQ(seenIndexes(store), Rows{});  // not committed yet
    EXPECT_NO_THROW(store.setLimits(limits, ProviderID::claude));
    ASSERT_TRUE(store.limits(ProviderID::claude).has_value());
    EXPECT_EQ(store.limits(ProviderID::claude)->plan, "held");
    // Held back limits are what a replacement is judged against.
    ProviderLimits other = limits;
    other.plan = "other";
    EXPECT_FALSE(store.replaceLimits(std::nullopt, other, ProviderID::claude));
    EXPECT_FALSE(store.replaceLimits(other, limits, ProviderID::claude));
    EXPECT_TRUE(store.replaceLimits(limits, limits, ProviderID::claude));
    EXPECT_EQ(query(UsageStoreInspector::db(store), stored), Rows{});
    EXPECT_TRUE(store.cursor("/logs/a.jsonl").has_value());
  });
  store.indexSeenKeys();
  EXPECT_TRUE(ran);
  EXPECT_EQ(seenIndexes(store), Rows{{"seen_key"}});
  EXPECT_EQ(query(UsageStoreInspector::db(store), stored), Rows{{"claude"}});
  EXPECT_EQ(store.limits(ProviderID::claude)->plan, "held");
}

// A first index fills an empty seen table without its day index, which only
// pruning uses; the next prune deletes without it and builds it over the
// rows that stay.
TEST_F(UsageStoreIngest, AFirstFillLeavesTheDayIndexToTheNextPrune) {
  const auto hasDayIndex = [&] {
    return scalar(db(), "SELECT count(*) FROM sqlite_schema WHERE name = 'seen_day'") == "1";
  };
  ASSERT_TRUE(hasDayIndex());
  const TestChunk first{{event("a", "2025-03-01T10:00:00Z"), event("b", "2025-03-03T10:00:00Z")},
                        FileCursor{"/logs/a.jsonl", 1, 10, {}}};
  ASSERT_EQ(store->ingestChunks(writesOf({first}), utc), std::vector<int>{2});
  EXPECT_FALSE(hasDayIndex());
  const TestChunk second{{event("c", "2025-03-02T10:00:00Z"), event("a", "2025-03-01T10:00:00Z")}, std::nullopt};
  ASSERT_EQ(store->ingestChunks(writesOf({second}), utc), std::vector<int>{1});
  EXPECT_FALSE(hasDayIndex());

  store->prune(at("2025-03-02T00:00:00Z"), utc);
  EXPECT_TRUE(hasDayIndex());
  EXPECT_EQ(scalar(db(), "SELECT count(*) FROM sqlite_schema WHERE name = 'seen_key'"), "1");
  EXPECT_EQ(query(db(), "SELECT name FROM pragma_index_info('seen_day')"), (Rows{{"day"}}));
  EXPECT_EQ(query(db(), "SELECT key, day FROM seen INDEXED BY seen_day ORDER BY day"),
            (Rows{{"c", "2025-03-02"}, {"b", "2025-03-03"}}));
  EXPECT_EQ(query(db(), "SELECT day FROM daily ORDER BY day"), (Rows{{"2025-03-02"}, {"2025-03-03"}}));
  // The pruned day's event counts anew, the kept ones do not.
  EXPECT_EQ(store->ingest({event("a", "2025-03-01T10:00:00Z"), event("b", "2025-03-03T10:00:00Z")}, utc), 1);

  // A seen table with rows keeps its index: in a store opened on this
  // ledger, and in a new one whose first write was a plain ingest.
  store.emplace(path);
  ASSERT_EQ(store->ingestChunks(writesOf({TestChunk{{event("d", "2025-03-04T10:00:00Z")}, std::nullopt}}), utc),
            std::vector<int>{1});
  EXPECT_TRUE(hasDayIndex());
  store.emplace(dir / "other.sqlite");
  ASSERT_EQ(store->ingest({event("e", "2025-03-04T10:00:00Z")}, utc), 1);
  ASSERT_EQ(store->ingestChunks(writesOf({TestChunk{{event("f", "2025-03-04T10:00:00Z")}, std::nullopt}}), utc),
            std::vector<int>{1});
  EXPECT_TRUE(hasDayIndex());
}

// A first fill that fails leaves the index, as it leaves every row.
TEST_F(UsageStoreIngest, AFailedFirstFillKeepsTheDayIndex) {
  RawDB other(path);
  exec(other.get(),
       "CREATE TRIGGER refuse BEFORE INSERT ON seen WHEN NEW.key = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const TestChunk chunk{{event("a", "2025-03-01T10:00:00Z"), event("bad", "2025-03-01T11:00:00Z")}, std::nullopt};
  EXPECT_EQ(storeErrorOf([&] { store->ingestChunks(writesOf({chunk}), utc); }),
            UsageStoreError(SQLITE_CONSTRAINT, "refused"));
  EXPECT_EQ(scalar(db(), "SELECT count(*) FROM sqlite_schema WHERE name = 'seen_day'"), "1");
  EXPECT_TRUE(everything().empty());
}

}  // namespace

}  // namespace tokvane
