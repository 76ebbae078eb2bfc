// What the ledger takes on disk: the step that makes a ledger give back its
// free pages, the pages a prune frees, and the write-ahead log of an idle
// ledger.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "tests/support/FailingWritesVFS.hpp"
#include "tests/support/LedgerQuery.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::FailingWritesVFS;
using testing::TempDir;
using Rows = testing::LedgerQuery::Rows;
using namespace std::chrono_literals;

// A connection of the test's own to a ledger file, as another program would
// open it; it reads every value as text (NULL as "NULL").
struct RawDB : testing::LedgerQuery {
  explicit RawDB(const fs::path& path) : LedgerQuery(path, Access::readWrite) {}
};

// Every row of every table, each table in a fixed order.
Rows everyRow(RawDB& db) {
  Rows all;
  for (const char* sql :
       {"SELECT 'seen', * FROM seen ORDER BY key", "SELECT 'daily', * FROM daily ORDER BY provider, model, day",
        "SELECT 'sessions', * FROM sessions ORDER BY provider, session_id",
        "SELECT 'cursors', * FROM cursors ORDER BY path", "SELECT 'limits', * FROM limits ORDER BY provider"}) {
    const Rows rows = db.rows(sql);
    all.insert(all.end(), rows.begin(), rows.end());
  }
  return all;
}

// A ledger as version 2 of the schema left it: no auto-vacuum, its rows,
// a cursor per log, and free pages where rows were deleted.
void writeVersionTwoLedger(const fs::path& path, const char* journalMode) {
  RawDB raw(path);
  raw.exec("PRAGMA page_size = 4096");
  raw.exec(std::string("PRAGMA journal_mode = ") + journalMode);
  raw.exec(
      "CREATE TABLE seen(key TEXT PRIMARY KEY, day TEXT NOT NULL,\n"
      "  provider TEXT, model TEXT, output INTEGER, reasoning INTEGER);\n"
      "CREATE TABLE daily(\n"
      "  provider TEXT NOT NULL, model TEXT NOT NULL, day TEXT NOT NULL,\n"
      "  uncached INTEGER NOT NULL DEFAULT 0, cache_read INTEGER NOT NULL DEFAULT 0,\n"
      "  w5m INTEGER NOT NULL DEFAULT 0, w1h INTEGER NOT NULL DEFAULT 0,\n"
      "  output INTEGER NOT NULL DEFAULT 0, reasoning INTEGER NOT NULL DEFAULT 0,\n"
      "  reported_usd REAL,\n"
      "  PRIMARY KEY(provider, model, day));\n"
      "CREATE INDEX daily_day ON daily(day);\n"
      "CREATE TABLE sessions(\n"
      "  provider TEXT NOT NULL, session_id TEXT NOT NULL, day TEXT NOT NULL,\n"
      "  PRIMARY KEY(provider, session_id));\n"
      "CREATE INDEX sessions_day ON sessions(day);\n"
      "CREATE TABLE cursors(path TEXT PRIMARY KEY, json TEXT NOT NULL);\n"
      "CREATE TABLE limits(provider TEXT PRIMARY KEY, json TEXT NOT NULL);\n"
      "CREATE INDEX seen_day ON seen(day);\n"
      "PRAGMA user_version = 2;");
  raw.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 800)\n"
      "INSERT INTO seen SELECT printf('msg_%06d_%s', i, hex(randomblob(8))),\n"
      "  printf('2025-%02d-%02d', 4 + i % 9, 1 + i % 28), 'claude', 'opus', i, 0 FROM n;\n"
      "INSERT INTO daily SELECT 'claude', 'opus', day, count(*), 2, 3, 4, sum(output), 0,\n"
      "  CASE WHEN count(*) % 2 = 0 THEN 0.25 END FROM seen GROUP BY day;\n"
      "INSERT INTO sessions SELECT 'claude', 's-' || day, day FROM seen GROUP BY day;\n"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)\n"
      "INSERT INTO cursors SELECT printf('/logs/%02d.jsonl', i),\n"
      "  printf('{\"path\":\"/logs/%02d.jsonl\",\"inode\":%d,\"offset\":%d,\"context\":{\"provider\":\"claude\"}}',"
      " i, i, i * 100) FROM n;\n"
      "INSERT INTO limits VALUES('codex', '{}');\n"
      // Pages set free, as a prune leaves them.
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)\n"
      "INSERT INTO seen SELECT hex(randomblob(300)), '2025-01-01', 'claude', 'opus', 1, 0 FROM n;\n"
      "DELETE FROM seen WHERE day < '2025-04-01';");
}

// Waits up to ten seconds for `done`; whether it came.
template <class Done>
bool eventually(Done&& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

UsageEvent event(const std::string& key, Date at) {
  return UsageEvent{
      ProviderID::claude, "claude-sonnet-4-5", "s-" + key.substr(0, 6), key, at, TokenCounts{1, 2, 3, 4, 5, 6},
      std::nullopt};
}

// ---------------------------------------------------------------------------
// The step to giving back free pages

TEST(UsageStoreFreePages, AVersionTwoLedgerIsRewrittenToGiveBackPagesKeepingEveryRowAndCursor) {
  for (const char* journalMode : {"wal", "delete"}) {
    SCOPED_TRACE(journalMode);
    TempDir dir;
    const fs::path path = dir / "usage.sqlite";
    writeVersionTwoLedger(path, journalMode);
    Rows before;
    {
      RawDB raw(path);
      before = everyRow(raw);
      ASSERT_EQ(raw.scalar("PRAGMA auto_vacuum"), "0");
      ASSERT_NE(raw.scalar("PRAGMA freelist_count"), "0");
    }
    ASSERT_GT(before.size(), 500u);
    {
      UsageStore store(path);
      EXPECT_EQ(store.cursor("/logs/07.jsonl")->offset, 700);
      // The rewrite's log was applied and cut before the store was used.
      EXPECT_EQ(store.diskUse().logBytes, 0u);
      EXPECT_EQ(store.diskUse().freePages, 0);
      RawDB raw(path);
      EXPECT_EQ(raw.scalar("PRAGMA user_version"), std::to_string(UsageStore::schemaVersion));
      EXPECT_EQ(raw.scalar("PRAGMA auto_vacuum"), "2");  // incremental
      EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
      EXPECT_EQ(everyRow(raw), before);
      // A key counted before the step still counts as counted.
      const std::string kept = raw.scalar("SELECT key FROM seen ORDER BY key LIMIT 1");
      UsageEvent again = event(kept, Date::fromUnix(1745000000));
      again.tokens = TokenCounts{};
      EXPECT_EQ(store.ingest({again}, FixedOffsetCalendar()), 0);
    }
    // Opened again, nothing is rewritten.
    const auto modified = fs::last_write_time(path);
    UsageStore again(path);
    RawDB raw(path);
    EXPECT_EQ(everyRow(raw), before);
    EXPECT_EQ(fs::last_write_time(path), modified);
  }
}

// However far the rewrite got when a write failed (a disk that fills up),
// the file is a ledger that opens with every row: still version 2 (which the
// store uses as it is), or already version 3. The next opening finishes it.
TEST(UsageStoreFreePages, ARewriteThatFailsAnywhereLeavesAUsableLedgerWithEveryRow) {
  TempDir source;
  const fs::path original = source / "usage.sqlite";
  writeVersionTwoLedger(original, "wal");
  Rows before;
  {
    RawDB raw(original);
    before = everyRow(raw);
  }
  bool openedAsVersionTwo = false;
  // Every point early on, then further apart (a tenth more writes each time).
  for (int allowed = 0;; allowed += 1 + allowed / 10) {
    SCOPED_TRACE("writes allowed: " + std::to_string(allowed));
    ASSERT_LT(allowed, 20000) << "the rewrite never got through";
    TempDir dir;
    const fs::path path = dir / "usage.sqlite";
    fs::copy_file(original, path);
    bool refused = false;
    bool opened = false;
    {
      FailingWritesVFS failing(allowed);
      try {
        UsageStore store(path);
        opened = true;
      } catch (const UsageStoreError&) {
        // The disk is full: this opening may fail, the file must not suffer.
      }
      refused = failing.refusedAny();
    }
    {
      RawDB raw(path);
      ASSERT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
      const std::string version = raw.scalar("PRAGMA user_version");
      ASSERT_TRUE(version == "2" || version == "3") << version;
      if (version == "3") {
        EXPECT_EQ(raw.scalar("PRAGMA auto_vacuum"), "2");
      }
      if (opened && version == "2") openedAsVersionTwo = true;
      ASSERT_EQ(everyRow(raw), before);
    }
    {
      UsageStore store(path);
      EXPECT_EQ(store.cursor("/logs/40.jsonl")->offset, 4000);
      RawDB raw(path);
      EXPECT_EQ(raw.scalar("PRAGMA user_version"), "3");
      EXPECT_EQ(raw.scalar("PRAGMA auto_vacuum"), "2");
      ASSERT_EQ(everyRow(raw), before);
    }
    if (!refused) break;
  }
  // Some failure came in the rewrite itself, after which the store opened.
  EXPECT_TRUE(openedAsVersionTwo);
}

// ---------------------------------------------------------------------------
// Pruning and the idle log

class UsageStoreDiskUse : public ::testing::Test {
 protected:
  // `count` events, one key each, spread over the `days` days before 2025-06-30.
  static std::vector<UsageEvent> eventsOverDays(int count, int days) {
    std::vector<UsageEvent> events;
    events.reserve(static_cast<size_t>(count));
    const Date last = Date::fromUnix(1751284800);  // 2025-06-30T12:00:00Z
    for (int i = 0; i < count; ++i) {
      // Keys all over the index, as message ids are.
      const std::string key =
          "msg_" + std::to_string((static_cast<uint64_t>(i) * 2654435761u) % 1000003u) + "_abcdefghijklmnopqrstuvwxyz";
      events.push_back(event(key, last - 86400.0 * (i % days)));
    }
    return events;
  }

  // The ledger file alone, copied without its log: what is on disk in it.
  Rows fileAlone(const char* sql) {
    const fs::path copy = dir / "copy.sqlite";
    fs::remove(copy);
    fs::copy_file(path, copy);
    RawDB raw(copy);
    return raw.rows(sql);
  }

  TempDir dir;
  const fs::path path = dir / "usage.sqlite";
  const FixedOffsetCalendar utc;
};

// A pass of the checkpoint cuts the file only when no commit comes while it
// copies: with another caller writing every few milliseconds, the store
// still gets there.
TEST_F(UsageStoreDiskUse, APruneGivesItsPagesBackAndLeavesTheLedgerFileHoldingOnlyWhatStays) {
  for (const bool othersWrite : {false, true}) {
    SCOPED_TRACE(othersWrite ? "another caller writes meanwhile" : "alone");
    fs::remove(path);
    fs::remove(path.string() + "-wal");
    fs::remove(path.string() + "-shm");
    UsageStore store(path);
    {
      RawDB raw(path);
      ASSERT_EQ(raw.scalar("PRAGMA auto_vacuum"), "2");  // a new ledger, without a rewrite
    }
    ASSERT_EQ(store.ingest(eventsOverDays(20000, 400), utc), 20000);
    const UsageStore::DiskUse full = store.diskUse();

    std::atomic<bool> stop{false};
    std::thread writer;
    if (othersWrite) {
      writer = std::thread([&] {
        for (int i = 0; !stop; ++i) {
          store.save(FileCursor{"/logs/live.jsonl", 1, i, {}});
          std::this_thread::sleep_for(2ms);
        }
      });
    }
    // The last 100 of 400 days stay.
    store.prune(Date::fromUnix(1751284800 - 99 * 86400.0), utc);
    const bool settled = eventually([&] {
      const UsageStore::DiskUse use = store.diskUse();
      return use.freePages == 0 && static_cast<int64_t>(use.fileBytes) == use.pages * use.pageSize;
    });
    stop = true;
    if (writer.joinable()) writer.join();
    ASSERT_TRUE(settled) << "free pages: " << store.diskUse().freePages;
    const UsageStore::DiskUse pruned = store.diskUse();
    // (Three quarters of the rows went; the pages left are those the rows
    // that stay are spread over, and the day index built back.)
    EXPECT_LT(pruned.pages, full.pages * 3 / 4);
    EXPECT_LT(static_cast<int64_t>(pruned.fileBytes), full.pages * full.pageSize * 3 / 4);
    // The file itself holds the pruned ledger, without its log.
    EXPECT_EQ(fileAlone("SELECT count(*), min(day) FROM seen"), (Rows{{"5000", "2025-03-23"}}));
    EXPECT_EQ(fileAlone("SELECT count(*) FROM daily"), (Rows{{"100"}}));
    EXPECT_EQ(fileAlone("PRAGMA integrity_check"), (Rows{{"ok"}}));
    // And the store goes on as before.
    EXPECT_EQ(store.ingest(eventsOverDays(20000, 400), utc), 15000);
  }
}

TEST_F(UsageStoreDiskUse, AnIdleLedgerHasItsLogCutAndEveryWriteStartsTheWaitAgain) {
  UsageStore store(path);
  constexpr auto idle = 400ms;
  store.truncateLogAfterIdle(idle);
  const std::vector<UsageEvent> events = eventsOverDays(3000, 30);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Writes that come closer together than the idle time keep the log.
    auto previous = std::chrono::steady_clock::now();
    auto longestGap = std::chrono::steady_clock::duration::zero();
    bool keptThroughout = true;
    for (int i = 0; i < 20; ++i) {
      const int first = i * 150;
      ASSERT_EQ(store.ingest(std::vector<UsageEvent>(events.begin() + first, events.begin() + first + 150), utc),
                round == 0 ? 150 : 0);
      store.save(FileCursor{"/logs/a.jsonl", 1, round * 100 + i, {}});
      const auto now = std::chrono::steady_clock::now();
      longestGap = std::max(longestGap, now - previous);
      previous = now;
      keptThroughout = keptThroughout && store.diskUse().logBytes > 0;
      std::this_thread::sleep_for(10ms);
    }
    // (Unless the machine paused the test for longer than that.)
    if (longestGap < idle) {
      EXPECT_TRUE(keptThroughout);
    }

    // Then, quiet: the log is applied and its file cut.
    EXPECT_TRUE(eventually([&] { return store.diskUse().logBytes == 0; }));
    EXPECT_EQ(fileAlone("SELECT count(*) FROM seen"), (Rows{{"3000"}}));
    const Rows cursors = fileAlone("SELECT json FROM cursors");
    ASSERT_EQ(cursors.size(), 1u);
    EXPECT_EQ(FileCursor::fromJSONText(cursors[0][0]).offset, round * 100 + 19);
  }
}

}  // namespace
}  // namespace tokvane
