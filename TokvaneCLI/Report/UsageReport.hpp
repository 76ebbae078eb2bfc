#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TokvaneCLI/Report/ReportRequest.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Summary/LedgerRows.hpp"
#include "TokvaneCore/Summary/SummaryWindow.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"
#include "TokvaneCore/Usage/TokenCounts.hpp"

namespace tokvane::cli {

// A report of the ledger as values: its rows and its total, every figure
// made by the popover's own aggregation (UsageSummary::make) over the rows
// of each period, so that a report over the popover's 30 days shows the
// popover's numbers. Rows from several ledgers may come in one LedgerRows:
// they are added up where they meet.
struct UsageReport {
  struct Row {
    // The day key (daily, sessions), the Monday's day key (weekly), "YYYY-MM"
    // (monthly); empty for models.
    std::string period;
    ProviderID provider = ProviderID::claude;
    std::string model;              // empty for sessions
    TokenCounts tokens;             // all six counters (sessions: none)
    int64_t totalTokens = 0;        // processed tokens, every counter but reasoning
    std::optional<double> costUSD;  // absent when none of its rows had a price
    bool approximate = false;
    int64_t sessions = 0;  // sessions report only

    friend bool operator==(const Row&, const Row&) = default;
  };

  ReportRequest::Kind kind = ReportRequest::Kind::daily;
  std::string firstDay;  // the range's day keys, both included
  std::string lastDay;
  std::vector<ProviderID> providers;  // whose rows are counted, in the order asked
  // Periods oldest first; inside one, the popover's order (models: priced
  // first, then by cost and tokens; sessions: the declared provider order).
  std::vector<Row> rows;
  // Over the whole range.
  TokenCounts tokens;
  int64_t totalTokens = 0;
  double totalCostUSD = 0;  // priced rows only
  bool hasUnknownPrices = false;
  int64_t sessions = 0;
  // With every machine's rows (--machines all): how many machines they come
  // from, this one included; none for this machine's alone.
  std::optional<int> machines;
  // Whether a first index was still filling the ledger: the totals are
  // partial.
  bool partial = false;

  // The report of `kind` over the days from `firstDay` to `lastDay` (day
  // keys) of `rows`, counting only `providers` (all when empty). Periods are
  // local days of `calendar`, placed from the local day of `now`.
  static UsageReport make(ReportRequest::Kind kind, LedgerRows rows, const std::string& firstDay,
                          const std::string& lastDay, const std::vector<ProviderID>& providers,
                          const PriceTable& prices, const Calendar& calendar, Date now);

  // The days (day keys) as a summary window: each day's start
  // in `calendar`, placed from the local day of `now`, oldest first.
  static SummaryWindow windowOf(const std::set<std::string>& days, const Calendar& calendar, Date now);

  friend bool operator==(const UsageReport&, const UsageReport&) = default;
};

}  // namespace tokvane::cli
