#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Foundation/FairMutex.hpp"
#include "TokvaneCore/Limits/ProviderLimits.hpp"
#include "TokvaneCore/Logs/FileCursor.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Store/SQLiteConnection.hpp"
#include "TokvaneCore/Store/SQLiteStatement.hpp"
#include "TokvaneCore/Store/UnindexedSeenKeys.hpp"
#include "TokvaneCore/Store/UsageStoreError.hpp"
#include "TokvaneCore/Summary/UsageSummary.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"
#include "TokvaneCore/Usage/UsageEvent.hpp"

namespace tokvane {

// The persistent usage ledger: one SQLite database holding deduplicated
// daily token counts per provider, model and local day (`daily`), the keys
// of every counted event (`seen`), the first day of each session
// (`sessions`), each log file's read position (`cursors`), each
// provider's last live limits (`limits`) and the store's own notes about
// the file (`meta`: the day its pages were last checked).
//
// One store is shared by every part of the application. Each public
// operation runs as one block under the store's lock, one at a time, the
// caller waiting; none of them calls another from inside its block. SQLite
// failures throw UsageStoreError; JSON coding failures throw the coder's
// DecodingError or EncodingError.
class UsageStore {
 public:
  // The version of the ledger's schema that this store writes, kept in the
  // database's user_version: 2 since `seen` remembers what it counted for
  // each key, 3 since the file gives back the pages a prune frees
  // (incremental auto-vacuum). The one constant every version check
  // compares with.
  static constexpr int32_t schemaVersion = 3;
  // How long an operation waits, unless told otherwise, for a lock another
  // process holds on the ledger before it fails with SQLITE_BUSY.
  static constexpr std::chrono::milliseconds defaultBusyTimeout{5000};
  // How long the ledger goes unwritten, unless told otherwise, before its
  // write-ahead log file is cut to nothing.
  static constexpr std::chrono::milliseconds defaultIdleBeforeLogTruncation{60000};

  // Opens (creating when missing) the database at `url` and brings its
  // schema to the current version. A last path component of ":memory:"
  // opens a private in-memory ledger. Throws when the file cannot be opened
  // for writing (a write-protected file included), is not a database, was
  // written by a newer version, lacks the ledger's tables, or the schema
  // step fails; nothing stays open then, and a refused file is left as it was.
  // Its operations wait up to `busyTimeout` for a lock another process
  // holds (not at all when it is 0 or less).
  explicit UsageStore(const std::filesystem::path& url, std::chrono::milliseconds busyTimeout = defaultBusyTimeout);

  // How a store holds its file.
  enum class Access { readWrite, readOnly };
  // The result code of the refusal of a ledger that a newer version of the
  // program wrote (SQLite's unused SQLITE_FORMAT, so that it is told apart
  // from every failure of SQLite itself).
  static constexpr int32_t newerVersionCode = 24;
  // Whether an opening failure means the file cannot be read as a ledger:
  // not a database, cut short, a damaged page, or without the ledger's tables.
  static bool isDamage(const UsageStoreError& error);
  // Asked before each opening for writing: true refuses it exactly as a
  // write-protected file would be refused (root writes every file, so tests
  // stand in for one with this).
  using WritingRefused = std::function<bool()>;
  // As above for Access::readWrite. Access::readOnly opens an existing
  // ledger for reading alone, its schema left as it is (a ledger of an
  // older version whose tables this store reads is read as it is), through
  // SQLite's immutable mode when a ledger in a write-protected folder can be
  // read no other way; every write then fails with SQLITE_READONLY until
  // reopenForWriting() succeeds. Refusals as above.
  // Reading every page of the file for damage takes longer the larger the
  // ledger grows (tens of milliseconds at every start for a year of use), so
  // the opening reads them at most once a day: given `today` (a text naming
  // the caller's current day), a ledger whose pages were found sound on
  // that same day opens without reading them again, and a sound one notes
  // the day. Empty (the default): at every opening, noting nothing. Damage
  // that comes to a page later that day is found where it is reached: the
  // call that reaches it fails, and nothing it could not count is lost.
  UsageStore(const std::filesystem::path& url, Access access, WritingRefused writingRefused = {},
             std::chrono::milliseconds busyTimeout = defaultBusyTimeout, std::string today = {});
  // Closes the connection.
  ~UsageStore();
  // Whether the latest opening read every page of the file for damage.
  bool checkedPagesAtOpening() const { return checkedPagesAtOpening_; }
  UsageStore(const UsageStore&) = delete;
  UsageStore& operator=(const UsageStore&) = delete;

  // Counts each event whose dedupKey was never counted before into its
  // daily row and its session, all in one transaction; returns how many
  // were new. Of several events with one key (the lines of one streamed
  // reply), the first gives the input and cache counts, the day and the
  // row, and output and reasoning are the largest of any of them; a key
  // counted earlier whose output or reasoning comes again larger adds the
  // difference to the row it was counted in. On failure nothing of the
  // batch stays.
  int ingest(const std::vector<UsageEvent>& events, const Calendar& calendar);

  // One chunk of a log file for ingestChunks(): its events (none or empty:
  // nothing to count) and the cursor to store after them (none: the stored
  // cursor stays). Both must outlive the call.
  struct ChunkWrite {
    const std::vector<UsageEvent>* events = nullptr;
    const FileCursor* cursorToSave = nullptr;
  };
  // Writes several chunks in order, each chunk's events counted exactly as
  // ingest() counts them, then its cursor stored exactly as save() stores it,
  // in one transaction under one hold of the lock, unless another caller
  // comes to wait for the store meanwhile: then the transaction so far is
  // committed at the next chunk boundary, that caller goes first, and the
  // rest follows in a new transaction. Returns each chunk's count of new
  // events, in the order given. On a failure nothing of the failing
  // transaction stays and the error is thrown; the chunks of transactions
  // committed before it stay, and `committed` (when given) holds their counts.
  // The first call of a store whose seen table is empty drops the table's
  // day index, which only prune() needs and which prune() builds again, and
  // its key index, which indexSeenKeys() builds again; should any other
  // connection (a second store, another process) write the ledger
  // meanwhile, the next transaction of either builds the key index first,
  // so no key is ever counted twice, however many write at once.
  std::vector<int> ingestChunks(const std::vector<ChunkWrite>& chunks, const Calendar& calendar,
                                std::vector<int>* committed = nullptr);

  // The stored cursor of a log file, or none.
  std::optional<FileCursor> cursor(const std::string& path);
  // Every stored cursor's JSON text, by the path it is kept under, in one
  // scan: for callers that need many cursors at once. A path whose bytes
  // are not UTF-8 is kept with each invalid sequence replaced.
  std::unordered_map<std::string, std::string> allCursorTexts();
  // Stores the cursor under its path, replacing any earlier one.
  void save(const FileCursor& cursor);
  // Deletes every cursor whose context names `provider` under "provider".
  void resetCursors(ProviderID provider);
  // Deletes, in one transaction, every cursor whose path `isGone` says no
  // longer holds a file, and returns how many went. `isGone` runs under the
  // store's lock (no cursor is saved in between) and must not call the store.
  int dropCursors(const std::function<bool(const std::string& path)>& isGone);

  // Whether the store reads its ledger without writing to it.
  bool isReadOnly() const { return readOnly_.load(std::memory_order_acquire); }
  // A read-only store opens its file for writing again and, when that and
  // the schema step succeed, goes on with that connection, writable, in
  // place (every holder of the store sees it at once); true when the store
  // writes now. A refusal leaves the store reading as before and is thrown
  // as UsageStoreError.
  bool reopenForWriting();

  // Stores a provider's limits, replacing any earlier ones.
  void setLimits(const ProviderLimits& limits, ProviderID provider);
  // The stored limits of a provider, or none.
  std::optional<ProviderLimits> limits(ProviderID provider);

  // Deletes the daily, session and seen rows of every day before the local
  // day of `before`; cursors and limits stay. Then builds the seen table's
  // day index if a first index left it out (see ingestChunks()). Once it
  // returns, the store's own thread gives the freed pages back to the file
  // system, a few at a time, and checkpoints, so that the ledger file no
  // longer holds the pruned rows.
  void prune(Date before, const Calendar& calendar);

  // The first writes into an empty ledger put their keys into the seen
  // table without indexing them, which costs a fraction of keeping a large
  // index of random keys up to date; this builds the index in one sorted
  // pass once the fill is done (the indexer calls it at the end of every
  // run). Nothing when the table has its index. A store that ends before it
  // (a crash, a quit) leaves a ledger whose next writable store builds it
  // here, when called before the first write (the indexer calls it at the
  // start of a full run), or else at the first write.
  void indexSeenKeys();
  // How many keys the seen table held more than once when its index was
  // built since the last call (each later copy deleted and what it counted
  // taken back out of its daily row); 0 but for a damaged ledger.
  int64_t takeRepairedSeenKeys();

  // Once no write has come for `idle`, the store's own thread applies the
  // write-ahead log and cuts its file to nothing (the log keeps the size of
  // its longest stretch otherwise). Any write starts the wait again.
  void truncateLogAfterIdle(std::chrono::milliseconds idle);

  // What the ledger takes on disk: its pages as SQLite counts them, those of
  // them that are free, and the sizes of the ledger file and its write-ahead
  // log (0 for a ledger in memory or a file that is not there).
  struct DiskUse {
    int64_t pageSize = 0;
    int64_t pages = 0;
    int64_t freePages = 0;
    uint64_t fileBytes = 0;
    uint64_t logBytes = 0;
    // The bytes of the pages that hold something.
    int64_t usedBytes() const { return (pages - freePages) * pageSize; }
  };
  DiskUse diskUse();

  // Token use and cost of the last `days` local calendar days of
  // `calendar`, today included (at least one day), priced with `prices`.
  // Only the ledger reads run under the lock; pricing and sums run on the
  // caller's thread afterwards. A failing read throws and nothing is returned.
  UsageSummary summary(int days, Date now, const Calendar& calendar, const PriceTable& prices);

 private:
  friend struct UsageStoreInspector;  // tests look inside the connection

  // The machinery below serves every operation, wherever it is defined. An
  // operation holds mutex_ for its whole block, runs its statements through
  // statement() (execute() for writes, forEachRow() for reads) and wraps
  // multi-statement writes in inTransaction().

  // Refuses a ledger newer than schemaVersion or without its tables, then
  // creates the schema when the database is older (rewriting an older file
  // once so that it gives back free pages), then sets the journal.
  void migrate();
  // Throws unless every table of the ledger is there.
  void requireLedgerTables();
  // The store's connection opened for writing: the write test, the SQL
  // functions, the busy timeout, a check of the file's pages and the schema
  // step; on failure the store holds no connection.
  void openForWritingLocked();
  // The store's connection opened for reading alone; the same checks but
  // no schema step.
  void openForReadingLocked();
  // Throws unless SQLite's quick check of the file finds every page sound.
  void requireSoundPages();
  // Whether the opening reads every page: unless the file notes today_ as
  // the day of its last sound check. After a sound check, notePagesChecked()
  // writes the day down (a failure to write it only means another check).
  bool pageCheckDue();
  void notePagesChecked();
  // Whether closing the connection applies the write-ahead log and deletes it.
  void configureCheckpointOnClose(bool checkpoint);
  // Sets the connection's wait for another's lock to the store's busy timeout.
  void waitWhileBusy(SQLiteConnection& connection) const;
  // The version the file's user_version holds (0 for a new file).
  int64_t storedVersion();
  void setUpConnectionLocked();
  // The step to version 3: a file that does not give back its free pages
  // is rewritten (VACUUM) to do so; the version is written once it does.
  void startGivingBackFreePages();

  // The statement for `sql`, prepared on first use and kept for the life of
  // the store.
  SQLiteStatement& statement(std::string_view sql);

  // Runs `body` between BEGIN IMMEDIATE and COMMIT; when the body or the
  // commit fails, rolls back and rethrows. Returns the body's result. A
  // read-only store refuses it (refuseWhileReadOnly).
  template <class Body>
  auto inTransaction(Body&& body) -> decltype(body());

  // SQLite's message for the connection's last failure; "closed" without one.
  std::string errorMessage() const;
  // Throws SQLITE_READONLY while the store reads its ledger without writing:
  // every write fails alike, whatever the schema of the file it reads.
  void refuseWhileReadOnly() const;

  // The day keys of one call's events, worked out with its calendar.
  class DayKeys;

  // The bodies of ingest() and save(), for a caller that holds mutex_ (and,
  // for the ingest, has begun a transaction). `key` and `json` are a
  // cursor's stored path and JSON text.
  int ingestLocked(const std::vector<UsageEvent>& events, DayKeys& days);
  void saveLocked(const std::string& key, const std::string& json);
  // In every transaction that counts events, before them: prepares the
  // seen table (below) at the store's first such transaction and again
  // whenever another connection has committed since its last one.
  void prepareSeenIfChanged(bool fill);
  int64_t seenDataVersion_ = -1;  // guarded by mutex_
  // The first write of a fill (ingestChunks()) into an empty seen table
  // drops the table's day index (prune() builds it) and its key index
  // (indexSeenKeys() builds it), the primary key of a ledger made before
  // the key had an index of its own excepted; meanwhile unindexedKeys_
  // finds the keys written. A write into a table that holds rows but no
  // key index (a fill cut short, or another connection's fill going on)
  // builds the index, and writes through it from then on.
  void prepareSeenForWrites(bool fill);
  bool seenPrepared_ = false;  // guarded by mutex_
  // Whether the seen table goes without its key index (see above).
  bool seenUnindexed_ = false;       // guarded by mutex_
  UnindexedSeenKeys unindexedKeys_;  // guarded by mutex_
  // What makes the seen table's key unique.
  enum class SeenKeyIndex { none = 0, primaryKey = 1, ownIndex = 2 };
  SeenKeyIndex seenKeyIndex();
  // While indexSeenKeys() builds the index outside the lock, limits stored
  // meanwhile wait here (the newest of each provider), read as stored.
  bool holdingBackLimits_ = false;                                  // guarded by mutex_
  std::vector<std::pair<ProviderID, std::string>> heldBackLimits_;  // guarded by mutex_
  // Run by indexSeenKeys() before the build commits (tests see the store then).
  std::function<void()> whileIndexingSeenKeys_;
  // In a transaction of `connection`: builds seen_key unless the seen table
  // has a unique index on its key, keeping the first row of a key held
  // twice and taking what the others counted back out of the daily rows;
  // returns how many rows went.
  static int64_t buildSeenKeyIndex(SQLiteConnection& connection);
  int64_t repairedSeenKeys_ = 0;  // guarded by mutex_
  // For a caller that holds mutex_, in a transaction: builds the key index
  // unless the table has one and goes back to finding keys through it.
  void indexSeenKeysLocked();
  // Offers one event's key to the seen table, with the output and reasoning
  // of its lines: the key is added as new, or was counted before with
  // nothing smaller, or was counted before with a smaller output or
  // reasoning, and `held` then tells the row it was counted in and what it
  // remembers (with `row`, its row number, when found without the index).
  enum class SeenOffer { added, counted, smaller };
  struct SeenRow {
    int64_t row = 0;
    std::string provider, model, day;
    int64_t output = 0, reasoning = 0;
  };
  SeenOffer offerIndexed(const UsageEvent& event, const std::string& day, int64_t output, int64_t reasoning,
                         SeenRow& held);
  SeenOffer offerUnindexed(const UsageEvent& event, const std::string& day, int64_t output, int64_t reasoning,
                           SeenRow& held);

  // Write-ahead log checkpoints, through a connection of their own and
  // outside the store's lock, so that no caller waits while pages are copied
  // and synced; the ledger's own connection never checkpoints before it
  // closes. Once the indexer's writes have grown the log past
  // checkpointPages_, a thread of the store's copies it back while the
  // writes go on; a log that grows to twice the mark all the same is
  // checkpointed by the writer itself before it writes again. The same
  // thread gives back the pages a prune frees, and cuts the log file once
  // the ledger has gone unwritten for a while.
  void checkpointIfDue();
  // One passive checkpoint; whether it applied the whole log (which then
  // starts over at the next write).
  bool checkpoint();
  // The checkpoints' connection, opened at the first use; for a caller that
  // holds checkpointMutex_. Throws when it cannot be opened.
  SQLiteConnection& checkpointConnectionLocked();
  void checkpointerMain();
  // For a caller that holds checkpointerMutex_: starts the thread unless it
  // runs or is stopping; whether it runs.
  bool startCheckpointerLocked();
  // Waits `pause` or until the store is going; whether it is going.
  bool pauseUnlessStopping(std::chrono::milliseconds pause);
  static int noteWALSize(void* store, sqlite3* db, const char* name, int pages);
  // Every commit of the ledger's connection, leaving `pages` frames in the
  // log: sets off a checkpoint past the mark, and starts the wait for an
  // idle log again.
  void noteCommit(int pages);
  // After a prune, on the thread: frees pages in steps of vacuumStepPages
  // under the lock, then applies the log to the file.
  void compactAfterPrune();
  // When the ledger has been idle: applies the log and cuts its file to
  // nothing; whether it did.
  bool truncateLog();
  // Pages given back per hold of the lock: a step of a few milliseconds,
  // so that a caller waiting meanwhile is not held up long.
  static constexpr int vacuumStepPages = 64;
  // The size of log that makes a checkpoint due, in ledger pages (a frame
  // of the log holds one page): a few of a first index's commits.
  static constexpr int64_t checkpointMarkBytes = int64_t{8} << 20;
  // The mark in pages, worked out once the page size is read; tests use less.
  std::atomic<int> checkpointPages_{static_cast<int>(checkpointMarkBytes / 4096)};
  FairMutex mutex_;
  std::unique_ptr<SQLiteConnection> connection_;
  std::string path_;
  WritingRefused writingRefused_;
  std::chrono::milliseconds busyTimeout_{defaultBusyTimeout};
  std::string today_;
  bool checkedPagesAtOpening_ = false;  // guarded by mutex_ while opening
  std::atomic<bool> readOnly_{false};
  // Whether writes are refused: as readOnly_, but lifted while the store
  // opens its file for writing again (the schema step writes); guarded by mutex_.
  bool writesRefused_ = false;
  std::atomic<int> walPages_{0};
  std::mutex checkpointMutex_;  // guards checkpointConnection_
  std::unique_ptr<SQLiteConnection> checkpointConnection_;
  // The checkpoint thread, started at the first commit of a ledger file (or
  // the first prune), and what it is woken for; guarded by checkpointerMutex_.
  std::mutex checkpointerMutex_;
  std::condition_variable checkpointerWake_;
  bool checkpointDue_ = false;
  bool compactionDue_ = false;
  // Whether a commit came since the log was last cut, and when the last did.
  bool logDirty_ = false;
  std::chrono::steady_clock::time_point lastCommit_;
  std::chrono::milliseconds idleBeforeLogTruncation_ = defaultIdleBeforeLogTruncation;
  bool checkpointerStopping_ = false;
  std::thread checkpointer_;
  // Declared after the connection, so every statement is finalized before it closes.
  std::unordered_map<std::string, std::unique_ptr<SQLiteStatement>> statements_;
};

template <class Body>
auto UsageStore::inTransaction(Body&& body) -> decltype(body()) {
  refuseWhileReadOnly();
  connection_->exec("BEGIN IMMEDIATE");
  auto run = [&]() -> decltype(body()) {
    try {
      return body();
    } catch (...) {
      connection_->execIgnoringFailure("ROLLBACK");
      throw;
    }
  };
  auto commit = [this] {
    if (const int rc = connection_->execIgnoringFailure("COMMIT"); rc != 0) {
      UsageStoreError error(rc, errorMessage());
      connection_->execIgnoringFailure("ROLLBACK");
      throw error;
    }
  };
  if constexpr (std::is_void_v<decltype(body())>) {
    run();
    commit();
  } else {
    auto result = run();
    commit();
    return result;
  }
}

}  // namespace tokvane
