#pragma once

// What the store's suites share: a look inside a store, raw SQL on its
// ledger, events and dates, a second connection and a fixture with a store
// over a ledger file.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Foundation/ThreadAnnotations.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "tests/support/LedgerQuery.hpp"
#include "tests/support/ZoneOverride.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/UnprivilegedUser.hpp"

namespace tokvane {

// Reaches the store's own connection: an in-memory ledger and per-connection
// settings can only be seen through it. The tests read it while no operation
// runs, without the store's lock.
struct UsageStoreInspector {
  static sqlite3* db(UsageStore& store) NO_THREAD_SAFETY_ANALYSIS { return store.file_.connection().handle(); }
  // Whether a caller waits for the store while another holds it.
  static bool othersWaiting(UsageStore& store) { return store.mutex_.othersWaiting(); }
  static void checkpointAfter(UsageStore& store, int pages) { store.checkpointer_.setMarkPages(pages); }
  // The log's frames after the last commit, as the store last noted them.
  static int loggedPages(UsageStore& store) { return store.checkpointer_.loggedPages(); }
  // Runs while the seen keys' index is built, before the build commits.
  static void whileIndexingSeenKeys(UsageStore& store, std::function<void()> run) {
    store.whileIndexingSeenKeys_ = std::move(run);
  }
};

inline void PrintTo(const UsageStoreError& error, std::ostream* out) { *out << error.what(); }

namespace storetesting {

using testing::asUnprivilegedUser;
using testing::LedgerQuery;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using testing::ZoneOverride;
using Rows = LedgerQuery::Rows;

inline constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// How long a store waits for a lock that the test holds until it has failed.
inline constexpr std::chrono::milliseconds kShortBusyTimeout(50);

// Tables and indexes of the ledger, without SQLite's own automatic indexes.
inline constexpr const char* kSchemaObjects = "SELECT count(*) FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%'";

// Every row of a query, each value as text: NULL as "NULL", reals with all
// their digits so that exact sums can be compared.
inline Rows query(sqlite3* db, const std::string& sql) { return LedgerQuery(db).rows(sql); }

inline std::string scalar(sqlite3* db, const std::string& sql) { return LedgerQuery(db).scalar(sql); }

inline void exec(sqlite3* db, const std::string& sql) { LedgerQuery(db).exec(sql); }

// A second connection to a ledger file, as another process would have.
class RawDB {
 public:
  explicit RawDB(const std::filesystem::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
    }
  }
  ~RawDB() { sqlite3_close(db_); }
  RawDB(const RawDB&) = delete;
  RawDB& operator=(const RawDB&) = delete;
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

inline Date at(const char* iso) {
  const auto date = ISO8601::parse(iso);
  EXPECT_TRUE(date.has_value()) << iso;
  return date.value_or(Date{});
}

inline UsageEvent event(std::string key, const char* iso, std::string model = "claude-sonnet-4-5",
                        std::string session = "s1", TokenCounts tokens = {1, 2, 3, 4, 5, 6},
                        std::optional<double> cost = std::nullopt, ProviderID provider = ProviderID::claude) {
  return UsageEvent{provider, std::move(model), std::move(session), std::move(key), at(iso), tokens, cost};
}

template <class Body>
inline UsageStoreError storeErrorOf(Body&& body) {
  try {
    body();
  } catch (const UsageStoreError& error) {
    return error;
  }
  ADD_FAILURE() << "no UsageStoreError thrown";
  return UsageStoreError(-1, "none");
}

// Holds the ledger's write lock from another connection, as another process
// would, and lets it go after `hold`, or without one once release() is
// called (at the latest when the holder goes).
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& path, std::optional<std::chrono::milliseconds> hold) : raw_(path) {
    exec(raw_.get(), "BEGIN IMMEDIATE; INSERT INTO limits VALUES('elsewhere', '{}')");
    thread_ = std::thread([this, hold] {
      std::unique_lock lock(mutex_);
      if (hold) {
        released_.wait_for(lock, *hold, [this] { return releasing_; });
      } else {
        released_.wait(lock, [this] { return releasing_; });
      }
      exec(raw_.get(), "COMMIT");
    });
  }
  ~LockHolder() {
    release();
    thread_.join();
  }

  void release() {
    {
      std::lock_guard lock(mutex_);
      releasing_ = true;
    }
    released_.notify_one();
  }

 private:
  RawDB raw_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool releasing_ = false;
  std::thread thread_;
};

// A ledger as version 1 of the schema left it: its script and some rows.
inline constexpr const char* versionOneLedger =
    "CREATE TABLE IF NOT EXISTS seen(key TEXT PRIMARY KEY, day TEXT NOT NULL);\n"
    "CREATE INDEX IF NOT EXISTS seen_day ON seen(day);\n"
    "CREATE TABLE IF NOT EXISTS daily(\n"
    "  provider TEXT NOT NULL, model TEXT NOT NULL, day TEXT NOT NULL,\n"
    "  uncached INTEGER NOT NULL DEFAULT 0, cache_read INTEGER NOT NULL DEFAULT 0,\n"
    "  w5m INTEGER NOT NULL DEFAULT 0, w1h INTEGER NOT NULL DEFAULT 0,\n"
    "  output INTEGER NOT NULL DEFAULT 0, reasoning INTEGER NOT NULL DEFAULT 0,\n"
    "  reported_usd REAL,\n"
    "  PRIMARY KEY(provider, model, day));\n"
    "CREATE INDEX IF NOT EXISTS daily_day ON daily(day);\n"
    "CREATE TABLE IF NOT EXISTS sessions(\n"
    "  provider TEXT NOT NULL, session_id TEXT NOT NULL, day TEXT NOT NULL,\n"
    "  PRIMARY KEY(provider, session_id));\n"
    "CREATE INDEX IF NOT EXISTS sessions_day ON sessions(day);\n"
    "CREATE TABLE IF NOT EXISTS cursors(path TEXT PRIMARY KEY, json TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS limits(provider TEXT PRIMARY KEY, json TEXT NOT NULL);\n"
    "PRAGMA user_version = 1;\n"
    "INSERT INTO seen VALUES('msg_old', '2025-03-01'), ('resp_old', '2025-03-02');\n"
    "INSERT INTO daily VALUES('claude', 'opus', '2025-03-01', 3, 100, 20, 0, 1, 0, NULL),"
    " ('codex', 'gpt-5', '2025-03-02', 50, 10, 0, 0, 9, 4, 0.5);\n"
    "INSERT INTO sessions VALUES('claude', 's1', '2025-03-01'), ('codex', 'c1', '2025-03-02');\n"
    "INSERT INTO cursors VALUES('/logs/a.jsonl', '{\"path\":\"/logs/a.jsonl\",\"inode\":1,\"offset\":10,"
    "\"context\":{\"provider\":\"claude\"}}');\n"
    "INSERT INTO limits VALUES('codex', '{}');";

class UsageStoreIngest : public ::testing::Test {
 protected:
  Rows daily() {
    return query(db(),
                 "SELECT provider, model, day, uncached, cache_read, w5m, w1h, output, reasoning, reported_usd "
                 "FROM daily ORDER BY rowid");
  }
  Rows sessions() { return query(db(), "SELECT provider, session_id, day FROM sessions ORDER BY rowid"); }
  Rows seen() { return query(db(), "SELECT key, day FROM seen ORDER BY rowid"); }
  Rows everything() {
    Rows all = daily();
    for (auto rows : {sessions(), seen()}) all.insert(all.end(), rows.begin(), rows.end());
    return all;
  }
  sqlite3* db() { return UsageStoreInspector::db(*store); }

  TempDir dir;
  const std::filesystem::path path = dir / "usage.sqlite";
  std::optional<UsageStore> store{std::in_place, path};
  const FixedOffsetCalendar utc;
};

// One chunk as the indexer hands it over: events, and a cursor or none.
struct TestChunk {
  std::vector<UsageEvent> events;
  std::optional<FileCursor> cursor;
};

inline std::vector<UsageStore::ChunkWrite> writesOf(const std::vector<TestChunk>& chunks) {
  std::vector<UsageStore::ChunkWrite> writes;
  writes.reserve(chunks.size());
  for (const auto& chunk : chunks) writes.push_back({&chunk.events, chunk.cursor ? &*chunk.cursor : nullptr});
  return writes;
}

// Every row of every table a chunk can change, in rowid order, so that the
// order of the writes shows too.
inline Rows ledgerRows(sqlite3* db) {
  Rows all;
  for (const char* sql :
       {"SELECT 'daily', * FROM daily ORDER BY rowid", "SELECT 'sessions', * FROM sessions ORDER BY rowid",
        "SELECT 'seen', * FROM seen ORDER BY rowid", "SELECT 'cursors', * FROM cursors ORDER BY rowid"}) {
    const Rows rows = query(db, sql);
    all.insert(all.end(), rows.begin(), rows.end());
  }
  return all;
}

// The indexes of the seen table, by name.
inline Rows seenIndexes(UsageStore& store) {
  return query(UsageStoreInspector::db(store),
               "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'seen' ORDER BY name");
}
// Chunks for an ingest of several at once, each case with the events the
// ledger holds before them.
struct ChunkCase {
  const char* name;
  std::vector<UsageEvent> before;  // already in the ledger
  std::vector<TestChunk> chunks;
};

inline std::vector<ChunkCase> chunkCases() {
  const auto cursorAt = [](const char* path, int64_t offset) {
    return FileCursor{path, 7, offset, {{"provider", "claude"}}};
  };
  const auto grok = [](std::string key, const char* iso, std::optional<double> cost, std::string session = "g") {
    return event(std::move(key), iso, "grok-4", std::move(session), {3, 0, 0, 0, 1, 0}, cost, ProviderID::grok);
  };
  return {
      {"keys repeated within and across chunks, and already counted",
       {event("old", "2025-03-01T08:00:00Z")},
       {{{event("a", "2025-03-01T10:00:00Z"), event("b", "2025-03-01T10:01:00Z"), event("a", "2025-03-01T10:02:00Z")},
         cursorAt("/logs/1.jsonl", 100)},
        {{event("b", "2025-03-01T11:00:00Z"), event("old", "2025-03-02T11:00:00Z"), event("c", "2025-03-02T00:00:00Z")},
         cursorAt("/logs/1.jsonl", 200)},
        {{event("c", "2025-03-02T01:00:00Z"), event("a", "2025-03-03T01:00:00Z")}, cursorAt("/logs/2.jsonl", 50)}}},
      {"costs added in event order within and across chunks",
       {grok("g0", "2025-03-01T09:00:00Z", 0.7)},
       {{{grok("g1", "2025-03-01T10:00:00Z", 0.1), grok("g2", "2025-03-01T10:01:00Z", std::nullopt),
          grok("g3", "2025-03-01T10:02:00Z", 0.2), grok("g4", "2025-03-01T10:03:00Z", 0.3),
          grok("g5", "2025-03-02T10:03:00Z", 1e16), grok("g6", "2025-03-02T10:04:00Z", 1.0),
          grok("g7", "2025-03-02T10:05:00Z", 1.0)},
         cursorAt("/grok/usage.json", 0)},
        {{grok("g8", "2025-03-01T11:00:00Z", 0.3), grok("g9", "2025-03-02T11:00:00Z", 1.0)}, std::nullopt},
        {{grok("g10", "2025-03-01T12:00:00Z", std::nullopt), grok("g11", "2025-03-03T12:00:00Z", 2.5)},
         cursorAt("/grok/usage.json", 0)}}},
      {"a session moves to its earliest day, whichever chunk brings it",
       {},
       {{{event("s-a", "2025-03-05T10:00:00Z", "m", "s1"), event("s-b", "2025-03-06T10:00:00Z", "m", "s2")},
         std::nullopt},
        {{event("s-c", "2025-03-03T10:00:00Z", "m", "s1")}, cursorAt("/logs/s.jsonl", 10)},
        {{event("s-d", "2025-03-04T10:00:00Z", "m", "s1"), event("s-e", "2025-03-01T10:00:00Z", "m", "")},
         cursorAt("/logs/s.jsonl", 20)}}},
      {"a reply's lines across chunks, its output growing",
       {event("r", "2025-03-01T09:00:00Z", "m", "s1", {1, 0, 0, 0, 2, 0})},
       {{{event("r", "2025-03-01T09:00:01Z", "m", "s1", {1, 0, 0, 0, 2, 0}),
          event("q", "2025-03-01T09:00:02Z", "m", "s1", {1, 0, 0, 0, 1, 0})},
         cursorAt("/logs/r.jsonl", 10)},
        {{event("r", "2025-03-02T00:00:00Z", "m", "s1", {1, 0, 0, 0, 30, 3}),
          event("q", "2025-03-01T09:00:03Z", "m", "s1", {1, 0, 0, 0, 9, 0})},
         cursorAt("/logs/r.jsonl", 20)},
        {{event("r", "2025-03-02T00:00:01Z", "m", "s1", {1, 0, 0, 0, 31, 1})}, std::nullopt}}},
      {"chunks without events, and cursors only where given",
       {},
       {{{}, cursorAt("/logs/empty.jsonl", 300)},
        {{event("x", "2025-03-01T10:00:00Z")}, std::nullopt},
        {{}, std::nullopt},
        {{event("y", "2025-03-01T10:00:00Z")}, cursorAt("/logs/y.jsonl", 40)}}},
  };
}

}  // namespace storetesting

}  // namespace tokvane
