#include "TokvaneCore/Store/UsageStore.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "TokvaneCore/Foundation/KeyedJSON.hpp"
#include "TokvaneCore/Foundation/Mutex.hpp"
#include "TokvaneCore/Foundation/Saturating.hpp"

namespace tokvane {

namespace {

namespace sql {

// Counters add with saturation at the ends of the signed 64-bit range (a
// plain "+" would turn an overflowing sum into a real number).
constexpr std::string_view dailyUpsert =
    "INSERT INTO daily(provider, model, day, uncached, cache_read, w5m, w1h, output, reasoning, reported_usd)\n"
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)\n"
    "ON CONFLICT(provider, model, day) DO UPDATE SET\n"
    "  uncached = sat_add(uncached, excluded.uncached),\n"
    "  cache_read = sat_add(cache_read, excluded.cache_read),\n"
    "  w5m = sat_add(w5m, excluded.w5m),\n"
    "  w1h = sat_add(w1h, excluded.w1h),\n"
    "  output = sat_add(output, excluded.output),\n"
    "  reasoning = sat_add(reasoning, excluded.reasoning),\n"
    "  reported_usd = CASE WHEN excluded.reported_usd IS NULL THEN reported_usd\n"
    "                      WHEN reported_usd IS NULL THEN excluded.reported_usd\n"
    "                      ELSE reported_usd + excluded.reported_usd END";

// A daily row's reported cost, read back and written over once a batch's
// further costs have been added to it.
constexpr std::string_view dailyCostRead =
    "SELECT reported_usd FROM daily WHERE provider = ?1 AND model = ?2 AND day = ?3";
constexpr std::string_view dailyCostWrite =
    "UPDATE daily SET reported_usd = ?4 WHERE provider = ?1 AND model = ?2 AND day = ?3";

// A session keeps the earliest day it was seen on: a new one is added, a
// known one moves to an earlier day (two steps, so that the store knows
// which happened).
constexpr std::string_view sessionInsert =
    "INSERT INTO sessions(provider, session_id, day) VALUES(?1, ?2, ?3)\n"
    "ON CONFLICT(provider, session_id) DO NOTHING";
constexpr std::string_view sessionMoveEarlier =
    "UPDATE sessions SET day = ?3 WHERE provider = ?1 AND session_id = ?2 AND day > ?3";

constexpr std::string_view cursorRead = "SELECT json FROM cursors WHERE path = ?1";
constexpr std::string_view cursorWrite = "INSERT OR REPLACE INTO cursors(path, json) VALUES(?1, ?2)";
constexpr std::string_view cursorScan = "SELECT path, json FROM cursors";
constexpr std::string_view cursorDelete = "DELETE FROM cursors WHERE path = ?1";
constexpr std::string_view limitsWrite = "INSERT OR REPLACE INTO limits(provider, json) VALUES(?1, ?2)";
constexpr std::string_view limitsRead = "SELECT json FROM limits WHERE provider = ?1";
constexpr std::string_view pruneDaily = "DELETE FROM daily WHERE day < ?1";
constexpr std::string_view pruneSessions = "DELETE FROM sessions WHERE day < ?1";
constexpr std::string_view pruneSeen = "DELETE FROM seen WHERE day < ?1";
constexpr std::string_view newestDay = "SELECT MAX(day) FROM daily";
constexpr std::string_view freePages = "PRAGMA freelist_count";
constexpr std::string_view pageCount = "PRAGMA page_count";
constexpr std::string_view pageSize = "PRAGMA page_size";

}  // namespace sql

}  // namespace

namespace {

void upsertDaily(SQLiteStatement& statement, std::string_view provider, std::string_view model, std::string_view day,
                 const TokenCounts& tokens, std::optional<double> reportedUSD) {
  statement.execute({
      Bind::textValue(provider),
      Bind::textValue(model),
      Bind::textValue(day),
      Bind::intValue(tokens.uncachedInput),
      Bind::intValue(tokens.cacheRead),
      Bind::intValue(tokens.cacheWrite5m),
      Bind::intValue(tokens.cacheWrite1h),
      Bind::intValue(tokens.output),
      Bind::intValue(tokens.reasoning),
      Bind::optionalDouble(reportedUSD),
  });
}

void upsertDaily(SQLiteStatement& statement, const EventBatch::NewEvents::DailyRow& row, const TokenCounts& tokens,
                 std::optional<double> reportedUSD) {
  upsertDaily(statement, rawValue(row.provider), row.model, row.day, tokens, reportedUSD);
}

// A reported cost as the daily upsert leaves it after adding `cost` to
// `total`: a missing cost (or NaN, which binds as NULL) keeps the total, a
// missing total takes the cost, and otherwise the double sum, which SQLite
// turns into NULL when it is not a number (infinities of opposite signs).
std::optional<double> addCost(std::optional<double> total, std::optional<double> cost) {
  if (!cost || std::isnan(*cost)) return total;
  if (!total) return cost;
  const double sum = *total + *cost;
  if (std::isnan(sum)) return std::nullopt;
  return sum;
}

// Stored JSON is UTF-8 text; invalid byte sequences become U+FFFD.
std::string dumpJSON(const JSON& json) { return json.dump(-1, ' ', false, JSON::error_handler_t::replace); }

// The text under which a cursor's path is kept. Paths are text in the
// ledger: one holding bytes that are not UTF-8 is kept with each invalid
// sequence replaced, exactly as its stored JSON holds it, so a cursor is
// found again under the path it carries.
std::string storedPath(const std::string& path) {
  const JSON text = path;
  try {
    (void)text.dump();
    return path;
  } catch (const nlohmann::json::type_error&) {
    return JSON::parse(dumpJSON(text)).get<std::string>();
  }
}

}  // namespace

UsageStore::UsageStore(const std::filesystem::path& url) : UsageStore(url, Options{}) {}

UsageStore::UsageStore(const std::filesystem::path& url, Options options)
    : path_(LedgerFile::databasePath(url)),
      busyTimeout_(options.busyTimeout),
      holder_(path_),
      file_(path_,
            {std::move(options.writingRefused), options.busyTimeout, std::move(options.today), options.checkPages},
            [this](int pages) { checkpointer_.noteCommit(pages); }),
      checkpointer_(path_, {[this] { return freePagesStep(); }, [this] { return fileHoldsOnlyItsPages(); }}) {
  MutexLock lock(mutex_);
  std::optional<LedgerOpeningLock> ownOpeningLock;
  const LedgerOpeningLock* opening = options.openingLock;
  if (!opening) {
    opening = &ownOpeningLock.emplace(path_, options.access == Access::readOnly ? LedgerOpeningLock::Mode::shared
                                                                                : LedgerOpeningLock::Mode::exclusive);
  }
  // Another program making the file, or checkpointing into it, changes its
  // size and header outside SQLite's locks: the size is only worth judging
  // while neither can be. Whether a connection has it open is read from
  // the kernel's list of every lock (10 ms and more on a busy machine), so
  // only for a file that looks cut short: a sound one opens without it.
  if (opening->held() && LedgerFile::looksTruncated(path_) && LedgerFile::heldOpen(path_) == false) {
    LedgerFile::refuseTruncatedFile(path_);
  }
  openLocked(options.access);
}

void UsageStore::openLocked(Access access) {
  if (access == Access::readOnly) {
    file_.openForReading();
  } else {
    file_.openForWriting();
    checkpointer_.setPageSize(file_.pageSize());
  }
  checkedPagesAtOpening_.store(file_.checkedPagesAtOpening(), std::memory_order_release);
  readOnly_.store(access == Access::readOnly, std::memory_order_release);
  noteOpenedLocked();
}

bool UsageStore::isDamage(const UsageStoreError& error) {
  const int primary = error.code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool UsageStore::reopenForWriting() {
  MutexLock lock(mutex_);
  if (!readOnly_.load(std::memory_order_acquire)) return true;
  const LedgerOpeningLock opening(path_, LedgerOpeningLock::Mode::exclusive);
  file_.reopenForWriting();
  checkpointer_.setPageSize(file_.pageSize());
  checkedPagesAtOpening_.store(file_.checkedPagesAtOpening(), std::memory_order_release);
  readOnly_.store(false, std::memory_order_release);
  noteOpenedLocked();
  return true;
}

UsageStore::~UsageStore() {
  // The checkpoints' connection closes first, so that the ledger's,
  // closing last, applies the write-ahead log and removes it.
  checkpointer_.stop();
  MutexLock lock(mutex_);
  // A reading connection leaves the log and its index beside a ledger that
  // no writer has open; they go with the last store of the process on it.
  holder_.removeCompanionsWhenLast = file_.leavesCompanions();
  file_.close();
}

int UsageStore::ingest(const std::vector<UsageEvent>& events, const Calendar& calendar) {
  int count = 0;
  {
    MutexLock lock(mutex_);
    DayKeys days(calendar);
    LedgerFile::Transaction transaction(file_);
    seen_.prepareIfChanged(file_, false);
    count = ingestLocked(events, days);
    transaction.commit();
  }
  checkpointer_.checkpointIfDue();
  return count;
}

std::vector<int> UsageStore::ingestChunks(const std::vector<ChunkWrite>& chunks, const Calendar& calendar,
                                          std::vector<int>* committed) {
  // The cursors' texts are made before the lock is taken, as save() does.
  std::vector<std::pair<std::string, std::string>> cursors(chunks.size());
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (const FileCursor* cursor = chunks[i].cursorToSave) {
      cursors[i] = {storedPath(cursor->path), dumpJSON(cursor->toJSON())};
    }
  }
  if (committed) committed->clear();
  std::vector<int> counts;
  counts.reserve(chunks.size());
  {
    MutexLock lock(mutex_);
    DayKeys days(calendar);  // one for all chunks: a file's chunks mostly share days
    while (counts.size() < chunks.size()) {
      if (!counts.empty()) {
        // Someone waits: let them go first, then queue again behind them.
        lock.unlock();
        lock.lock();
      }
      // Every commit lies on a chunk boundary, just after a chunk's events
      // and cursor: a state that writing chunk by chunk passes through too.
      LedgerFile::Transaction transaction(file_);
      std::vector<int> written;
      seen_.prepareIfChanged(file_, true);
      for (size_t i = counts.size(); i < chunks.size(); ++i) {
        if (!written.empty() && mutex_.othersWaiting()) break;
        const std::vector<UsageEvent>* events = chunks[i].events;
        written.push_back(events && !events->empty() ? ingestLocked(*events, days) : 0);
        if (chunks[i].cursorToSave) saveLocked(cursors[i].first, cursors[i].second);
      }
      transaction.commit();
      counts.insert(counts.end(), written.begin(), written.end());
      if (committed) *committed = counts;
    }
  }
  checkpointer_.checkpointIfDue();
  return counts;
}

void UsageStore::indexSeenKeys() {
  {
    MutexLock lock(mutex_);
    // Outside a fill, a ledger that a fill cut short left without the index
    // (its first write would build it, under the lock) gets it here.
    if (!seen_.unindexed() &&
        (seen_.prepared() || isReadOnly() || file_.seenKeyIndex() != LedgerSchema::SeenKeyIndex::none)) {
      return;
    }
    if (file_.inMemory()) {  // no other connection sees it
      LedgerFile::Transaction transaction(file_);
      seen_.index(file_);
      transaction.commit();
      return;
    }
    holdingBackLimits_ = true;
  }
  // The build goes through a connection of its own, outside the store's
  // lock (it takes a few hundred milliseconds for years of keys): the
  // callers' reads go on meanwhile from the ledger as it was, limits stored
  // meanwhile are held back and written after it, and any other write waits
  // for the build's commit, as for a write of another process. A write
  // meanwhile of new keys still finds them without the index.
  std::exception_ptr failure;
  int64_t repaired = 0;
  try {
    SQLiteConnection builder(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    LedgerFile::waitWhileBusy(builder, busyTimeout_);
    builder.exec("PRAGMA synchronous=NORMAL");
    builder.exec("BEGIN IMMEDIATE");
    try {
      repaired = SeenKeys::buildIndex(builder);
      if (whileIndexingSeenKeys_) whileIndexingSeenKeys_();
      builder.exec("COMMIT");
    } catch (...) {
      builder.execIgnoringFailure("ROLLBACK");
      throw;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  MutexLock lock(mutex_);
  holdingBackLimits_ = false;
  if (!failure) seen_.indexedElsewhere(repaired);
  std::vector<std::pair<ProviderID, std::string>> held;
  held.swap(heldBackLimits_);
  for (const auto& [provider, json] : held) {
    file_.statement(sql::limitsWrite).execute({Bind::textValue(rawValue(provider)), Bind::textValue(json)});
  }
  if (failure) std::rethrow_exception(failure);
}

int UsageStore::ingestLocked(const std::vector<UsageEvent>& events, DayKeys& days) {
  EventBatch batch(events, days);
  offerKeysLocked(batch);
  if (batch.newCount() == 0) return 0;
  const EventBatch::NewEvents fresh = batch.newEvents();
  countDailyRowsLocked(fresh);
  countSessionsLocked(fresh);
  return batch.newCount();
}

void UsageStore::offerKeysLocked(EventBatch& batch) {
  struct Growth {
    std::string provider, model, day;
    TokenCounts tokens;
  };
  std::vector<Growth> growths;
  for (const EventBatch::KeyGroup& group : batch.keyGroups()) {
    const UsageEvent& event = batch.event(group.first);
    SeenKeys::Row held;
    const SeenKeys::Offer offer =
        seen_.offer(file_, event, batch.day(group.first), group.output, group.reasoning, held);
    if (offer == SeenKeys::Offer::counted) continue;
    if (offer == SeenKeys::Offer::added) {
      batch.countAsNew(group);
      continue;
    }
    // Counted before with a smaller output or reasoning: the difference adds
    // to the row the key was counted in.
    seen_.grow(file_, event.dedupKey, held, group.output, group.reasoning);
    Growth growth{std::move(held.provider), std::move(held.model), std::move(held.day), TokenCounts{}};
    growth.tokens.output = group.output > held.output ? saturating::sub(group.output, held.output) : 0;
    growth.tokens.reasoning = group.reasoning > held.reasoning ? saturating::sub(group.reasoning, held.reasoning) : 0;
    growths.push_back(std::move(growth));
  }
  SQLiteStatement& daily = file_.statement(sql::dailyUpsert);
  for (const Growth& growth : growths) {
    noteDayWrittenLocked(growth.day);
    upsertDaily(daily, growth.provider, growth.model, growth.day, growth.tokens, std::nullopt);
  }
}

void UsageStore::countDailyRowsLocked(const EventBatch::NewEvents& fresh) {
  SQLiteStatement& daily = file_.statement(sql::dailyUpsert);
  // Each daily row once, in order of first appearance, with its summed
  // counters and its first reported cost. The further costs are then added
  // one by one in event order, exactly as the upsert adds them: a single
  // one through the same upsert with zero counters; several by reading the
  // row's cost back, adding them here and writing the sum once (a Grok
  // session reports a cost for every turn).
  for (const auto& row : fresh.dailyRows()) {
    noteDayWrittenLocked(row.day);
    if (!row.summable) {
      for (const auto& [event, tokens] : row.events) upsertDaily(daily, row, tokens, event->reportedCostUSD);
      continue;
    }
    auto next = row.events.begin();
    while (next != row.events.end() && !next->first->reportedCostUSD) ++next;
    upsertDaily(daily, row, row.sum, next != row.events.end() ? next->first->reportedCostUSD : std::nullopt);
    if (next == row.events.end()) continue;
    std::vector<double> further;
    for (++next; next != row.events.end(); ++next) {
      if (next->first->reportedCostUSD) further.push_back(*next->first->reportedCostUSD);
    }
    if (further.empty()) continue;
    if (further.size() == 1) {
      upsertDaily(daily, row, TokenCounts{}, further.front());
      continue;
    }
    const std::string_view provider = rawValue(row.provider);
    std::optional<double> total;
    file_.statement(sql::dailyCostRead)
        .forEachRow({Bind::textValue(provider), Bind::textValue(row.model), Bind::textValue(row.day)},
                    [&](SQLiteStatement& stored) { total = stored.columnDouble(0); });
    for (const double cost : further) total = addCost(total, cost);
    file_.statement(sql::dailyCostWrite)
        .execute({Bind::textValue(provider), Bind::textValue(row.model), Bind::textValue(row.day),
                  Bind::optionalDouble(total)});
  }
}

void UsageStore::countSessionsLocked(const EventBatch::NewEvents& fresh) {
  // Each session once with its earliest new day; a known session keeps the
  // earlier of that and the stored day.
  SQLiteStatement& insert = file_.statement(sql::sessionInsert);
  SQLiteStatement& moveEarlier = file_.statement(sql::sessionMoveEarlier);
  for (const auto& row : fresh.sessionRows()) {
    const auto binds = {Bind::textValue(rawValue(row.provider)), Bind::textValue(row.sessionID),
                        Bind::textValue(row.day)};
    if (insert.execute(binds) > 0) {
      noteDayWrittenLocked(row.day);
    } else if (moveEarlier.execute(binds) > 0) {
      // The day it leaves is not known here: every day's count is read again.
      noteDayWrittenLocked(row.day);
      sessionsMovedAt_ = writes_;
    }
  }
}

std::optional<FileCursor> UsageStore::cursor(const std::string& path) {
  const std::string key = storedPath(path);
  std::optional<std::string> json;
  {
    MutexLock lock(mutex_);
    file_.statement(sql::cursorRead).forEachRow({Bind::textValue(key)}, [&](SQLiteStatement& row) {
      if (!json) json = row.columnText(0);
    });
  }
  if (!json) return std::nullopt;
  return FileCursor::fromJSONText(*json);
}

std::unordered_map<std::string, std::string> UsageStore::allCursorTexts() {
  std::unordered_map<std::string, std::string> texts;
  MutexLock lock(mutex_);
  file_.statement(sql::cursorScan).forEachRow({}, [&](SQLiteStatement& row) {
    texts.emplace(row.columnText(0), row.columnText(1));
  });
  return texts;
}

void UsageStore::save(const FileCursor& cursor) {
  const std::string json = dumpJSON(cursor.toJSON());
  const std::string key = storedPath(cursor.path);
  MutexLock lock(mutex_);
  saveLocked(key, json);
}

void UsageStore::saveLocked(const std::string& key, const std::string& json) {
  file_.refuseWhileReadOnly();
  file_.statement(sql::cursorWrite).execute({Bind::textValue(key), Bind::textValue(json)});
}

void UsageStore::resetCursors(ProviderID provider) {
  MutexLock lock(mutex_);
  std::vector<std::pair<std::string, std::string>> rows;
  file_.statement(sql::cursorScan).forEachRow({}, [&](SQLiteStatement& row) {
    rows.emplace_back(row.columnText(0), row.columnText(1));
  });
  LedgerFile::Transaction transaction(file_);
  SQLiteStatement& remove = file_.statement(sql::cursorDelete);
  for (const auto& [path, json] : rows) {
    FileCursor cursor;
    try {
      cursor = FileCursor::fromJSONText(json);
    } catch (const DecodingError&) {
      continue;  // a row that no longer decodes stays
    } catch (const nlohmann::json::exception&) {
      continue;
    }
    const auto it = cursor.context.find("provider");
    if (it != cursor.context.end() && it->second == rawValue(provider)) remove.execute({Bind::textValue(path)});
  }
  transaction.commit();
}

int UsageStore::dropCursors(const std::function<bool(const std::string& path)>& isGone) {
  MutexLock lock(mutex_);
  std::vector<std::string> paths;
  file_.statement(sql::cursorScan).forEachRow({}, [&](SQLiteStatement& row) { paths.push_back(row.columnText(0)); });
  std::vector<std::string> gone;
  for (const auto& path : paths) {
    if (isGone(path)) gone.push_back(path);
  }
  if (gone.empty()) return 0;
  LedgerFile::Transaction transaction(file_);
  int dropped = 0;
  SQLiteStatement& remove = file_.statement(sql::cursorDelete);
  for (const auto& path : gone) dropped += static_cast<int>(remove.execute({Bind::textValue(path)}));
  transaction.commit();
  return dropped;
}

void UsageStore::setLimits(const ProviderLimits& limits, ProviderID provider) {
  const std::string json = dumpJSON(limits.toJSON(DateCoding::referenceSeconds));
  MutexLock lock(mutex_);
  file_.refuseWhileReadOnly();
  writeLimitsLocked(provider, json);
}

bool UsageStore::replaceLimits(const std::optional<ProviderLimits>& expected, const ProviderLimits& limits,
                               ProviderID provider) {
  const std::string json = dumpJSON(limits.toJSON(DateCoding::referenceSeconds));
  const auto readable = [](const std::optional<std::string>& text) -> std::optional<ProviderLimits> {
    if (!text) return std::nullopt;
    try {
      return ProviderLimits::fromJSON(keyed::parse(*text), DateCoding::referenceSeconds);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  MutexLock lock(mutex_);
  file_.refuseWhileReadOnly();
  // Read and written under the file's write lock. While the index's build
  // holds back limits it already holds that lock, so another process cannot
  // write meanwhile either.
  std::optional<LedgerFile::Transaction> transaction;
  if (!holdingBackLimits_) transaction.emplace(file_);
  if (readable(limitsTextLocked(provider)) != expected) return false;
  writeLimitsLocked(provider, json);
  if (transaction) transaction->commit();
  return true;
}

std::optional<std::string> UsageStore::limitsTextLocked(ProviderID provider) {
  std::optional<std::string> json;
  for (const auto& [heldProvider, heldJSON] : heldBackLimits_) {
    if (heldProvider == provider) json = heldJSON;
  }
  if (!json) {
    file_.statement(sql::limitsRead).forEachRow({Bind::textValue(rawValue(provider))}, [&](SQLiteStatement& row) {
      if (!json) json = row.columnText(0);
    });
  }
  return json;
}

void UsageStore::writeLimitsLocked(ProviderID provider, const std::string& json) {
  if (holdingBackLimits_) {
    const auto same = [&](const auto& held) { return held.first == provider; };
    std::erase_if(heldBackLimits_, same);
    heldBackLimits_.emplace_back(provider, json);
    return;
  }
  file_.statement(sql::limitsWrite).execute({Bind::textValue(rawValue(provider)), Bind::textValue(json)});
}

std::optional<ProviderLimits> UsageStore::limits(ProviderID provider) {
  std::optional<std::string> json;
  {
    MutexLock lock(mutex_);
    json = limitsTextLocked(provider);
  }
  if (!json) return std::nullopt;
  return ProviderLimits::fromJSON(keyed::parse(*json), DateCoding::referenceSeconds);
}

void UsageStore::prune(Date before, const Calendar& calendar) { prune(dayKey(before, calendar)); }

std::optional<std::string> UsageStore::newestUsageDay() {
  std::optional<std::string> newest;
  MutexLock lock(mutex_);
  file_.statement(sql::newestDay).forEachRow({}, [&](SQLiteStatement& row) {
    if (!row.columnIsNull(0)) newest = row.columnText(0);
  });
  return newest;
}

bool UsageStore::beingFilled() {
  MutexLock lock(mutex_);
  return file_.seenKeyIndex() == LedgerSchema::SeenKeyIndex::none;
}

void UsageStore::prune(const std::string& cutoff) {
  {
    MutexLock lock(mutex_);
    LedgerFile::Transaction transaction(file_);
    // Pruned rows would stay among the keys of a fill: it ends first.
    if (seen_.unindexed()) seen_.index(file_);
    file_.statement(sql::pruneDaily).execute({Bind::textValue(cutoff)});
    file_.statement(sql::pruneSessions).execute({Bind::textValue(cutoff)});
    file_.statement(sql::pruneSeen).execute({Bind::textValue(cutoff)});
    file_.connection().exec(LedgerSchema::seenDayIndexBuild);
    noteWholeChangeLocked();
    transaction.commit();
  }
  if (path_ == ":memory:") return;  // nothing on disk to give back
  checkpointer_.compactSoon();
}

int64_t UsageStore::takeRepairedSeenKeys() {
  MutexLock lock(mutex_);
  return seen_.takeRepaired();
}

void UsageStore::truncateLogAfterIdle(std::chrono::milliseconds idle) { checkpointer_.truncateLogAfterIdle(idle); }

int64_t UsageStore::freePagesStep() {
  static const std::string step = "PRAGMA incremental_vacuum(" + std::to_string(Checkpointer::vacuumStepPages) + ")";
  int64_t left = 0;
  MutexLock lock(mutex_);
  file_.connection().exec(step.c_str());
  file_.statement(sql::freePages).forEachRow({}, [&](SQLiteStatement& row) { left = row.columnInt64(0); });
  return left;
}

bool UsageStore::fileHoldsOnlyItsPages() {
  const DiskUse use = diskUse();
  return static_cast<int64_t>(use.fileBytes) <= use.pages * use.pageSize;
}

UsageStore::DiskUse UsageStore::diskUse() {
  DiskUse use;
  {
    MutexLock lock(mutex_);
    const auto read = [&](std::string_view pragma) REQUIRES(mutex_) {
      int64_t value = 0;
      file_.statement(pragma).forEachRow({}, [&](SQLiteStatement& row) { value = row.columnInt64(0); });
      return value;
    };
    use.pageSize = read(sql::pageSize);
    use.pages = read(sql::pageCount);
    use.freePages = read(sql::freePages);
  }
  if (path_ != ":memory:") {
    std::error_code error;
    const auto size = [&](const std::string& file) -> uint64_t {
      const auto bytes = std::filesystem::file_size(file, error);
      return error ? 0 : bytes;
    };
    use.fileBytes = size(path_);
    use.logBytes = size(path_ + "-wal");
  }
  return use;
}

}  // namespace tokvane
