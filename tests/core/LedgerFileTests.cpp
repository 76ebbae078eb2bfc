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
#include "TokvaneCore/Store/LedgerFile.hpp"
#include "TokvaneCore/Store/LedgerOpeningLock.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "tests/core/UsageStoreTesting.hpp"
#include "tests/support/TempDir.hpp"

// The ledger file: its opening, the schema step, the page check and the
// busy timeout, seen through the store.

namespace tokvane {

namespace {

using namespace storetesting;

TEST(UsageStoreOpening, FreshFileGetsTheWholeSchema) {
  TempDir dir;
  UsageStore store(dir / "usage.sqlite");
  sqlite3* db = UsageStoreInspector::db(store);

  EXPECT_EQ(scalar(db, "PRAGMA user_version"), std::to_string(UsageStore::schemaVersion));
  EXPECT_EQ(UsageStore::schemaVersion, 3);
  EXPECT_EQ(scalar(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(db, "PRAGMA synchronous"), "1");
  EXPECT_EQ(query(db, "SELECT type, name, tbl_name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' ORDER BY name"),
            (Rows{{"table", "cursors", "cursors"},
                  {"table", "daily", "daily"},
                  {"index", "daily_day", "daily"},
                  {"table", "limits", "limits"},
                  {"table", "seen", "seen"},
                  {"index", "seen_day", "seen"},
                  {"index", "seen_key", "seen"},
                  {"table", "sessions", "sessions"},
                  {"index", "sessions_day", "sessions"}}));

  // name, declared type, not null, default, position in the primary key
  const auto columns = [&](const char* table) {
    return query(db, std::string("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('") + table +
                         "') ORDER BY cid");
  };
  EXPECT_EQ(columns("seen"), (Rows{{"key", "TEXT", "1", "NULL", "0"},
                                   {"day", "TEXT", "1", "NULL", "0"},
                                   {"provider", "TEXT", "0", "NULL", "0"},
                                   {"model", "TEXT", "0", "NULL", "0"},
                                   {"output", "INTEGER", "0", "NULL", "0"},
                                   {"reasoning", "INTEGER", "0", "NULL", "0"}}));
  EXPECT_EQ(columns("daily"), (Rows{{"provider", "TEXT", "1", "NULL", "1"},
                                    {"model", "TEXT", "1", "NULL", "2"},
                                    {"day", "TEXT", "1", "NULL", "3"},
                                    {"uncached", "INTEGER", "1", "0", "0"},
                                    {"cache_read", "INTEGER", "1", "0", "0"},
                                    {"w5m", "INTEGER", "1", "0", "0"},
                                    {"w1h", "INTEGER", "1", "0", "0"},
                                    {"output", "INTEGER", "1", "0", "0"},
                                    {"reasoning", "INTEGER", "1", "0", "0"},
                                    {"reported_usd", "REAL", "0", "NULL", "0"}}));
  EXPECT_EQ(columns("sessions"), (Rows{{"provider", "TEXT", "1", "NULL", "1"},
                                       {"session_id", "TEXT", "1", "NULL", "2"},
                                       {"day", "TEXT", "1", "NULL", "0"}}));
  EXPECT_EQ(columns("cursors"), (Rows{{"path", "TEXT", "0", "NULL", "1"}, {"json", "TEXT", "1", "NULL", "0"}}));
  EXPECT_EQ(columns("limits"), (Rows{{"provider", "TEXT", "0", "NULL", "1"}, {"json", "TEXT", "1", "NULL", "0"}}));
  EXPECT_EQ(query(db, "SELECT name FROM pragma_index_info('seen_day')"), (Rows{{"day"}}));
  EXPECT_EQ(query(db, "SELECT name FROM pragma_index_info('seen_key')"), (Rows{{"key"}}));
  EXPECT_EQ(scalar(db, "SELECT \"unique\" FROM pragma_index_list('seen') WHERE name = 'seen_key'"), "1");
  EXPECT_EQ(query(db, "SELECT name FROM pragma_index_info('daily_day')"), (Rows{{"day"}}));
  EXPECT_EQ(query(db, "SELECT name FROM pragma_index_info('sessions_day')"), (Rows{{"day"}}));
}

TEST(UsageStoreOpening, MemoryComponentOpensAPrivateLedgerWhateverTheFolder) {
  TempDir dir;
  for (const std::filesystem::path& url : {std::filesystem::path(":memory:"), dir / ":memory:",
                                           std::filesystem::path("/no/such/folder/:memory:"), dir / ":memory:/"}) {
    SCOPED_TRACE(url.string());
    UsageStore first(url);
    UsageStore second(url);
    sqlite3* db = UsageStoreInspector::db(first);
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), "3");
    EXPECT_EQ(scalar(db, "PRAGMA journal_mode"), "memory");
    EXPECT_EQ(scalar(db, kSchemaObjects), "9");
    // Each store has its own database.
    EXPECT_EQ(first.ingest({event("k", "2025-03-01T10:00:00Z")}, FixedOffsetCalendar()), 1);
    EXPECT_EQ(second.ingest({event("k", "2025-03-01T10:00:00Z")}, FixedOffsetCalendar()), 1);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_FALSE(std::filesystem::exists("/no/such/folder"));
}

TEST(UsageStoreOpening, MissingFolderFailsWithCannotOpenAndCreatesNothing) {
  TempDir dir;
  const auto error = storeErrorOf([&] { UsageStore store(dir / "missing" / "usage.sqlite"); });
  EXPECT_EQ(error, UsageStoreError(SQLITE_CANTOPEN, "unable to open database file"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(UsageStoreOpening, CurrentLedgerRunsNoSchemaStatementAgain) {
  TempDir dir;
  const auto path = dir / "usage.sqlite";
  { UsageStore store(path); }
  {
    // A mark the schema script would not leave alone if it ran again.
    RawDB raw(path);
    exec(raw.get(), "DROP INDEX seen_day");
  }
  UsageStore store(path);
  sqlite3* db = UsageStoreInspector::db(store);
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), std::to_string(UsageStore::schemaVersion));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'seen_day'"), "0");
  EXPECT_EQ(scalar(db, "PRAGMA journal_mode"), "wal");
}

// A ledger this program cannot use is refused like an unreadable one, and
// nothing of the file changes: not its tables, not its version, not the
// journal mode in its header.
TEST(UsageStoreOpening, NewerOrTablelessOrForeignLedgersAreRefusedUntouched) {
  const std::string current = std::to_string(UsageStore::schemaVersion);
  const std::string newer = std::to_string(UsageStore::schemaVersion + 1);
  struct Case {
    const char* name;
    std::string sql;
    UsageStoreError expected;
  };
  const Case cases[] = {
      {"the next version",
       "CREATE TABLE seen(key TEXT PRIMARY KEY, day TEXT NOT NULL); PRAGMA user_version = " + newer,
       {UsageStore::newerVersionCode, "ledger version " + newer + " is newer than this program's " + current}},
      {"version 99",
       "CREATE TABLE other(x); PRAGMA user_version = 99",
       {UsageStore::newerVersionCode, "ledger version 99 is newer than this program's " + current}},
      {"the current version without the tables",
       "CREATE TABLE other(x); PRAGMA user_version = " + current,
       {SQLITE_CORRUPT, "the ledger has no table seen"}},
      {"the current version missing one table",
       "CREATE TABLE seen(key TEXT PRIMARY KEY, day TEXT NOT NULL); CREATE TABLE daily(x); "
       "CREATE TABLE sessions(x); CREATE TABLE cursors(path TEXT PRIMARY KEY, json TEXT NOT NULL); "
       "PRAGMA user_version = " +
           current,
       {SQLITE_CORRUPT, "the ledger has no table limits"}},
      {"another program's database",
       "CREATE TABLE daily(x INTEGER); INSERT INTO daily VALUES(7)",
       {SQLITE_ERROR, "no such column: day"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "usage.sqlite";
    {
      RawDB raw(path);
      exec(raw.get(), c.sql);
    }
    const std::string before = readFile(path);
    ASSERT_EQ(before.substr(18, 2), std::string("\x01\x01", 2)) << "made in rollback-journal mode";

    EXPECT_EQ(storeErrorOf([&] { UsageStore store(path); }), c.expected);
    EXPECT_EQ(readFile(path), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "usage.sqlite-wal"));
    EXPECT_FALSE(std::filesystem::exists(dir / "usage.sqlite-journal"));
  }
}

TEST(UsageStoreLocking, TheBusyTimeoutIsFiveSecondsUnlessGiven) {
  using std::chrono::milliseconds;
  struct Case {
    std::optional<milliseconds> given;
    const char* applied;
  };
  const Case cases[] = {
      {std::nullopt, "5000"},
      {milliseconds(40), "40"},
      {milliseconds(0), "0"},
      {milliseconds(-3), "0"},
      {milliseconds(int64_t{1} << 40), "2147483647"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.applied);
    std::optional<UsageStore> store;
    if (c.given) {
      store.emplace(":memory:", UsageStore::Options{.busyTimeout = *c.given});
    } else {
      store.emplace(":memory:");
    }
    EXPECT_EQ(scalar(UsageStoreInspector::db(*store), "PRAGMA busy_timeout"), c.applied);
  }
}

TEST(UsageStoreLocking, ALockHeldForAMomentIsWaitedFor) {
  TempDir dir;
  const auto path = dir / "usage.sqlite";
  UsageStore store(path);
  {
    LockHolder holder(path, std::chrono::milliseconds(100));
    EXPECT_EQ(store.ingest({event("k1", "2025-03-01T10:00:00Z")}, FixedOffsetCalendar()), 1);
    store.save(FileCursor{"/logs/a.jsonl", 1, 10, {}});
  }
  EXPECT_EQ(scalar(UsageStoreInspector::db(store), "SELECT count(*) FROM seen"), "1");
  EXPECT_TRUE(store.cursor("/logs/a.jsonl").has_value());
}

TEST(UsageStoreLocking, ALockHeldTooLongFailsAfterTheBusyTimeout) {
  TempDir dir;
  const auto path = dir / "usage.sqlite";
  const std::chrono::milliseconds busyTimeout(100);
  UsageStore store(path, {.busyTimeout = busyTimeout});
  // Held until the store has given up.
  LockHolder holder(path, std::nullopt);
  const auto started = std::chrono::steady_clock::now();
  const auto error = storeErrorOf([&] { store.ingest({event("k1", "2025-03-01T10:00:00Z")}, FixedOffsetCalendar()); });
  const auto waited = std::chrono::steady_clock::now() - started;
  holder.release();
  EXPECT_EQ(error.code, SQLITE_BUSY);
  EXPECT_GE(waited, busyTimeout - std::chrono::milliseconds(10));
  EXPECT_LT(waited, busyTimeout + std::chrono::milliseconds(1500));
}

TEST(UsageStoreOpening, VersionZeroKeepsExistingTablesAndAddsTheMissingOnes) {
  TempDir dir;
  const auto path = dir / "usage.sqlite";
  {
    RawDB raw(path);
    exec(raw.get(),
         "CREATE TABLE seen(key TEXT PRIMARY KEY, day TEXT NOT NULL);"
         "INSERT INTO seen VALUES('old-key', '2025-01-02');"
         "CREATE TABLE cursors(path TEXT PRIMARY KEY, json TEXT NOT NULL);"
         "INSERT INTO cursors VALUES('/logs/a.jsonl', '{}');");
  }
  UsageStore store(path);
  sqlite3* db = UsageStoreInspector::db(store);
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), "3");
  EXPECT_EQ(query(db, "SELECT * FROM seen"), (Rows{{"old-key", "2025-01-02", "NULL", "NULL", "NULL", "NULL"}}));
  EXPECT_EQ(query(db, "SELECT * FROM cursors"), (Rows{{"/logs/a.jsonl", "{}"}}));
  EXPECT_EQ(scalar(db, kSchemaObjects), "8");
  // The kept key still counts as seen.
  EXPECT_EQ(store.ingest({event("old-key", "2025-03-01T10:00:00Z")}, FixedOffsetCalendar()), 0);
}

TEST(UsageStoreOpening, VersionOneLedgerIsMigratedKeepingEveryRow) {
  TempDir dir;
  const auto path = dir / "usage.sqlite";
  const char* others =
      "SELECT 'daily', * FROM daily UNION ALL SELECT 'sessions', *, 0, 0, 0, 0, 0, 0, 0 FROM sessions "
      "UNION ALL SELECT 'cursors', *, 0, 0, 0, 0, 0, 0, 0, 0 FROM cursors "
      "UNION ALL SELECT 'limits', *, 0, 0, 0, 0, 0, 0, 0, 0 FROM limits";
  Rows before;
  {
    RawDB raw(path);
    exec(raw.get(), versionOneLedger);
    before = query(raw.get(), others);
  }
  ASSERT_EQ(before.size(), 6u);
  {
    UsageStore store(path);
    sqlite3* db = UsageStoreInspector::db(store);
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), "3");
    EXPECT_EQ(query(db, others), before);
    EXPECT_EQ(query(db, "SELECT * FROM seen ORDER BY key"),
              (Rows{{"msg_old", "2025-03-01", "NULL", "NULL", "NULL", "NULL"},
                    {"resp_old", "2025-03-02", "NULL", "NULL", "NULL", "NULL"}}));
    EXPECT_EQ(scalar(db, kSchemaObjects), "8");
    EXPECT_EQ(store.cursor("/logs/a.jsonl")->offset, 10);

    // A key counted before the migration remembers no output: its later,
    // larger line is never added. A new key's is.
    const FixedOffsetCalendar utc;
    EXPECT_EQ(store.ingest({event("msg_old", "2025-03-01T10:00:00Z", "opus", "s1", {3, 100, 20, 0, 900, 0})}, utc), 0);
    EXPECT_EQ(query(db, others), before);
    EXPECT_EQ(store.ingest({event("msg_new", "2025-03-01T11:00:00Z", "opus", "s1", {1, 0, 0, 0, 2, 0})}, utc), 1);
    EXPECT_EQ(store.ingest({event("msg_new", "2025-03-01T11:00:05Z", "opus", "s1", {1, 0, 0, 0, 40, 0})}, utc), 0);
    EXPECT_EQ(query(db, "SELECT uncached, output FROM daily WHERE model = 'opus'"), (Rows{{"4", "41"}}));
  }
  // Opened again, the migrated ledger is left as it is.
  UsageStore again(path);
  sqlite3* db = UsageStoreInspector::db(again);
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), "3");
  EXPECT_EQ(query(db, "SELECT key, output FROM seen ORDER BY key"),
            (Rows{{"msg_new", "40"}, {"msg_old", "NULL"}, {"resp_old", "NULL"}}));
}

// Read-only, a ledger of version 1 is read as it is: nothing of the file
// changes, every write is refused, and once it is opened for writing it is
// migrated as at any opening.
TEST(UsageStoreOpening, ReadOnlyLedgerIsReadAsItIsUntilOpenedForWriting) {
  TempDir dir;
  const auto path = dir / "usage.sqlite";
  {
    RawDB raw(path);
    exec(raw.get(), versionOneLedger);
  }
  const std::string before = readFile(path);
  const FixedOffsetCalendar utc;
  bool refused = true;
  UsageStore store(path, {.access = UsageStore::Access::readOnly, .writingRefused = [&] { return refused; }});
  EXPECT_TRUE(store.isReadOnly());
  EXPECT_EQ(store.cursor("/logs/a.jsonl")->offset, 10);
  const UsageSummary summary = store.summary(30, at("2025-03-03T12:00:00Z"), utc, PriceTable());
  EXPECT_EQ(summary.tokens.uncachedInput, 53);
  EXPECT_EQ(summary.sessions, 2);
  const auto readOnly = UsageStoreError(SQLITE_READONLY, "attempt to write a readonly database");
  EXPECT_EQ(storeErrorOf([&] { store.ingest({event("msg_new", "2025-03-01T11:00:00Z")}, utc); }), readOnly);
  EXPECT_EQ(storeErrorOf([&] { store.save(FileCursor{"/logs/b.jsonl", 2, 20, {}}); }), readOnly);
  EXPECT_EQ(storeErrorOf([&] { store.prune(at("2025-03-02T12:00:00Z"), utc); }), readOnly);
  EXPECT_EQ(storeErrorOf([&] { store.setLimits(ProviderLimits(), ProviderID::claude); }), readOnly);
  EXPECT_EQ(storeErrorOf([&] { store.resetCursors(ProviderID::claude); }), readOnly);
  EXPECT_EQ(storeErrorOf([&] { store.reopenForWriting(); }), readOnly);
  EXPECT_TRUE(store.isReadOnly());
  EXPECT_EQ(readFile(path), before);

  refused = false;
  EXPECT_TRUE(store.reopenForWriting());
  EXPECT_FALSE(store.isReadOnly());
  EXPECT_EQ(scalar(UsageStoreInspector::db(store), "PRAGMA user_version"), std::to_string(UsageStore::schemaVersion));
  EXPECT_EQ(store.ingest({event("msg_new", "2025-03-01T11:00:00Z")}, utc), 1);
  EXPECT_EQ(store.cursor("/logs/a.jsonl")->offset, 10);
}

TEST(UsageStoreOpening, UnusableFilesFailAndStayUntouched) {
  TempDir source;
  const auto ledger = source / "ledger.sqlite";
  {
    UsageStore store(ledger);
    std::vector<UsageEvent> events;
    events.reserve(3000);
    for (int i = 0; i < 3000; ++i) events.push_back(event("key-" + std::to_string(i), "2025-03-01T10:00:00Z"));
    ASSERT_EQ(store.ingest(events, FixedOffsetCalendar()), 3000);
  }
  ASSERT_FALSE(std::filesystem::exists(source / "ledger.sqlite-wal"));  // checkpointed on close
  const std::string bytes = readFile(ledger);
  ASSERT_GT(bytes.size(), 16384u);

  struct Case {
    const char* name;
    std::string content;
    bool readOnly;
    UsageStoreError expected;
  };
  const Case cases[] = {
      {"text file", "just some notes, not a ledger\n", false, {SQLITE_NOTADB, "file is not a database"}},
      {"cut inside the header", bytes.substr(0, 60), false, {SQLITE_CORRUPT, "database disk image is malformed"}},
      {"cut at a page boundary", bytes.substr(0, 8192), false, {SQLITE_CORRUPT, "database disk image is malformed"}},
      {"cut inside a page",
       bytes.substr(0, bytes.size() / 2 + 100),
       false,
       {SQLITE_CORRUPT, "database disk image is malformed"}},
      {"write-protected ledger", bytes, true, {SQLITE_READONLY, "attempt to write a readonly database"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "usage.sqlite";
    writeFile(path, c.content);
    if (c.readOnly) {
      std::filesystem::permissions(dir.path(), std::filesystem::perms::all, std::filesystem::perm_options::add);
      std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    }
    std::optional<UsageStoreError> error;
    const auto open = [&] { error = storeErrorOf([&] { UsageStore store(path); }); };
    if (c.readOnly) {
      asUnprivilegedUser(open);
    } else {
      open();
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, c.expected);
    EXPECT_EQ(readFile(path), c.content);
    EXPECT_FALSE(std::filesystem::exists(dir / "usage.sqlite-wal"));
  }
}

// Reading every page for damage costs an opening more the larger the ledger
// grows, so a store told its day reads them at the day's first opening
// alone; one never checked on a day, or last checked on another, is read
// and a damaged page refused there, its file untouched.
TEST(UsageStoreOpening, PagesAreReadForDamageAtTheDaysFirstOpeningOnly) {
  TempDir dir;
  const auto path = dir / "usage.sqlite";
  const auto writeLedger = [&] {
    std::filesystem::remove(path);
    UsageStore store(path);
    std::vector<UsageEvent> events;
    events.reserve(3000);
    for (int i = 0; i < 3000; ++i) events.push_back(event("key-" + std::to_string(i), "2025-03-01T10:00:00Z"));
    ASSERT_EQ(store.ingest(events, FixedOffsetCalendar()), 3000);
  };
  // A page of the seen keys overwritten in the middle of its cells.
  const auto damagePage = [&] {
    std::string bytes = readFile(path);
    ASSERT_GT(bytes.size(), 3u * 16384u);
    bytes.replace(2 * 16384 + 8, 64, std::string(64, '\x5a'));
    writeFile(path, bytes);
  };
  // Whether an opening with `today` (empty: without a day) read the pages.
  const auto opening = [&](const std::string& today, UsageStore::Access access = UsageStore::Access::readWrite) {
    UsageStore store(path, {.access = access, .today = today});
    return store.checkedPagesAtOpening();
  };
  // The refusal of an opening with `today`, which must fail.
  const auto refusalOf = [&](const std::string& today) {
    return storeErrorOf([&] { UsageStore store(path, {.busyTimeout = kShortBusyTimeout, .today = today}); });
  };

  writeLedger();
  EXPECT_TRUE(opening("20260101"));
  EXPECT_FALSE(opening("20260101"));
  EXPECT_FALSE(opening("20260101", UsageStore::Access::readOnly));
  EXPECT_TRUE(opening("20260102", UsageStore::Access::readOnly));  // noted by a writer only
  EXPECT_TRUE(opening("20260102"));
  EXPECT_FALSE(opening("20260102"));
  EXPECT_TRUE(opening(""));
  EXPECT_FALSE(opening("20260102"));  // an opening without a day leaves the note

  // Never checked with a day: the first opening finds the damaged page.
  writeLedger();
  damagePage();
  std::string before = readFile(path);
  const UsageStoreError error = refusalOf("20260101");
  EXPECT_EQ(error.code, SQLITE_CORRUPT);
  EXPECT_NE(std::string(error.what()).find("the ledger is damaged: "), std::string::npos) << error.what();
  EXPECT_EQ(readFile(path), before);
  // Refused, it noted nothing: the next opening that day reads it again.
  EXPECT_EQ(refusalOf("20260101"), error);

  // Checked sound one day and damaged since: left that day to the reads
  // that reach it, and found at the next day's first opening.
  writeLedger();
  ASSERT_TRUE(opening("20260101"));
  damagePage();
  before = readFile(path);
  EXPECT_FALSE(opening("20260101"));
  EXPECT_EQ(refusalOf("20260102").code, SQLITE_CORRUPT);
  EXPECT_EQ(readFile(path), before);
}

// The opening lock: exclusive for an opening that may write, shared for a
// reader's, on the ledger's folder, so that a reader needs to create
// nothing, in a write-protected folder too; it goes with its holder.
TEST(LedgerOpeningLock, WritersOpenOneAtATimeAndReadersTogether) {
  using Mode = LedgerOpeningLock::Mode;
  const std::chrono::milliseconds shortWait(60);
  struct Case {
    Mode first;
    Mode second;
    bool secondHeld;
  };
  const Case cases[] = {
      {Mode::shared, Mode::shared, true},
      {Mode::shared, Mode::exclusive, false},
      {Mode::exclusive, Mode::shared, false},
      {Mode::exclusive, Mode::exclusive, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first == Mode::shared ? "shared" : "exclusive") + " then " +
                 (c.second == Mode::shared ? "shared" : "exclusive"));
    TempDir dir;
    const std::string ledger = (dir / "usage.sqlite").string();
    std::optional<LedgerOpeningLock> first(std::in_place, ledger, c.first);
    ASSERT_TRUE(first->held());
    const auto started = std::chrono::steady_clock::now();
    {
      const LedgerOpeningLock second(ledger, c.second, shortWait);
      EXPECT_EQ(second.held(), c.secondHeld);
      if (!c.secondHeld) {
        EXPECT_GE(std::chrono::steady_clock::now() - started, shortWait);
      }
    }
    // Another ledger's folder is another lock.
    TempDir elsewhere;
    EXPECT_TRUE(LedgerOpeningLock((elsewhere / "usage.sqlite").string(), Mode::exclusive, shortWait).held());
    first.reset();
    EXPECT_TRUE(LedgerOpeningLock(ledger, Mode::exclusive, shortWait).held()) << "released with its holder";
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the lock makes no file";
  }

  // Nothing to lock: a ledger in memory, a folder that is not there.
  EXPECT_FALSE(LedgerOpeningLock(":memory:", Mode::exclusive).held());
  TempDir dir;
  EXPECT_FALSE(LedgerOpeningLock((dir / "missing" / "usage.sqlite").string(), Mode::shared).held());

  // A folder its user may read but not write: a reader still takes it.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                               std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
  asUnprivilegedUser([&] { EXPECT_TRUE(LedgerOpeningLock((dir / "usage.sqlite").string(), Mode::shared).held()); });
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

// Two programs started together: the second must never judge a file the
// first is still making (a new ledger half written looks cut short). An
// opening, a reader's or a writer's, waits while another holds the opening
// lock, and then opens the ledger that one finished.
TEST(UsageStoreOpening, AnOpeningWaitsForAnotherAndJudgesOnlyTheFileItLeft) {
  TempDir source;
  const auto finished = source / "usage.sqlite";
  {
    UsageStore store(finished);
    std::vector<UsageEvent> events;
    events.reserve(3000);
    for (int i = 0; i < 3000; ++i) events.push_back(event("key-" + std::to_string(i), "2025-03-01T10:00:00Z"));
    ASSERT_EQ(store.ingest(events, FixedOffsetCalendar()), 3000);
  }
  const std::string bytes = readFile(finished);
  for (const auto access : {UsageStore::Access::readWrite, UsageStore::Access::readOnly}) {
    SCOPED_TRACE(access == UsageStore::Access::readWrite ? "writer" : "reader");
    TempDir dir;
    const auto path = dir / "usage.sqlite";
    // Another opening is making the file: half of it is there so far.
    std::optional<LedgerOpeningLock> other(std::in_place, path.string(), LedgerOpeningLock::Mode::exclusive);
    ASSERT_TRUE(other->held());
    writeFile(path, bytes.substr(0, bytes.size() / 2));

    std::atomic<bool> opened{false};
    std::optional<UsageStoreError> error;
    std::string keys;
    std::thread opener([&] {
      try {
        UsageStore store(path, {.access = access});
        keys = scalar(UsageStoreInspector::db(store), "SELECT count(*) FROM seen");
      } catch (const UsageStoreError& thrown) {
        error = thrown;
      }
      opened = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(opened) << "it waits for the other opening";
    writeFile(path, bytes);
    other.reset();
    opener.join();
    EXPECT_FALSE(error.has_value()) << (error ? error->what() : "");
    EXPECT_EQ(keys, "3000");
  }
}

// Whether a ledger is held open, told by the locks SQLite keeps on it,
// whoever holds them (a store, another connection); a closed ledger and a
// missing one are not.
TEST(UsageStoreOpening, HeldOpenTellsWhetherAnyConnectionHasTheLedgerOpen) {
  TempDir dir;
  const auto path = dir / "usage.sqlite";
  const std::string ledger = path.string();
  EXPECT_EQ(LedgerFile::heldOpen(ledger), false) << "no file";
  { UsageStore store(path); }
  EXPECT_EQ(LedgerFile::heldOpen(ledger), false) << "a closed ledger";
  struct Case {
    const char* name;
    std::function<std::shared_ptr<void>()> open;
  };
  const Case cases[] = {
      {"a store that writes", [&] { return std::make_shared<UsageStore>(path); }},
      {"a store that reads",
       [&] { return std::make_shared<UsageStore>(path, UsageStore::Options{.access = UsageStore::Access::readOnly}); }},
      {"another connection between two statements",
       [&] {
         auto raw = std::make_shared<RawDB>(path);
         EXPECT_EQ(scalar(raw->get(), "SELECT count(*) FROM seen"), "0");
         return raw;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<void> holder = c.open();
    EXPECT_EQ(LedgerFile::heldOpen(ledger), true);
    // Asking leaves the holder's locks as they were.
    EXPECT_EQ(LedgerFile::heldOpen(ledger), true);
    holder.reset();
    EXPECT_EQ(LedgerFile::heldOpen(ledger), false);
  }
  EXPECT_EQ(LedgerFile::heldOpen(":memory:"), false);
}

// A store that reads a ledger closed cleanly leaves no log or index beside
// it; while any other connection has the ledger open (a store of this
// process, or a connection of its own), they stay, and the writer goes on
// writing through them.
TEST(UsageStoreOpening, AReaderLeavesNoLogBesideALedgerClosedCleanly) {
  const auto readOnly = UsageStore::Options{.access = UsageStore::Access::readOnly};
  struct Case {
    const char* name;
    // Opened before the reader, and after it, each kept until after it goes.
    bool writerBefore;
    bool writerAfter;
    bool rawAfter;
    bool companionsStay;
    // An empty log and index that an earlier reader left.
    bool leftOver = false;
  };
  const Case cases[] = {
      {"the reader alone", false, false, false, false},
      {"a writer open before", true, false, false, true},
      {"a writer opened while it reads", false, true, false, true},
      {"a connection of its own opened while it reads", false, false, true, true},
      {"what an earlier reader left", false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "usage.sqlite";
    const std::string wal = path.string() + "-wal";
    const std::string shm = path.string() + "-shm";
    { UsageStore(path).ingest({event("first", "2025-03-01T10:00:00Z")}, FixedOffsetCalendar()); }
    ASSERT_FALSE(std::filesystem::exists(wal));
    if (c.leftOver) {
      writeFile(wal, "");
      writeFile(shm, "");
    }
    std::optional<UsageStore> writer;
    std::optional<RawDB> raw;
    if (c.writerBefore) writer.emplace(path);
    {
      UsageStore reader(path, readOnly);
      EXPECT_EQ(reader.newestUsageDay(), "2025-03-01");
      if (c.writerAfter) writer.emplace(path);
      if (c.rawAfter) {
        raw.emplace(path);
        EXPECT_EQ(scalar(raw->get(), "SELECT count(*) FROM seen"), "1");
      }
    }
    EXPECT_EQ(std::filesystem::exists(wal), c.companionsStay);
    EXPECT_EQ(std::filesystem::exists(shm), c.companionsStay);
    if (writer) {
      EXPECT_EQ(writer->ingest({event("second", "2025-03-02T10:00:00Z")}, FixedOffsetCalendar()), 1);
      writer.reset();
    }
    raw.reset();
    EXPECT_EQ(UsageStore(path, readOnly).newestUsageDay(),
              c.writerBefore || c.writerAfter ? "2025-03-02" : "2025-03-01");
  }
}

}  // namespace

}  // namespace tokvane
