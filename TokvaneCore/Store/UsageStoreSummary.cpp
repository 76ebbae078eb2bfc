// The usage summary's reads: the ledger's rows of a range of days, read in
// one block under the store's lock.

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace sql

}  // namespace

LedgerRows UsageStore::rows(const std::string& firstKey, const std::string& lastKey) {
  LedgerRows rows;
  // Both reads in one block, so no write lands between them.
  MutexLock lock(mutex_);
  const auto range = {Bind::textValue(firstKey), Bind::textValue(lastKey)};
  file_.statement(sql::summaryDaily).forEachRow(range, [&](SQLiteStatement& row) {
    const auto provider = providerFromRawValue(row.columnText(0));
    if (!provider) return;
    std::optional<double> reported = row.columnDouble(9);
    // An infinite cost comes only from a damaged ledger or from adding up
    // absurd reported costs (SQLite keeps no NaN). Counted, it would make
    // every total it reaches meaningless, so such a row counts as one
    // without a reported cost.
    if (reported && !std::isfinite(*reported)) reported.reset();
    rows.daily.push_back(LedgerRows::Daily{*provider, row.columnText(1), row.columnText(2),
                                           TokenCounts{row.columnInt64(3), row.columnInt64(4), row.columnInt64(5),
                                                       row.columnInt64(6), row.columnInt64(7), row.columnInt64(8)},
                                           reported});
  });
  file_.statement(sql::summarySessions).forEachRow(range, [&](SQLiteStatement& row) {
    const auto provider = providerFromRawValue(row.columnText(0));
    if (!provider) return;
    rows.sessions.push_back(LedgerRows::Sessions{*provider, row.columnText(1), row.columnInt64(2)});
  });
  return rows;
}

UsageSummary UsageStore::summary(int days, Date now, const Calendar& calendar, const PriceTable& prices) {
  const SummaryWindow window = SummaryWindow::lastDays(days, now, calendar);
  // Only the reads hold the lock; pricing and sums run on the caller's thread.
  return UsageSummary::make(rows(window.firstKey, window.lastKey), window, prices);
}

}  // namespace tokvane
