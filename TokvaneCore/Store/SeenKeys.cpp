#include "TokvaneCore/Store/SeenKeys.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include <sqlite3.h>

namespace tokvane {

namespace {

namespace sql {

// The seen insert is also the lookup of a key counted before: a key it
// finds is left as it is, and the statement changes nothing, unless the key
// remembers a smaller output or reasoning than the one offered; then the
// conflict clause matches (changing nothing) so that the statement reports
// a change without an insert, and the remembered row is read back.
constexpr std::string_view seenInsert =
    "INSERT INTO seen(key, day, provider, model, output, reasoning) VALUES(?1, ?2, ?3, ?4, ?5, ?6)\n"
    "ON CONFLICT(key) DO UPDATE SET key = excluded.key\n"
    "  WHERE output IS NOT NULL AND reasoning IS NOT NULL\n"
    "    AND (output < excluded.output OR reasoning < excluded.reasoning)";
constexpr std::string_view seenRead = "SELECT provider, model, day, output, reasoning FROM seen WHERE key = ?1";
constexpr std::string_view seenGrow = "UPDATE seen SET output = ?2, reasoning = ?3 WHERE key = ?1";

constexpr std::string_view seenAny = "SELECT EXISTS(SELECT 1 FROM seen)";
// A key held twice without the index (a hand-edited ledger, or two
// writers that each filled without it before they learned of each other):
// its first row stays, as the index would have had it. Each later copy
// counted its event into the daily row it names once more; that row gives
// back the copies' output and reasoning, which the copies remember, and
// their share of its other counts and its reported cost (the row's counts
// spread evenly over the keys it holds: exact for a row all of whose
// events were counted twice). Copies of keys that remember no row (written
// before keys did) are only deleted.
constexpr const char* seenExtraCollect =
    "CREATE TEMP TABLE seen_extra AS SELECT rowid AS r FROM seen\n"
    "  WHERE rowid NOT IN (SELECT min(rowid) FROM seen GROUP BY key)";
constexpr const char* seenExtraUncount =
    "UPDATE daily SET\n"
    "  output = max(0, daily.output - fix.output),\n"
    "  reasoning = max(0, daily.reasoning - fix.reasoning),\n"
    "  uncached = daily.uncached - CAST(daily.uncached * fix.share AS INTEGER),\n"
    "  cache_read = daily.cache_read - CAST(daily.cache_read * fix.share AS INTEGER),\n"
    "  w5m = daily.w5m - CAST(daily.w5m * fix.share AS INTEGER),\n"
    "  w1h = daily.w1h - CAST(daily.w1h * fix.share AS INTEGER),\n"
    "  reported_usd = daily.reported_usd * (1.0 - fix.share)\n"
    "FROM (SELECT s.provider, s.model, s.day,\n"
    "        sum(e.r IS NOT NULL) * 1.0 / count(*) AS share,\n"
    "        sum(CASE WHEN e.r IS NULL THEN 0 ELSE coalesce(s.output, 0) END) AS output,\n"
    "        sum(CASE WHEN e.r IS NULL THEN 0 ELSE coalesce(s.reasoning, 0) END) AS reasoning\n"
    "      FROM seen s LEFT JOIN temp.seen_extra e ON e.r = s.rowid\n"
    "      WHERE s.provider IS NOT NULL AND s.model IS NOT NULL\n"
    "      GROUP BY s.provider, s.model, s.day HAVING sum(e.r IS NOT NULL) > 0) AS fix\n"
    "WHERE daily.provider = fix.provider AND daily.model = fix.model AND daily.day = fix.day";
constexpr const char* seenExtraDrop = "DELETE FROM seen WHERE rowid IN (SELECT r FROM temp.seen_extra)";
// Changes whenever another connection commits to the ledger.
constexpr std::string_view dataVersion = "PRAGMA data_version";
constexpr std::string_view seenRowInsert =
    "INSERT INTO seen(key, day, provider, model, output, reasoning) VALUES(?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view seenRowRead =
    "SELECT key, provider, model, day, output, reasoning FROM seen WHERE rowid = ?1";
constexpr std::string_view seenRowGrow = "UPDATE seen SET output = ?2, reasoning = ?3 WHERE rowid = ?1";

}  // namespace sql

}  // namespace

void SeenKeys::prepareIfChanged(LedgerFile& file, bool fill) {
  // Another connection's commit since this store's last write (another
  // process, a second store, the store's own index build) may have added
  // keys that unindexedKeys_ does not hold, or dropped or built the key
  // index: the seen table is looked at again. Read inside the transaction,
  // which holds the write lock, so nobody commits between this and the
  // writes. A fill thus goes without the index only while no one else has
  // written since it found the table empty.
  int64_t version = 0;
  file.statement(sql::dataVersion).forEachRow({}, [&](SQLiteStatement& row) { version = row.columnInt64(0); });
  if (version != dataVersion_) prepared_ = false;
  dataVersion_ = version;
  if (!prepared_) prepareForWrites(file, fill);
}

void SeenKeys::prepareForWrites(LedgerFile& file, bool fill) {
  prepared_ = true;
  bool any = true;
  file.statement(sql::seenAny).forEachRow({}, [&](SQLiteStatement& row) { any = row.columnInt64(0) != 0; });
  const LedgerSchema::SeenKeyIndex kind = file.seenKeyIndex();
  // In the transaction of the first writes: rolled back with them (and
  // keys are then still found as a fill finds them; see UsageStore::indexSeenKeys()).
  if (!any && fill) {
    // Every key the table will hold is this store's own from here on,
    // until another connection writes (see prepareIfChanged()).
    file.connection().exec(LedgerSchema::seenDayIndexDrop);
    unindexedKeys_.clear();
    unindexed_ = kind != LedgerSchema::SeenKeyIndex::primaryKey;
    if (unindexed_) file.connection().exec(LedgerSchema::seenKeyIndexDrop);
  } else if (kind == LedgerSchema::SeenKeyIndex::none) {
    index(file);
  } else {
    unindexed_ = false;
    unindexedKeys_.clear();
  }
}

int64_t SeenKeys::buildIndex(SQLiteConnection& connection) {
  int64_t kind = 0;
  SQLiteStatement(connection, LedgerSchema::seenKeyIndexKind).forEachRow({}, [&](SQLiteStatement& row) {
    kind = row.columnInt64(0);
  });
  if (kind != 0 || connection.execIgnoringFailure(LedgerSchema::seenKeyIndexBuild) == SQLITE_OK) return 0;
  // A key held twice was counted twice into its daily row: the row gives
  // back what the later copies counted before they go, so that the daily
  // rows hold what the keys that stay count.
  connection.exec(sql::seenExtraCollect);
  int64_t extra = 0;
  SQLiteStatement(connection, "SELECT count(*) FROM temp.seen_extra").forEachRow({}, [&](SQLiteStatement& row) {
    extra = row.columnInt64(0);
  });
  connection.exec(sql::seenExtraUncount);
  connection.exec(sql::seenExtraDrop);
  connection.exec("DROP TABLE temp.seen_extra");
  connection.exec(LedgerSchema::seenKeyIndexBuild);
  return extra;
}

void SeenKeys::grow(LedgerFile& file, const std::string& key, const Row& held, int64_t output, int64_t reasoning) {
  const Bind larger[] = {Bind::intValue(std::max(output, held.output)),
                         Bind::intValue(std::max(reasoning, held.reasoning))};
  if (held.row != 0) {
    file.statement(sql::seenRowGrow).execute({Bind::intValue(held.row), larger[0], larger[1]});
  } else {
    file.statement(sql::seenGrow).execute({Bind::textValue(key), larger[0], larger[1]});
  }
}

void SeenKeys::index(LedgerFile& file) {
  const int64_t repaired = buildIndex(file.connection());
  if (repaired > 0) ++repairingBuilds_;
  repaired_ += repaired;
  unindexed_ = false;
  unindexedKeys_.clear();
}

void SeenKeys::indexedElsewhere(int64_t repaired) {
  unindexed_ = false;
  unindexedKeys_.clear();
  repaired_ += repaired;
}

int64_t SeenKeys::takeRepaired() { return std::exchange(repaired_, 0); }

SeenKeys::Offer SeenKeys::offer(LedgerFile& file, const UsageEvent& event, const std::string& day, int64_t output,
                                int64_t reasoning, Row& held) {
  return unindexed_ ? offerUnindexed(file, event, day, output, reasoning, held)
                    : offerIndexed(file, event, day, output, reasoning, held);
}

SeenKeys::Offer SeenKeys::offerIndexed(LedgerFile& file, const UsageEvent& event, const std::string& day,
                                       int64_t output, int64_t reasoning, Row& held) {
  sqlite3* const db = file.connection().handle();
  // An insert sets the connection's last inserted row; the update of the
  // conflict clause does not.
  sqlite3_set_last_insert_rowid(db, 0);
  if (file.statement(sql::seenInsert)
          .execute({Bind::textValue(event.dedupKey), Bind::textValue(day), Bind::textValue(rawValue(event.provider)),
                    Bind::textValue(event.model), Bind::intValue(output), Bind::intValue(reasoning)}) == 0) {
    return Offer::counted;  // nothing larger
  }
  if (sqlite3_last_insert_rowid(db) != 0) return Offer::added;
  bool found = false;
  file.statement(sql::seenRead).forEachRow({Bind::textValue(event.dedupKey)}, [&](SQLiteStatement& row) {
    if (found) return;
    found = true;
    held.provider = row.columnText(0);
    held.model = row.columnText(1);
    held.day = row.columnText(2);
    held.output = row.columnInt64(3);
    held.reasoning = row.columnInt64(4);
  });
  return found ? Offer::smaller : Offer::counted;
}

SeenKeys::Offer SeenKeys::offerUnindexed(LedgerFile& file, const UsageEvent& event, const std::string& day,
                                         int64_t output, int64_t reasoning, Row& held) {
  const uint64_t hash = UnindexedSeenKeys::hash(event.dedupKey);
  SQLiteStatement& read = file.statement(sql::seenRowRead);
  // As the conflict clause of the indexed insert: a key counted before its
  // output was remembered (NULL) is never corrected.
  bool correctable = false;
  const int64_t found = unindexedKeys_.find(hash, [&](int64_t row) {
    bool holds = false;
    read.forEachRow({Bind::intValue(row)}, [&](SQLiteStatement& stored) {
      if (stored.columnText(0) != event.dedupKey) return;
      holds = true;
      held.provider = stored.columnText(1);
      held.model = stored.columnText(2);
      held.day = stored.columnText(3);
      correctable = !stored.columnIsNull(4) && !stored.columnIsNull(5);
      held.output = stored.columnInt64(4);
      held.reasoning = stored.columnInt64(5);
    });
    return holds;
  });
  if (found != 0) {
    held.row = found;
    return correctable && (held.output < output || held.reasoning < reasoning) ? Offer::smaller : Offer::counted;
  }
  file.statement(sql::seenRowInsert)
      .execute({Bind::textValue(event.dedupKey), Bind::textValue(day), Bind::textValue(rawValue(event.provider)),
                Bind::textValue(event.model), Bind::intValue(output), Bind::intValue(reasoning)});
  // A row number the table of keys cannot hold (four billion keys): the
  // index is built now, and keys are found through it from here on.
  if (!unindexedKeys_.add(hash, sqlite3_last_insert_rowid(file.connection().handle()))) index(file);
  return Offer::added;
}

}  // namespace tokvane
