/*
 * Pins the exact text that SummaryDisplay produces for usage figures: headlines, session and
 * indexing wording, dates, per-tool lines, totals, type segments, and breakdown and machine rows.
 * Each test builds its inputs by hand, often with the small factories below, then calls one
 * SummaryDisplay function and compares strings, ranks and bar fractions. Fixed-offset calendars
 * make day boundaries deterministic, and the shared `monday` instant anchors the date cases.
 * Several tests check that rows with equal or non-finite shares keep the order they had in the
 * summary.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Tokvane/Popover/SummaryDisplay.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"

namespace tokvane {
namespace {

using SummaryDisplay::BreakdownRow;
using SummaryDisplay::Segment;

// Non-finite inputs used to check that every formatter falls back rather than printing them.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// `dash` is the placeholder expected wherever a figure cannot be shown: non-finite headlines,
// unpriced costs and shares, and the flagged section headline.
const std::string dash = "\xE2\x80\x94";

// Monday 2024-12-09 00:00 UTC.
const Date monday = Date::fromUnix(1733702400);

// One headline case: the input value, its unit and the exact expected text.
struct HeadlineCase {
  double value;
  SummaryUnit unit;
  std::string expected;
};

// Cost below 10 keeps cents and drops trailing zeros (2.5 gives "$2.5", and 0.125 rounds to
// "$0.13"). 9.999 is not whole, yet it rounds to 10.00 and prints "$10". From 10 up, cost rounds
// half up to whole dollars (12.4 gives "$12", 12.5 gives "$13"). Token counts under 1000 print
// plainly. Larger counts scale to K, M or B with three significant digits and no trailing zeros,
// so 1234 gives "1.23K" and 1499.5 rounds to "1.5K".
TEST(SummaryDisplayHeadline, CompactFiguresInBothUnits) {
  const HeadlineCase cases[] = {
      // The cents branch looks at the value itself, not at its rounding.
      {2.5, SummaryUnit::cost, "$2.5"},       {10, SummaryUnit::cost, "$10"},
      {0, SummaryUnit::cost, "$0"},           {0.125, SummaryUnit::cost, "$0.13"},
      {9.999, SummaryUnit::cost, "$10"},      {9.5, SummaryUnit::cost, "$9.5"},
      {0.75, SummaryUnit::cost, "$0.75"},     {12.4, SummaryUnit::cost, "$12"},
      {12.5, SummaryUnit::cost, "$13"},       {1234567, SummaryUnit::cost, "$1,234,567"},
      {1500, SummaryUnit::tokens, "1.5K"},    {1000, SummaryUnit::tokens, "1K"},
      {1499.5, SummaryUnit::tokens, "1.5K"},  {15000, SummaryUnit::tokens, "15K"},
      {150000, SummaryUnit::tokens, "150K"},  {1234, SummaryUnit::tokens, "1.23K"},
      {2'000'000, SummaryUnit::tokens, "2M"}, {2.5e9, SummaryUnit::tokens, "2.5B"},
      {999, SummaryUnit::tokens, "999"},      {0, SummaryUnit::tokens, "0"},
  };
  for (const auto& c : cases) {
    // Streaming the value names the failing case in the test output.
    EXPECT_EQ(SummaryDisplay::headlineValue(c.value, c.unit), c.expected) << c.value;
  }
}

// 9223372036854775808.0 is exactly 2^63, one past the int64 maximum, so neither it nor ±1e19
// converts. Every unit must then yield `dash`.
TEST(SummaryDisplayHeadline, ValuesWithoutAnIntegerGiveADash) {
  // Non-finite values and values beyond the 64-bit range once rounded.
  for (double value : {nan, inf, -inf, 1e19, -1e19, 9223372036854775808.0}) {
    for (SummaryUnit unit : allSummaryUnits) {
      EXPECT_EQ(SummaryDisplay::headlineValue(value, unit), dash) << value;
    }
  }
  // The largest double below 2^63 still has its figure.
  EXPECT_EQ(SummaryDisplay::headlineValue(9223372036854774784.0, SummaryUnit::cost), "$9,223,372,036,854,774,784");
}

// Only exactly 1 takes the singular, and counts get thousands separators.
TEST(SummaryDisplay, SessionWording) {
  const std::pair<int64_t, std::string> sessions[] = {
      {0, "0 sessions"}, {1, "1 session"}, {2, "2 sessions"}, {1234, "1,234 sessions"}};
  for (const auto& [n, text] : sessions) EXPECT_EQ(SummaryDisplay::sessionsText(n), text);
  // In the cost unit the subline appends the API-estimate note after the session count. In the
  // tokens unit it is the session count alone.
  EXPECT_EQ(SummaryDisplay::sublineText(1, SummaryUnit::cost), "1 session \xC2\xB7 API estimate");
  EXPECT_EQ(SummaryDisplay::sublineText(1234, SummaryUnit::tokens), "1,234 sessions");
}

// Byte amounts use decimal divisors of 1000, and the total picks the unit. 999,999 bytes stays in
// KB and prints "1000", while 1,000,000 switches to MB. The read amount is shown in the same unit
// as the total. Amounts under 10 keep one decimal and larger ones keep none, as 9.9 against 10
// shows.
TEST(SummaryDisplay, IndexingTextAtTheUnitBoundaries) {
  struct Case {
    int64_t read, total;
    std::string amounts;
  };
  const Case cases[] = {
      {0, 0, "0.0 / 0.0 KB"},
      {500, 999, "0.5 / 1.0 KB"},
      {9'900, 10'000, "9.9 / 10 KB"},
      {999'999, 999'999, "1000 / 1000 KB"},
      {500'000, 1'000'000, "0.5 / 1.0 MB"},
      {500'000, 2'000'000, "0.5 / 2.0 MB"},
      {999'999'999, 999'999'999, "1000 / 1000 MB"},
      {10'000'000'000, 1'000'000'000 * int64_t{12}, "10 / 12 GB"},
      {1'000'000'000, 1'000'000'000, "1.0 / 1.0 GB"},
  };
  for (const auto& c : cases) {
    // The provider's display name fills the prefix, and the amounts follow after a space.
    EXPECT_EQ(SummaryDisplay::indexingText({ProviderID::codex, c.read, c.total}),
              "Reading Codex history\xE2\x80\xA6 " + c.amounts);
  }
  // A provider whose display name has more than one word, with nothing read yet.
  EXPECT_EQ(SummaryDisplay::indexingText({ProviderID::grok, 0, 0}),
            "Reading Grok Build history\xE2\x80\xA6 0.0 / 0.0 KB");
}

// The calendar's offset, not UTC, decides the weekday and day shown.
TEST(SummaryDisplay, DatesInBothPatternsFollowTheCalendarsZone) {
  const FixedOffsetCalendar utc;
  EXPECT_EQ(SummaryDisplay::formatDate(monday, SummaryDisplay::DatePattern::monthDay, utc), "Dec 9");
  EXPECT_EQ(SummaryDisplay::formatDate(monday, SummaryDisplay::DatePattern::weekdayMonthDay, utc), "Mon, Dec 9");
  // Eight hours west, the same instant is still Sunday the 8th.
  const FixedOffsetCalendar west(-8 * 3600);
  // 00:00 UTC minus eight hours is 16:00 on the previous day, so the row reads Sunday the 8th.
  EXPECT_EQ(SummaryDisplay::formatDate(monday, SummaryDisplay::DatePattern::weekdayMonthDay, west), "Sun, Dec 8");
  // The Unix epoch fell on Thursday, 1 January 1970.
  EXPECT_EQ(SummaryDisplay::formatDate(Date::fromUnix(0), SummaryDisplay::DatePattern::weekdayMonthDay, utc),
            "Thu, Jan 1");
}

// Builds a Tool in aggregate order. `approximate` defaults to false, so only tests that pass true
// see the approximate marker.
UsageSummary::Tool tool(ProviderID provider, int64_t sessions, int64_t tokens, double cost, double costShare,
                        double tokenShare, bool approximate = false) {
  return UsageSummary::Tool{provider, sessions, tokens, cost, costShare, tokenShare, approximate};
}

// Unlike the headline, a tool's cost value always keeps two decimals ("$12.50"). Its detail pairs
// the share in the chosen unit with the figure in the other unit.
TEST(SummaryDisplay, ToolLinesInBothUnits) {
  const auto claude = tool(ProviderID::claude, 1, 1'234'000, 12.5, 0.4, 0.25);
  auto line = SummaryDisplay::toolLineDetail(claude, SummaryUnit::cost);
  EXPECT_EQ(line.provider, ProviderID::claude);
  EXPECT_EQ(line.sessions, "1 session");
  EXPECT_EQ(line.value, "$12.50");
  // A share of 0.4 prints with one decimal as "40.0%". 1,234,000 tokens print as "1.23M".
  EXPECT_EQ(line.detail, "40.0% of cost \xC2\xB7 1.23M tokens");
  line = SummaryDisplay::toolLineDetail(claude, SummaryUnit::tokens);
  EXPECT_EQ(line.value, "1.23M");
  EXPECT_EQ(line.detail, "25.0% of tokens \xC2\xB7 $12.50");

  // An approximate cost carries "≈"; a share that is not finite reads 0%.
  const auto grok = tool(ProviderID::grok, 1234, 999, 1, nan, inf, true);
  line = SummaryDisplay::toolLineDetail(grok, SummaryUnit::cost);
  EXPECT_EQ(line.sessions, "1,234 sessions");
  // The approximate flag prefixes the cost wherever it appears, in the value and in the
  // tokens-unit detail.
  EXPECT_EQ(line.value, "\xE2\x89\x88$1.00");
  EXPECT_EQ(line.detail, "0% of cost \xC2\xB7 999 tokens");
  EXPECT_EQ(SummaryDisplay::toolLineDetail(grok, SummaryUnit::tokens).detail,
            "0% of tokens \xC2\xB7 \xE2\x89\x88$1.00");
}

// Token fields in order are input, cache read, two cache-write durations, output and reasoning.
// Cost fields are input, cache read, cache write, output and other, as the segment expectations
// show.
UsageSummary summaryWithTokens() {
  UsageSummary summary;
  summary.tokens = TokenCounts{1000, 20'000, 3000, 500, 4000, 777};
  summary.costByType = CostBreakdown{1.5, 0.25, 0, 3, 0};
  summary.cacheSavingsUSD = 4.2;
  return summary;
}

TEST(SummaryDisplay, TotalsAndTypeSegments) {
  const UsageSummary summary = summaryWithTokens();
  // Processed is 1000+20000+3000+500+4000 = 28,500; reasoning (777) is excluded. Cached input is
  // 20000+3000+500 = 23,500. Here, token stats keep trailing zeros ("1.00K"), unlike the
  // headline's "1K".
  const std::vector<SummaryDisplay::Stat> expected = {{"Processed tokens", "28.5K"},
                                                      {"Cached input", "23.5K"},
                                                      {"Uncached input", "1.00K"},
                                                      {"Output", "4.00K"},
                                                      {"Cache savings", "$4.20"}};
  EXPECT_EQ(SummaryDisplay::totalsStats(summary), expected);

  // Cache write joins both durations; reasoning is never a segment.
  EXPECT_EQ(SummaryDisplay::typeSegments(summary, SummaryUnit::tokens),
            (std::vector<Segment>{{"Input", 1000, "1.00K"},
                                  {"Cache read", 20000, "20.0K"},
                                  {"Cache write", 3500, "3.50K"},
                                  {"Output", 4000, "4.00K"}}));
  // Zero (and NaN) amounts drop out; "Other" shows only when above zero.
  EXPECT_EQ(SummaryDisplay::typeSegments(summary, SummaryUnit::cost),
            (std::vector<Segment>{{"Input", 1.5, "$1.50"}, {"Cache read", 0.25, "$0.25"}, {"Output", 3, "$3.00"}}));
  UsageSummary other = summary;
  // The NaN input cost and the zero entries drop out. 0.004 is under a cent and shows as "<$0.01".
  other.costByType = CostBreakdown{nan, 0, 0.5, 0, 0.004};
  EXPECT_EQ(SummaryDisplay::typeSegments(other, SummaryUnit::cost),
            (std::vector<Segment>{{"Cache write", 0.5, "$0.50"}, {"Other", 0.004, "<$0.01"}}));
}

// An empty summary must produce no segments or breakdown rows in any unit or mode. Its totals and
// headlines still show zero figures.
TEST(SummaryDisplay, AnEmptySummaryHasNoRowsNorSegments) {
  const UsageSummary& empty = UsageSummary::empty();
  const FixedOffsetCalendar utc;
  for (SummaryUnit unit : allSummaryUnits) {
    EXPECT_TRUE(SummaryDisplay::typeSegments(empty, unit).empty());
    for (BreakdownMode mode : allBreakdownModes)
      EXPECT_TRUE(SummaryDisplay::breakdownRows(empty, mode, unit, utc).empty());
  }
  // Index 0 is processed tokens and index 4 is cache savings, following totalsStats' order.
  EXPECT_EQ(SummaryDisplay::totalsStats(empty)[0].value, "0");
  EXPECT_EQ(SummaryDisplay::totalsStats(empty)[4].value, "$0.00");
  EXPECT_EQ(SummaryDisplay::emptyText(empty), "No usage in the last 30 days");
  EXPECT_EQ(SummaryDisplay::sectionHeadline(empty, false, SummaryUnit::cost), "$0.00");
  EXPECT_EQ(SummaryDisplay::sectionHeadline(empty, false, SummaryUnit::tokens), "0");
  // With the second argument true, the tokens headline is `dash` instead of "0".
  EXPECT_EQ(SummaryDisplay::sectionHeadline(empty, true, SummaryUnit::tokens), dash);
}

// Builds a model row whose only nonzero token fields are `input` and a reasoning count of 5. The
// row's token figure therefore equals `input`, because reasoning is left out.
UsageSummary::ModelRow modelRow(ProviderID provider, std::string name, std::optional<double> cost, double costShare,
                                double tokenShare, int64_t input = 1000, bool approximate = false) {
  UsageSummary::ModelRow row;
  row.provider = provider;
  row.model = std::move(name);
  row.costUSD = cost;
  row.costShare = costShare;
  row.tokenShare = tokenShare;
  row.tokens = TokenCounts{input, 0, 0, 0, 0, 5};
  row.approximate = approximate;
  return row;
}

// Reduces rows to their ids, which take the form "provider/model", so that whole orderings compare
// in one assertion.
std::vector<std::string> ids(const std::vector<BreakdownRow>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(row.id);
  return out;
}

// In the cost unit, rows sort by costShare descending (0.6, 0.4), and the unpriced row's share of
// 0 puts it last. In the tokens unit, they sort by tokenShare (0.7, 0.2, 0.1), so the unpriced row
// leads.
TEST(SummaryDisplayBreakdown, UnpricedModelsInBothUnits) {
  UsageSummary summary;
  summary.models = {modelRow(ProviderID::claude, "claude-sonnet-4-5", 6.0, 0.6, 0.2, 2000),
                    modelRow(ProviderID::grok, "grok-private", std::nullopt, 0, 0.7, 7000),
                    modelRow(ProviderID::codex, "gpt-5-codex", 4.0, 0.4, 0.1, 1000, true)};
  const FixedOffsetCalendar utc;

  const auto cost = SummaryDisplay::breakdownRows(summary, BreakdownMode::model, SummaryUnit::cost, utc);
  EXPECT_EQ(ids(cost),
            (std::vector<std::string>{"claude/claude-sonnet-4-5", "codex/gpt-5-codex", "grok/grok-private"}));
  EXPECT_EQ(cost[0].rank, 1);
  EXPECT_EQ(cost[0].cost, "$6.00");
  EXPECT_EQ(cost[0].share, "60.0%");
  EXPECT_EQ(cost[0].tokens, "2.00K");  // processed tokens: reasoning left out
  // `fraction` is the bar length and equals the share when that share lies in 0..1.
  EXPECT_DOUBLE_EQ(cost[0].fraction, 0.6);
  EXPECT_EQ(cost[1].cost, "\xE2\x89\x88$4.00");
  EXPECT_EQ(cost[2].rank, 3);
  EXPECT_EQ(cost[2].provider, ProviderID::grok);
  EXPECT_EQ(cost[2].title, "grok-private");
  // A row with no cost shows `dash` for its cost and its cost share, and has an empty bar.
  EXPECT_EQ(cost[2].cost, dash);
  EXPECT_EQ(cost[2].share, dash);
  EXPECT_EQ(cost[2].fraction, 0);

  const auto tokens = SummaryDisplay::breakdownRows(summary, BreakdownMode::model, SummaryUnit::tokens, utc);
  EXPECT_EQ(ids(tokens),
            (std::vector<std::string>{"grok/grok-private", "claude/claude-sonnet-4-5", "codex/gpt-5-codex"}));
  EXPECT_EQ(tokens[0].cost, dash);
  EXPECT_EQ(tokens[0].share, "70.0%");
  EXPECT_EQ(tokens[0].tokens, "7.00K");
  EXPECT_DOUBLE_EQ(tokens[0].fraction, 0.7);
}

// NaN and ±infinity keys count as 0. The 0.25 ties keep their order (b before e), and a, c, d and
// f keep theirs.
TEST(SummaryDisplayBreakdown, EqualAndNonFiniteSharesKeepTheSummarysOrder) {
  UsageSummary summary;
  summary.models = {
      modelRow(ProviderID::claude, "a", 1.0, nan, nan), modelRow(ProviderID::claude, "b", 1.0, 0.25, 0.25),
      modelRow(ProviderID::codex, "c", 1.0, nan, inf),  modelRow(ProviderID::codex, "d", 1.0, 0, 0),
      modelRow(ProviderID::grok, "e", 1.0, 0.25, 0.25), modelRow(ProviderID::grok, "f", 1.0, -inf, 0)};
  const FixedOffsetCalendar utc;
  // Non-finite keys count as 0: "a", "c" and "f" sort with "d", in place.
  const auto cost = SummaryDisplay::breakdownRows(summary, BreakdownMode::model, SummaryUnit::cost, utc);
  EXPECT_EQ(ids(cost), (std::vector<std::string>{"claude/b", "grok/e", "claude/a", "codex/c", "codex/d", "grok/f"}));
  EXPECT_EQ(cost[2].share, "0%");
  EXPECT_EQ(cost[2].fraction, 0);
  const auto tokens = SummaryDisplay::breakdownRows(summary, BreakdownMode::model, SummaryUnit::tokens, utc);
  EXPECT_EQ(ids(tokens), (std::vector<std::string>{"claude/b", "grok/e", "claude/a", "codex/c", "codex/d", "grok/f"}));
  EXPECT_EQ(tokens[3].share, "0%");

  // Many NaN keys among real ones: the order stays total and stable.
  UsageSummary many;
  // In 200 rows, every third key is NaN and the rest range over 0.0 to 0.6. Many ties and NaN keys
  // mix with real keys.
  for (int i = 0; i < 200; ++i) {
    many.models.push_back(modelRow(ProviderID::claude, std::to_string(i), 1.0, i % 3 == 0 ? nan : (i % 7) / 10.0, 0));
  }
  const auto rows = SummaryDisplay::breakdownRows(many, BreakdownMode::model, SummaryUnit::cost, utc);
  ASSERT_EQ(rows.size(), 200u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const int a = std::stoi(rows[i - 1].title), b = std::stoi(rows[i].title);
    const double ka = a % 3 == 0 ? 0 : (a % 7) / 10.0, kb = b % 3 == 0 ? 0 : (b % 7) / 10.0;
    // The expected order is descending key, with NaN read as 0, and then ascending original index
    // for ties.
    EXPECT_TRUE(ka > kb || (ka == kb && a < b)) << a << " before " << b;
  }
}

// The share text is left unclamped ("150.0%"), while the bar fraction is clamped to 0..1. A
// negative share reads "0%" with an empty bar.
TEST(SummaryDisplayBreakdown, SharesAreClampedForTheBarOnly) {
  UsageSummary summary;
  summary.models = {modelRow(ProviderID::claude, "over", 1.0, 1.5, 1.5),
                    modelRow(ProviderID::claude, "under", 1.0, -0.2, -0.2)};
  const FixedOffsetCalendar utc;
  const auto rows = SummaryDisplay::breakdownRows(summary, BreakdownMode::model, SummaryUnit::cost, utc);
  EXPECT_EQ(rows[0].share, "150.0%");
  EXPECT_EQ(rows[0].fraction, 1);
  EXPECT_EQ(rows[1].share, "0%");
  EXPECT_EQ(rows[1].fraction, 0);
}

// Day rows stay in perDay order rather than being sorted. Each share is the day's amount over the
// summary total: cost 3/4 gives 75%, and tokens 1000/4000 give 25%.
TEST(SummaryDisplayBreakdown, DayRowsKeepTheSummarysOrderAndAZeroTotalGivesEmptyBars) {
  UsageSummary summary;
  summary.perDay = {{monday, 3.0, 3000, 2}, {monday - 86400, 1.0, 1000, 1}};
  summary.totalCostUSD = 4.0;
  summary.tokens = TokenCounts{4000, 0, 0, 0, 0, 0};
  const FixedOffsetCalendar utc;

  auto rows = SummaryDisplay::breakdownRows(summary, BreakdownMode::day, SummaryUnit::cost, utc);
  ASSERT_EQ(rows.size(), 2u);
  // The id is "day/" followed by the day's Unix seconds with one decimal, and day rows carry no
  // provider.
  EXPECT_EQ(rows[0].id, "day/1733702400.0");
  EXPECT_EQ(rows[0].rank, 1);
  EXPECT_EQ(rows[0].provider, std::nullopt);
  EXPECT_EQ(rows[0].title, "Mon, Dec 9");
  EXPECT_EQ(rows[0].cost, "$3.00");
  EXPECT_EQ(rows[0].share, "75.0%");
  EXPECT_EQ(rows[0].tokens, "3.00K");
  EXPECT_DOUBLE_EQ(rows[0].fraction, 0.75);
  EXPECT_EQ(rows[1].title, "Sun, Dec 8");
  EXPECT_EQ(SummaryDisplay::breakdownRows(summary, BreakdownMode::day, SummaryUnit::tokens, utc)[1].share, "25.0%");

  // Nothing cost anything: every row reads 0% with no bar.
  for (auto& day : summary.perDay) day.costUSD = 0;
  // With a zero total, every share reads "0%" and every bar is empty, rather than being divided by
  // zero.
  summary.totalCostUSD = 0;
  rows = SummaryDisplay::breakdownRows(summary, BreakdownMode::day, SummaryUnit::cost, utc);
  for (const auto& row : rows) {
    EXPECT_EQ(row.share, "0%");
    EXPECT_EQ(row.fraction, 0);
  }
}

// Raw values are lowercase and matched exactly, so "Day" is rejected. The loop checks that
// rawValue and breakdownModeFromRawValue round-trip for every mode.
TEST(SummaryDisplay, BreakdownModesByRawValue) {
  EXPECT_EQ(breakdownModeFromRawValue("model"), BreakdownMode::model);
  EXPECT_EQ(breakdownModeFromRawValue("day"), BreakdownMode::day);
  EXPECT_EQ(breakdownModeFromRawValue("machine"), BreakdownMode::machine);
  EXPECT_EQ(breakdownModeFromRawValue("Day"), std::nullopt);
  EXPECT_EQ(breakdownModeLabel(BreakdownMode::day), "Day");
  EXPECT_EQ(breakdownModeLabel(BreakdownMode::machine), "Machine");
  EXPECT_EQ(rawValue(BreakdownMode::model), "model");
  for (BreakdownMode mode : allBreakdownModes) EXPECT_EQ(breakdownModeFromRawValue(rawValue(mode)), mode);
}

// Only counted standings appear, so the same-logs machine is dropped, and its 9M tokens stay out
// of the totals. This machine's title gains a suffix. Cost shares are 3/4 and 1/4, and token
// shares are 4M/5M and 1M/5M. The stale machine stays with zero figures.
TEST(SummaryDisplay, MachineRowsRankTheCountedMachinesInTheChosenUnit) {
  using Standing = MachineRoster::Standing;
  const std::vector<MachineUsage::Total> machines = {
      {"a", "laptop", Standing::thisMachine, 1.0, 4'000'000},
      {"b", "desk", Standing::counted, 3.0, 1'000'000},
      {"c", "twin", Standing::sameLogsAsThis, 9.0, 9'000'000},  // not counted: left out
      {"d", "old server", Standing::stale, 0.0, 0},
  };
  struct Expected {
    std::string id, title, cost, share, tokens;
  };
  const struct {
    SummaryUnit unit;
    std::vector<Expected> rows;
  } cases[] = {
      {SummaryUnit::cost,
       {{"machine/b", "desk", "$3.00", "75.0%", "1.00M"},
        {"machine/a", "laptop (this machine)", "$1.00", "25.0%", "4.00M"},
        {"machine/d", "old server", "$0.00", "0%", "0"}}},
      {SummaryUnit::tokens,
       {{"machine/a", "laptop (this machine)", "$1.00", "80.0%", "4.00M"},
        {"machine/b", "desk", "$3.00", "20.0%", "1.00M"},
        {"machine/d", "old server", "$0.00", "0%", "0"}}},
  };
  for (const auto& c : cases) {
    // Labels each failure with the unit being checked.
    SCOPED_TRACE(std::string(rawValue(c.unit)));
    const auto rows = SummaryDisplay::machineRows(machines, c.unit);
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].rank, static_cast<int>(i) + 1);
      EXPECT_EQ(rows[i].id, c.rows[i].id);
      EXPECT_EQ(rows[i].title, c.rows[i].title);
      EXPECT_EQ(rows[i].cost, c.rows[i].cost);
      EXPECT_EQ(rows[i].share, c.rows[i].share);
      EXPECT_EQ(rows[i].tokens, c.rows[i].tokens);
      EXPECT_FALSE(rows[i].provider.has_value());
    }
  }
  // No machines give no rows.
  EXPECT_TRUE(SummaryDisplay::machineRows({}, SummaryUnit::cost).empty());
}

}  // namespace
}  // namespace tokvane
