// The ledger's reads for a summary: the daily rows and session counts of a
// range of days, and the newest keys counted.

#include <optional>
#include <string>
#include <string_view>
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

}  // namespace sql

}  // namespace

UsageRows UsageStore::rows(const std::string& firstDay, const std::string& lastDay) {
  UsageRows rows;
  // Both reads in one block, so no write lands between them.
  MutexLock lock(mutex_);
  const auto range = {Bind::textValue(firstDay), Bind::textValue(lastDay)};
  file_.statement(sql::summaryDaily).forEachRow(range, [&](SQLiteStatement& row) {
    const auto provider = providerFromRawValue(row.columnText(0));
    if (!provider) return;
    rows.daily.push_back(UsageRows::Daily{*provider, row.columnText(1), row.columnText(2),
                                          TokenCounts{row.columnInt64(3), row.columnInt64(4), row.columnInt64(5),
                                                      row.columnInt64(6), row.columnInt64(7), row.columnInt64(8)},
                                          row.columnDouble(9)});
  });
  file_.statement(sql::summarySessions).forEachRow(range, [&](SQLiteStatement& row) {
    const auto provider = providerFromRawValue(row.columnText(0));
    if (!provider) return;
    rows.sessions.push_back(UsageRows::Sessions{*provider, row.columnText(1), row.columnInt64(2)});
  });
  return rows;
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
  const UsageRows::DayRange range = UsageRows::window(days, now, calendar);
  // Only the reads hold the lock; pricing and sums run outside it.
  return rows(range.first, range.last).summarize(days, now, calendar, prices);
}

}  // namespace tokvane
