/*
 * Builds a UsageReport from ledger rows. It drops rows outside the day range or the chosen
 * providers, then sums what is left over all its days for the report's totals. It then moves each
 * row into a period picked by the report's kind and sums each period on its own into the report's
 * rows. Every sum goes through UsageSummary::make with a window made from the days the rows
 * actually cover.
 */
#include "TokvaneCLI/Report/UsageReport.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "TokvaneCLI/Report/CivilDay.hpp"
#include "TokvaneCore/Summary/SummaryWindow.hpp"
#include "TokvaneCore/Summary/UsageSummary.hpp"

namespace tokvane::cli {

namespace {

using Kind = ReportRequest::Kind;

// The period a day falls in.
std::string periodOf(Kind kind, const std::string& day) {
  const std::optional<CivilDay> civil = CivilDay::fromKey(day);
  // A day key that does not parse stays a period of its own, unchanged.
  if (!civil) return day;
  switch (kind) {
    case Kind::daily:
    case Kind::sessions: return day;
    case Kind::weekly: return civil->weekStart().key();
    case Kind::monthly: return civil->monthKey();
    case Kind::models:
    // Models and machines put every day into one period, keyed by the empty string.
    case Kind::machines: return {};
  }
  // Reached only for a kind value outside the listed enumerators.
  return day;
}

// The rows of one period, and its days.
struct Period {
  LedgerRows rows;
  std::set<std::string> days;
};

}  // namespace

SummaryWindow UsageReport::windowOf(const std::set<std::string>& days, const Calendar& calendar, Date now) {
  std::vector<Date> dates;
  for (const std::string& day : days) {
    const std::optional<CivilDay> civil = CivilDay::fromKey(day);
    // A day whose key does not parse, or whose start the calendar gives none for, is left out of
    // the window.
    const std::optional<Date> start = civil ? civil->start(calendar, now) : std::nullopt;
    if (start) dates.push_back(*start);
  }
  return SummaryWindow::ofDays(dates, calendar);
}

UsageReport UsageReport::make(Kind kind, LedgerRows rows, const std::string& firstDay, const std::string& lastDay,
                              const std::vector<ProviderID>& providers, const PriceTable& prices,
                              const Calendar& calendar, Date now) {
  UsageReport report;
  report.kind = kind;
  report.firstDay = firstDay;
  report.lastDay = lastDay;
  report.providers = providers;

  // The rows counted, in the order read: those of the range and the
  // providers asked for.
  const auto left = [&](ProviderID provider, const std::string& day) {
    // Day keys are compared as strings. An empty providers list keeps every provider.
    return day < firstDay || day > lastDay ||
           (!providers.empty() && std::find(providers.begin(), providers.end(), provider) == providers.end());
  };
  std::erase_if(rows.daily, [&](const LedgerRows::Daily& row) { return left(row.provider, row.day); });
  std::erase_if(rows.sessions, [&](const LedgerRows::Sessions& group) { return left(group.provider, group.day); });

  // The whole range first, then each row moved into its period.
  // Every machine's rows come one machine after the other: a day is looked
  // up among the days, not among the rows.
  std::set<std::string> days;
  for (const auto& row : rows.daily) days.insert(row.day);
  // Session days count too, so the window covers days that have sessions but no daily rows.
  for (const auto& group : rows.sessions) days.insert(group.day);
  // The total must be made before the loops below, which move the rows out of `rows`.
  const UsageSummary total = UsageSummary::make(rows, windowOf(days, calendar, now), prices);
  report.tokens = total.tokens;
  report.totalTokens = total.tokens.processed();
  report.totalCostUSD = total.totalCostUSD;
  report.hasUnknownPrices = total.hasUnknownPrices;
  report.sessions = total.sessions;

  // The map keeps its keys sorted, so periods come out in key order, whatever order the rows were
  // read in.
  std::map<std::string, Period> periods;
  for (LedgerRows::Daily& row : rows.daily) {
    Period& period = periods[periodOf(kind, row.day)];
    period.days.insert(row.day);
    period.rows.daily.push_back(std::move(row));
  }
  for (LedgerRows::Sessions& group : rows.sessions) {
    Period& period = periods[periodOf(kind, group.day)];
    period.days.insert(group.day);
    period.rows.sessions.push_back(std::move(group));
  }

  for (const auto& [key, period] : periods) {
    const UsageSummary summary = UsageSummary::make(period.rows, windowOf(period.days, calendar, now), prices);
    if (kind == Kind::sessions) {
      // The tools in the declared provider order, as the ledger lists them.
      for (const ProviderID id : allProviders) {
        for (const UsageSummary::Tool& tool : summary.tools) {
          if (tool.provider != id) continue;
          Row row;
          row.period = key;
          row.provider = id;
          row.totalTokens = tool.tokens;
          row.costUSD = tool.costUSD;
          row.approximate = tool.approximate;
          row.sessions = tool.sessions;
          report.rows.push_back(std::move(row));
        }
      }
      continue;
    }
    for (const UsageSummary::ModelRow& model : summary.models) {
      // Model rows carry 0 sessions. Only the sessions kind fills that field.
      report.rows.push_back(Row{key, model.provider, model.model, model.tokens, model.tokens.processed(), model.costUSD,
                                model.approximate, 0});
    }
  }

  return report;
}

}  // namespace tokvane::cli
