#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Foundation/FairMutex.hpp"
#include "TokvaneCore/Limits/ProviderLimits.hpp"
#include "TokvaneCore/Logs/FileCursor.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Foundation/ThreadAnnotations.hpp"
#include "TokvaneCore/Store/Checkpointer.hpp"
#include "TokvaneCore/Store/EventBatch.hpp"
#include "TokvaneCore/Store/LedgerFile.hpp"
#include "TokvaneCore/Store/LedgerOpeningLock.hpp"
#include "TokvaneCore/Store/SeenKeys.hpp"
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
//
// Its parts, each in a file of its own: the ledger file (LedgerFile: the
// opening, the schema step, the page check, the statements and the
// transactions), the seen keys (SeenKeys: the deduplication and the key
// index) and the write-ahead log's checkpoints (Checkpointer, on a thread
// of its own). This file holds the operations: the counting of events,
// the cursors, the limits, the pruning.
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
  static constexpr std::chrono::milliseconds defaultIdleBeforeLogTruncation =
      Checkpointer::defaultIdleBeforeLogTruncation;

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

  // How a store opens its ledger.
  struct Options {
    // Access::readWrite opens (creating when missing) the database and
    // brings its schema to the current version. Access::readOnly opens an
    // existing ledger for reading alone, its schema left as it is (a ledger
    // of an older version whose tables this store reads is read as it is),
    // through SQLite's immutable mode when a ledger in a write-protected
    // folder can be read no other way; every write then fails with
    // SQLITE_READONLY until reopenForWriting() succeeds.
    //
    // A reader (a program that only reports from the ledger) opens with
    // Access::readOnly and nothing else: it creates nothing (a missing
    // ledger fails with SQLITE_CANTOPEN), changes nothing of the file, and
    // never waits for a program that has the ledger open nor makes it wait:
    // it shares the opening lock (LedgerOpeningLock) with other readers for
    // its opening alone, and SQLite lets a reader read while a writer writes.
    Access access = Access::readWrite;
    // Asked before each opening for writing (see WritingRefused).
    WritingRefused writingRefused;
    // How long its operations wait for a lock another process holds (not
    // at all when it is 0 or less).
    std::chrono::milliseconds busyTimeout = defaultBusyTimeout;
    // Reading every page of the file for damage takes longer the larger the
    // ledger grows (tens of milliseconds at every start for a year of use),
    // so the opening reads them at most once a day: given `today` (a text
    // naming the caller's current day), a ledger whose pages were found
    // sound on that same day opens without reading them again, and a sound
    // one notes the day. Empty: at every opening, noting nothing. Damage
    // that comes to a page later that day is found where it is reached: the
    // call that reaches it fails, and nothing it could not count is lost.
    std::string today;
    // False: Access::readOnly opens without reading the pages at all, for a
    // reader that only reports what it reads (a damaged page then fails the
    // read that reaches it). Writing always follows `today`.
    bool checkPages = true;
    // The opening lock of the ledger's folder when the caller already holds
    // it, for an opening inside a longer step of its own (judging a refused
    // file and moving it aside); it must outlive the constructor. None: the
    // store takes it for its own opening, exclusive unless it reads alone.
    const LedgerOpeningLock* openingLock = nullptr;
  };

  // Opens the database at `url` as `options` say. A last path component of
  // ":memory:" opens a private in-memory ledger. Throws when the file cannot
  // be opened as asked (for writing: a write-protected file included), is
  // not a database, was written by a newer version, lacks the ledger's
  // tables, or the schema step fails; nothing stays open then, and a
  // refused file is left as it was. A file is judged cut short from its
  // size only under the opening lock and while no connection has it open;
  // otherwise SQLite's own checks, made under its locks, judge it.
  UsageStore(const std::filesystem::path& url, Options options);
  // As above with the default options: for writing.
  explicit UsageStore(const std::filesystem::path& url);
  // Closes the connection.
  ~UsageStore();
  // Whether the latest opening read every page of the file for damage.
  bool checkedPagesAtOpening() const { return checkedPagesAtOpening_.load(std::memory_order_acquire); }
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
  // A read-only store opens its file for writing again (under the opening
  // lock, exclusive) and, when that and the schema step succeed, goes on
  // with that connection, writable, in place (every holder of the store
  // sees it at once); true when the store writes now. A refusal leaves the
  // store reading as before and is thrown as UsageStoreError.
  bool reopenForWriting();

  // Stores a provider's limits, replacing any earlier ones.
  void setLimits(const ProviderLimits& limits, ProviderID provider);
  // Stores a provider's limits in place of `expected` (none: nothing
  // stored), in one step that no other writer, of this process or another,
  // comes between: when the stored limits are no longer `expected` nothing
  // is written and the answer is false. Stored limits that cannot be read
  // count as nothing stored.
  bool replaceLimits(const std::optional<ProviderLimits>& expected, const ProviderLimits& limits, ProviderID provider);
  // The stored limits of a provider, or none.
  std::optional<ProviderLimits> limits(ProviderID provider);

  // Deletes the daily, session and seen rows of every day before the local
  // day of `before`; cursors and limits stay. Then builds the seen table's
  // day index if a first index left it out (see ingestChunks()). Once it
  // returns, the store's own thread gives the freed pages back to the file
  // system, a few at a time, and checkpoints, so that the ledger file no
  // longer holds the pruned rows.
  void prune(Date before, const Calendar& calendar);
  // The same, with the first day to keep given as its day key.
  void prune(const std::string& firstKeptDay);
  // The newest day key that holds usage (a daily row); none for a ledger
  // without any.
  std::optional<std::string> newestUsageDay();
  // Whether the seen table goes without its key index, as only a first
  // fill leaves it: a first index is reading the logs into the ledger (in
  // this process or another), or one was stopped before its end, so the
  // ledger does not yet hold all that the logs hold.
  bool beingFilled();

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

  // The daily rows and the session counts of the days from `firstKey` to
  // `lastKey` (day keys, both included), read in one block, so that no write
  // lands between the two reads. A row of a provider this program does not
  // know is left out, and a reported cost that is not finite is dropped.
  // What summary() prices, what the command line reports, and what this
  // machine hands its other machines.
  LedgerRows rows(const std::string& firstKey, const std::string& lastKey);

  // Token use and cost of the last `days` local calendar days of
  // `calendar`, today included (at least one day), priced with `prices`.
  // Only the ledger reads (rows()) run under the lock; pricing and sums
  // (UsageSummary::make) run on the caller's thread afterwards. A failing
  // read throws and nothing is returned.
  UsageSummary summary(int days, Date now, const Calendar& calendar, const PriceTable& prices);

  // The keys of the `count` events counted last (fewer when the ledger holds
  // fewer), newest first.
  std::vector<std::string> newestKeys(int count);

  // Where the ledger stood at a read of changesSince(), for the next one:
  // which opening of the ledger (of any store of the process) read it, this
  // connection's count of writes to the daily rows, the newest key's row,
  // and SQLite's data version (which another connection's commit changes).
  struct ChangeMark {
    uint64_t opening = 0;
    uint64_t writes = 0;
    int64_t newestKeyRow = 0;
    int64_t dataVersion = 0;
    friend bool operator==(const ChangeMark&, const ChangeMark&) = default;
  };
  // What changed in the ledger since a mark, read in one block: what one
  // who keeps the rows of a window of days and the newest keys needs to
  // bring them up to date without reading them all again.
  struct Changes {
    // Everything is read anew (no mark, another connection wrote, or a
    // prune or a reopening changed rows this connection does not follow
    // day by day): `daily` holds every row of the range and `keys` the
    // newest `keyCount` keys.
    bool whole = true;
    // Otherwise the days of the range whose daily rows or session counts
    // this connection wrote since the mark, ascending: `daily` and
    // `sessions` hold their rows now, which replace those held of them.
    std::vector<std::string> days;
    std::vector<LedgerRows::Daily> daily;
    std::vector<LedgerRows::Sessions> sessions;
    // Whether `sessions` holds every day of the range all the same (a
    // session moved to an earlier day, which changes the count of a day
    // the store does not know).
    bool wholeSessions = true;
    // The keys counted since the mark (or, when whole, the newest
    // `keyCount`), newest first, at most `keyCount`.
    std::vector<std::string> keys;
    ChangeMark mark;
  };
  Changes changesSince(const std::optional<ChangeMark>& since, const std::string& firstDay, const std::string& lastDay,
                       int keyCount);

 private:
  friend struct UsageStoreInspector;  // tests look inside the connection

  using DayKeys = EventBatch::DayKeys;

  // The body of ingest(), for a caller in a transaction: the steps below
  // in turn. Returns how many events were new.
  int ingestLocked(const std::vector<UsageEvent>& events, DayKeys& days) REQUIRES(mutex_);
  // Offers each key of the batch to the seen keys, marking the new events;
  // a key counted before with a smaller output or reasoning adds the
  // difference to the row it was counted in.
  void offerKeysLocked(EventBatch& batch) REQUIRES(mutex_);
  // Adds the new events into their daily rows, each row once with its
  // summed counters and its reported costs in event order.
  void countDailyRowsLocked(const EventBatch::NewEvents& fresh) REQUIRES(mutex_);
  // Gives each session of a new event its earliest day.
  void countSessionsLocked(const EventBatch::NewEvents& fresh) REQUIRES(mutex_);
  // The stored JSON text of a provider's limits, those held back first.
  std::optional<std::string> limitsTextLocked(ProviderID provider) REQUIRES(mutex_);
  // Writes a provider's limits, or holds them back while the seen keys'
  // index is built.
  void writeLimitsLocked(ProviderID provider, const std::string& json) REQUIRES(mutex_);
  // The body of save(): `key` and `json` are a cursor's stored path and JSON text.
  void saveLocked(const std::string& key, const std::string& json) REQUIRES(mutex_);
  // The connection opened as `access` says, and what the store notes of it.
  void openLocked(Access access) REQUIRES(mutex_);
  // Notes a write to the daily rows or the sessions of `day` for
  // changesSince(); a change not followed day by day (a prune, a
  // reopening) makes the next read whole.
  void noteDayWrittenLocked(const std::string& day) REQUIRES(mutex_);
  void noteWholeChangeLocked() REQUIRES(mutex_);
  void noteOpenedLocked() REQUIRES(mutex_);
  // The daily rows and session counts of a range of days, under the lock.
  // Either may be none: not read.
  void readRowsLocked(const std::string& firstKey, const std::string& lastKey, std::vector<LedgerRows::Daily>* daily,
                      std::vector<LedgerRows::Sessions>* sessions) REQUIRES(mutex_);
  // The checkpointer's compaction steps, each under the lock.
  int64_t freePagesStep() EXCLUDES(mutex_);
  bool fileHoldsOnlyItsPages() EXCLUDES(mutex_);

  const std::string path_;
  const std::chrono::milliseconds busyTimeout_;
  // Every operation holds it for its whole block.
  FairMutex mutex_;
  // From before the opening to after the closing of every connection below.
  LedgerFile::Holder holder_;
  LedgerFile file_ GUARDED_BY(mutex_);
  SeenKeys seen_ GUARDED_BY(mutex_);
  // While indexSeenKeys() builds the index outside the lock, limits stored
  // meanwhile wait here (the newest of each provider), read as stored.
  bool holdingBackLimits_ GUARDED_BY(mutex_) = false;
  std::vector<std::pair<ProviderID, std::string>> heldBackLimits_ GUARDED_BY(mutex_);
  // Run by indexSeenKeys() before the build commits (tests see the store then).
  std::function<void()> whileIndexingSeenKeys_;
  // This connection's writes to the daily rows (counted), the count at the
  // last write of each day, and the count at the last change not followed
  // day by day.
  uint64_t opening_ GUARDED_BY(mutex_) = 0;
  uint64_t writes_ GUARDED_BY(mutex_) = 0;
  std::unordered_map<std::string, uint64_t> dayWrites_ GUARDED_BY(mutex_);
  uint64_t wholeChangeAt_ GUARDED_BY(mutex_) = 0;
  // The count at the last move of a session to an earlier day.
  uint64_t sessionsMovedAt_ GUARDED_BY(mutex_) = 0;
  uint64_t repairingBuildsNoted_ GUARDED_BY(mutex_) = 0;
  std::atomic<bool> readOnly_{false};
  std::atomic<bool> checkedPagesAtOpening_{false};
  Checkpointer checkpointer_;
};

}  // namespace tokvane
