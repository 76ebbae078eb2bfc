/*
 * Tests UsageReport, which groups ledger rows into daily, weekly, monthly, per-model or
 * per-session rows with token and cost totals. The fixture has seven daily rows across three
 * providers and a price table of two models plus one unpriced model. The tests check the grouping
 * and ordering, agreement with UsageSummary over the same days, the limits set by the date range
 * and the provider list, and that merged ledgers add up. The last test checks FirstIndex's
 * progress line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TokvaneCLI/Report/FirstIndex.hpp"
#include "TokvaneCLI/Report/UsageReport.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Summary/SummaryWindow.hpp"
#include "TokvaneCore/Summary/UsageSummary.hpp"

namespace tokvane::cli {
namespace {

using Kind = ReportRequest::Kind;

// A fixed-offset calendar built with its default, so week and month boundaries fall on the
// calendar days of the keys.
const FixedOffsetCalendar utc;
const Date now = *ISO8601::parse("2025-03-12T15:00:00Z");  // a Wednesday

// m1 at $1 per million of each kind, m2 at $10; "free" has no price.
PriceTable prices() {
  // The same per-million price fills the first five price fields, so each token kind costs alike;
  // the sixth field is left empty.
  const auto price = [](double usd) { return ModelPrice{usd, usd, usd, usd, usd, std::nullopt, "test", "2025"}; };
  return PriceTable({{"m1", price(1)}, {"m2", price(10)}});
}

LedgerRows::Daily row(ProviderID provider, std::string model, std::string day, int64_t input,
                      std::optional<double> reported = std::nullopt) {
  // Only the first token count is set, so a row's total tokens equal its input. A reported cost,
  // when given, stands in for a missing price.
  return LedgerRows::Daily{provider, std::move(model), std::move(day), TokenCounts{input, 0, 0, 0, 0, 0}, reported};
}

LedgerRows fixture() {
  LedgerRows rows;
  // The grok rows use the unpriced model "free": the first has no reported cost, so its price is
  // unknown, and the second has a reported 0.25.
  rows.daily = {
      row(ProviderID::claude, "m1", "2025-02-27", 1'000'000),  // a Thursday of the week before
      row(ProviderID::claude, "m1", "2025-03-03", 2'000'000),  // Monday
      row(ProviderID::codex, "m2", "2025-03-03", 500'000),
      row(ProviderID::claude, "m1", "2025-03-09", 3'000'000),  // Sunday
      row(ProviderID::grok, "free", "2025-03-10", 7'000'000),
      row(ProviderID::grok, "free", "2025-03-11", 1'000, 0.25),
      row(ProviderID::codex, "m2", "2025-03-12", 100'000),
  };
  // Each entry is a provider, a day and a session count: 2 + 1 + 3 = 6 sessions in all.
  rows.sessions = {
      {ProviderID::claude, "2025-03-03", 2}, {ProviderID::codex, "2025-03-12", 1}, {ProviderID::grok, "2025-03-11", 3}};
  return rows;
}

// The default range, 2025-02-01 to 2025-03-12, covers every fixture row. An empty provider list
// counts all providers.
UsageReport make(Kind kind, const LedgerRows& rows, const std::vector<ProviderID>& providers = {},
                 const std::string& first = "2025-02-01", const std::string& last = "2025-03-12") {
  return UsageReport::make(kind, rows, first, last, providers, prices(), utc, now);
}

// Writes each row as period, provider, model, tokens, then cost or "-", with "~" when the cost is
// approximate. Session reports add " s" and the count. Kinds that leave the period or the model
// empty produce blank fields, hence the doubled spaces below.
std::vector<std::string> lines(const UsageReport& report) {
  std::vector<std::string> lines;
  for (const auto& row : report.rows) {
    lines.push_back(row.period + " " + std::string(rawValue(row.provider)) + " " + row.model + " " +
                    std::to_string(row.totalTokens) + " " +
                    (row.costUSD ? std::to_string(*row.costUSD) : std::string("-")) + (row.approximate ? "~" : "") +
                    (report.kind == Kind::sessions ? " s" + std::to_string(row.sessions) : ""));
  }
  return lines;
}

TEST(UsageReport, RowsPerPeriodInThePopoversOrder) {
  struct Case {
    Kind kind;
    std::vector<std::string> rows;
  };
  // Weekly: 2025-02-27 falls in the week of 2025-02-24. Claude's 2,000,000 + 3,000,000 tokens make
  // $5, which ties with codex's $5, and the row with more tokens goes first. Grok's 7,000,000 +
  // 1,000 tokens carry only the reported 0.25, marked approximate. Monthly: codex's 600,000 tokens
  // at $10 per million cost $6, ahead of claude's $5.
  const Case cases[] = {
      {Kind::daily,
       {"2025-02-27 claude m1 1000000 1.000000", "2025-03-03 codex m2 500000 5.000000",
        "2025-03-03 claude m1 2000000 2.000000", "2025-03-09 claude m1 3000000 3.000000",
        "2025-03-10 grok free 7000000 -", "2025-03-11 grok free 1000 0.250000~",
        "2025-03-12 codex m2 100000 1.000000"}},
      // Weeks from Monday: the Sunday belongs to the Monday's week.
      // (Equal costs: the more tokens first.)
      {Kind::weekly,
       {"2025-02-24 claude m1 1000000 1.000000", "2025-03-03 claude m1 5000000 5.000000",
        "2025-03-03 codex m2 500000 5.000000", "2025-03-10 codex m2 100000 1.000000",
        "2025-03-10 grok free 7001000 0.250000~"}},
      {Kind::monthly,
       {"2025-02 claude m1 1000000 1.000000", "2025-03 codex m2 600000 6.000000", "2025-03 claude m1 5000000 5.000000",
        "2025-03 grok free 7001000 0.250000~"}},
      // Priced first, by cost; a model with only a reported cost is priced.
      {Kind::models, {" claude m1 6000000 6.000000", " codex m2 600000 6.000000", " grok free 7001000 0.250000~"}},
      // Sessions by the day they began, with the day's tokens and cost.
      {Kind::sessions,
       {"2025-02-27 claude  1000000 1.000000 s0", "2025-03-03 claude  2000000 2.000000 s2",
        "2025-03-03 codex  500000 5.000000 s0", "2025-03-09 claude  3000000 3.000000 s0",
        "2025-03-10 grok  7000000 0.000000 s0", "2025-03-11 grok  1000 0.250000~ s3",
        "2025-03-12 codex  100000 1.000000 s1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name(c.kind)));
    const UsageReport report = make(c.kind, fixture());
    EXPECT_EQ(lines(report), c.rows);
    // 1M + 2M + 0.5M + 3M + 7M + 1,000 + 0.1M = 13,601,000 tokens. The costs are 1 + 2 + 5 + 3 +
    // 0.25 + 1 = 12.25. The unpriced grok row with no reported cost sets hasUnknownPrices.
    EXPECT_EQ(report.totalTokens, 13'601'000);
    EXPECT_DOUBLE_EQ(report.totalCostUSD, 12.25);
    EXPECT_TRUE(report.hasUnknownPrices);
    EXPECT_EQ(report.sessions, 6);
  }
}

// Over the popover's 30 days, the models and the totals are the popover's
// summary, value for value.
TEST(UsageReport, OverThePopoversDaysItIsThePopoversSummary) {
  LedgerRows rows = fixture();
  // The report takes its first and last keys from the summary's 30-day window, so both cover the
  // same days; the checks compare them row by row, field by field.
  const SummaryWindow window = SummaryWindow::lastDays(30, now, utc);
  const UsageSummary summary = UsageSummary::make(rows, window, prices());
  const UsageReport report = make(Kind::models, rows, {}, window.firstKey, window.lastKey);
  ASSERT_EQ(report.rows.size(), summary.models.size());
  for (std::size_t i = 0; i < summary.models.size(); ++i) {
    EXPECT_EQ(report.rows[i].provider, summary.models[i].provider);
    EXPECT_EQ(report.rows[i].model, summary.models[i].model);
    EXPECT_EQ(report.rows[i].tokens, summary.models[i].tokens);
    EXPECT_EQ(report.rows[i].costUSD, summary.models[i].costUSD);
    EXPECT_EQ(report.rows[i].approximate, summary.models[i].approximate);
  }
  EXPECT_EQ(report.totalCostUSD, summary.totalCostUSD);
  EXPECT_EQ(report.tokens, summary.tokens);
  EXPECT_EQ(report.sessions, summary.sessions);
}

TEST(UsageReport, TheRangeAndTheProvidersLimitWhatIsCounted) {
  // The range 03-03 to 03-09 leaves out both grok rows, so no price is unknown, and the only
  // session day in range is claude's 03-03 with 2.
  const UsageReport range = make(Kind::daily, fixture(), {}, "2025-03-03", "2025-03-09");
  EXPECT_EQ(lines(range),
            (std::vector<std::string>{"2025-03-03 codex m2 500000 5.000000", "2025-03-03 claude m1 2000000 2.000000",
                                      "2025-03-09 claude m1 3000000 3.000000"}));
  EXPECT_EQ(range.sessions, 2);
  EXPECT_FALSE(range.hasUnknownPrices);

  // Cursor has no rows and adds nothing. Codex's 500,000 + 100,000 tokens make one March row at
  // $6.
  const UsageReport codex = make(Kind::monthly, fixture(), {ProviderID::codex, ProviderID::cursor});
  EXPECT_EQ(lines(codex), (std::vector<std::string>{"2025-03 codex m2 600000 6.000000"}));
  EXPECT_DOUBLE_EQ(codex.totalCostUSD, 6);
  EXPECT_EQ(codex.sessions, 1);

  // Empty ledger rows give no report rows and zero totals.
  const UsageReport none = make(Kind::daily, LedgerRows{});
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(none.totalTokens, 0);
  EXPECT_EQ(none.totalCostUSD, 0);
}

// The rows of two ledgers (two machines) in one list add up where their
// keys meet, as the rows of one ledger that held both would.
TEST(UsageReport, RowsOfSeveralLedgersAddUp) {
  // Both copies of the fixture share every key, so each weekly row should double rather than split
  // into new rows.
  LedgerRows both = fixture();
  const LedgerRows other = fixture();
  both.daily.insert(both.daily.end(), other.daily.begin(), other.daily.end());
  both.sessions.insert(both.sessions.end(), other.sessions.begin(), other.sessions.end());
  const UsageReport one = make(Kind::weekly, fixture());
  const UsageReport two = make(Kind::weekly, both);
  ASSERT_EQ(two.rows.size(), one.rows.size());
  for (std::size_t i = 0; i < one.rows.size(); ++i) {
    EXPECT_EQ(two.rows[i].totalTokens, 2 * one.rows[i].totalTokens);
    // Dereferencing costUSD relies on every weekly fixture row having a cost, which holds here
    // because grok's week carries a reported one.
    EXPECT_DOUBLE_EQ(*two.rows[i].costUSD, 2 * *one.rows[i].costUSD);
  }
  EXPECT_EQ(two.sessions, 2 * one.sessions);
}

TEST(FirstIndex, TheProgressBarSaysWhatIsReadAndHowFar) {
  struct Case {
    IndexingProgress progress;
    int width;
    std::string line;
  };
  // The megabytes come from bytes / 1,000,000 with one decimal. 999 of 1000 rounds down to 99% and
  // to three of four marks, since 3.996 is floored to 3. Zero of zero counts as done.
  const Case cases[] = {
      {{ProviderID::claude, 0, 2'400'000}, 10, "Reading Claude Code's logs  [..........]   0%  0.0 of 2.4 MB"},
      {{ProviderID::codex, 1'200'000, 2'400'000}, 10, "Reading Codex's logs  [#####.....]  50%  1.2 of 2.4 MB"},
      {{ProviderID::grok, 999, 1000}, 4, "Reading Grok Build's logs  [###.]  99%  0.0 of 0.0 MB"},
      {{ProviderID::claude, 5, 5}, 4, "Reading Claude Code's logs  [####] 100%  0.0 of 0.0 MB"},
      // Nothing to read counts as done.
      {{ProviderID::claude, 0, 0}, 3, "Reading Claude Code's logs  [###] 100%  0.0 of 0.0 MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstIndex::progressLine(c.progress, c.width), c.line);
}

}  // namespace
}  // namespace tokvane::cli
