// The ledger's reads for a summary: the daily rows and session counts of a
// range of days, read in one block under the store's lock, and the newest
// keys counted.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TokvaneCore/Foundation/Mutex.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"

namespace tokvane {

namespace {

namespace sql {

constexpr std::string_view summaryDaily =
    "SELECT provider, model, day, uncached, cache_read, w5m, w1h, output, reasoning, reported_usd\n"
    "FROM daily WHERE day >= ?1 AND day <= ?2";

constexpr std::string_view summarySessions =
    "SELECT provider, day, COUNT(*) FROM sessions WHERE day >= ?1 AND day <= ?2 GROUP BY provider, day";

// The seen table is a rowid table: its largest row numbers are the keys
// written last.
constexpr std::string_view newestKeys = "SELECT key FROM seen ORDER BY rowid DESC LIMIT ?1";
constexpr std::string_view keysAfter = "SELECT key FROM seen WHERE rowid > ?1 ORDER BY rowid DESC LIMIT ?2";
constexpr std::string_view newestKeyRow = "SELECT COALESCE(MAX(rowid), 0) FROM seen";

// Changes with every commit of another connection, never with this one's.
constexpr std::string_view dataVersion = "PRAGMA data_version";

}  // namespace sql

// A row of sql::summaryDaily; none for a provider this program does not know.
std::optional<LedgerRows::Daily> dailyRow(SQLiteStatement& row) {
  const auto provider = providerFromRawValue(row.columnText(0));
  if (!provider) return std::nullopt;
  std::optional<double> reported = row.columnDouble(9);
  // An infinite cost comes only from a damaged ledger or from adding up
  // absurd reported costs (SQLite keeps no NaN). Counted, it would make
  // every total it reaches meaningless, so such a row counts as one
  // without a reported cost.
  if (reported && !std::isfinite(*reported)) reported.reset();
  return LedgerRows::Daily{*provider, row.columnText(1), row.columnText(2),
                           TokenCounts{row.columnInt64(3), row.columnInt64(4), row.columnInt64(5), row.columnInt64(6),
                                       row.columnInt64(7), row.columnInt64(8)},
                           reported};
}

}  // namespace

LedgerRows UsageStore::rows(const std::string& firstKey, const std::string& lastKey) {
  LedgerRows rows;
  // Both reads in one block, so no write lands between them.
  MutexLock lock(mutex_);
  readRowsLocked(firstKey, lastKey, &rows.daily, &rows.sessions);
  return rows;
}

void UsageStore::readRowsLocked(const std::string& firstKey, const std::string& lastKey,
                                std::vector<LedgerRows::Daily>* daily, std::vector<LedgerRows::Sessions>* sessions) {
  const auto range = {Bind::textValue(firstKey), Bind::textValue(lastKey)};
  if (daily) {
    file_.statement(sql::summaryDaily).forEachRow(range, [&](SQLiteStatement& row) {
      if (auto read = dailyRow(row)) daily->push_back(std::move(*read));
    });
  }
  if (sessions) {
    file_.statement(sql::summarySessions).forEachRow(range, [&](SQLiteStatement& row) {
      const auto provider = providerFromRawValue(row.columnText(0));
      if (!provider) return;
      sessions->push_back(LedgerRows::Sessions{*provider, row.columnText(1), row.columnInt64(2)});
    });
  }
}

void UsageStore::noteDayWrittenLocked(const std::string& day) { dayWrites_[day] = ++writes_; }

void UsageStore::noteOpenedLocked() {
  // Each opening of a ledger in this process has a number of its own, so
  // that a mark of one never passes for a mark of another.
  static std::atomic<uint64_t> openings{0};
  opening_ = ++openings;
  noteWholeChangeLocked();
}

void UsageStore::noteWholeChangeLocked() {
  wholeChangeAt_ = ++writes_;
  // What was noted day by day is of no use to a read that reads it all.
  dayWrites_.clear();
}

UsageStore::Changes UsageStore::changesSince(const std::optional<ChangeMark>& since, const std::string& firstDay,
                                             const std::string& lastDay, int keyCount) {
  Changes changes;
  MutexLock lock(mutex_);
  // An index build that took keys held twice back out of their daily rows
  // changed rows of days nobody noted.
  if (seen_.repairingBuilds() != repairingBuildsNoted_) {
    repairingBuildsNoted_ = seen_.repairingBuilds();
    noteWholeChangeLocked();
  }
  file_.statement(sql::dataVersion).forEachRow({}, [&](SQLiteStatement& row) {
    changes.mark.dataVersion = row.columnInt64(0);
  });
  file_.statement(sql::newestKeyRow).forEachRow({}, [&](SQLiteStatement& row) {
    changes.mark.newestKeyRow = row.columnInt64(0);
  });
  changes.mark.opening = opening_;
  changes.mark.writes = writes_;
  changes.whole = !since || since->opening != opening_ || since->dataVersion != changes.mark.dataVersion ||
                  since->writes < wholeChangeAt_ || since->newestKeyRow > changes.mark.newestKeyRow;
  changes.wholeSessions = changes.whole || since->writes < sessionsMovedAt_;
  if (changes.whole) {
    readRowsLocked(firstDay, lastDay, &changes.daily, &changes.sessions);
  } else {
    for (const auto& [day, at] : dayWrites_) {
      if (at > since->writes && day >= firstDay && day <= lastDay) changes.days.push_back(day);
    }
    std::sort(changes.days.begin(), changes.days.end());
    const auto written = [&](const std::string& day) {
      return std::binary_search(changes.days.begin(), changes.days.end(), day);
    };
    if (changes.wholeSessions) readRowsLocked(firstDay, lastDay, nullptr, &changes.sessions);
    if (!changes.days.empty()) {
      // Reads from the first day written to the last: mostly today alone.
      readRowsLocked(changes.days.front(), changes.days.back(), &changes.daily,
                     changes.wholeSessions ? nullptr : &changes.sessions);
      std::erase_if(changes.daily, [&](const LedgerRows::Daily& row) { return !written(row.day); });
      if (!changes.wholeSessions) {
        std::erase_if(changes.sessions, [&](const LedgerRows::Sessions& row) { return !written(row.day); });
      }
    }
  }
  if (keyCount > 0 && (changes.whole || changes.mark.newestKeyRow != since->newestKeyRow)) {
    const int64_t after = changes.whole ? 0 : since->newestKeyRow;
    file_.statement(sql::keysAfter)
        .forEachRow({Bind::intValue(after), Bind::intValue(keyCount)},
                    [&](SQLiteStatement& row) { changes.keys.push_back(row.columnText(0)); });
  }
  return changes;
}

std::vector<std::string> UsageStore::newestKeys(int count) {
  std::vector<std::string> keys;
  if (count <= 0) return keys;
  keys.reserve(static_cast<std::size_t>(count));
  MutexLock lock(mutex_);
  file_.statement(sql::newestKeys).forEachRow({Bind::intValue(count)}, [&](SQLiteStatement& row) {
    keys.push_back(row.columnText(0));
  });
  return keys;
}

UsageSummary UsageStore::summary(int days, Date now, const Calendar& calendar, const PriceTable& prices) {
  const SummaryWindow window = SummaryWindow::lastDays(days, now, calendar);
  // Only the reads hold the lock; pricing and sums run on the caller's thread.
  return UsageSummary::make(rows(window.firstKey, window.lastKey), window, prices);
}

}  // namespace tokvane
