/*
 * Exercises the Codex log parser one JSON line at a time: each test builds lines from string
 * helpers, hands them to consume with a seeded context map and a fixed clock a minute after the
 * lines' time, and checks what comes back and what the context holds afterwards. The context map
 * is the only state carried between lines: session and model come from their own line kinds, usage
 * events come from usage records or from the growth of running totals, and limits come from
 * token-count lines. Several tests replay lines through a new parser per line seeded with the
 * previous context, and expect the same results as one long-lived parser. Refusals, clock limits,
 * out-of-range numbers and in-place parsing of padded buffers are covered too, along with the
 * first-letter capitalizer used for plan names.
 */
#include <gtest/gtest.h>
#include <simdjson.h>

#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Foundation/TextCase.hpp"
#include "TokvaneCore/Parsers/CodexLogParser.hpp"
#include "TokvaneCore/Parsers/LogLineFilter.hpp"

namespace tokvane {
namespace {

using Context = std::map<std::string, std::string>;

// 2025-10-01T12:00:00Z, the time of most lines below.
constexpr double lineUnix = 1759320000.0;
// Expectations compare dates exactly, so a line stamped with the matching ISO text must parse to
// this same value, down to fractions of a second.
const Date lineTime = Date::fromUnix(lineUnix);
// The parser's clock: a minute after the lines were written.
const Date parserNow = lineTime + 60;

// The payload id becomes the context's "session" key; cwd appears in no assertion.
const std::string sessionMeta =
    R"({"timestamp":"2025-10-01T11:59:00Z","type":"session_meta","payload":{"id":"sess-1","cwd":"/tmp"}})";
// The payload model becomes the context's "model" key, which later usage events carry.
const std::string turnContext =
    R"({"timestamp":"2025-10-01T11:59:30Z","type":"turn_context","payload":{"model":"gpt-5-codex","cwd":"/tmp"}})";

// The extraPayload text is spliced in just before "usage", so a non-empty value must end with a
// comma. The fixed response_id "resp-1" becomes the event's dedupKey, and tests that need distinct
// keys rewrite it.
std::string usageLine(const std::string& usage, const std::string& extraPayload = "",
                      const std::string& timestamp = "2025-10-01T12:00:00Z") {
  return R"({"timestamp":")" + timestamp + R"(","type":"token_usage_record","payload":{"response_id":"resp-1",)" +
         extraPayload + R"("usage":)" + usage + "}}";
}

// The info field is null, so a line built here can only give limits, never usage. The rateLimits
// text is spliced in raw, which lets cases pass null, an empty object or values of the wrong type.
std::string tokenCountLine(const std::string& rateLimits, const std::string& timestamp = "2025-10-01T12:00:00Z") {
  return R"({"timestamp":")" + timestamp + R"(","type":"event_msg","payload":{"type":"token_count",)" +
         R"("info":null,"rate_limits":)" + rateLimits + "}}";
}

// Consumes the lines the way the indexer does: only those that pass the
// byte filter reach the parser.
std::vector<CodexLine> feed(CodexLogParser& parser, const std::vector<std::string>& lines) {
  // Results come back in line order; lines that yield nothing leave no gap.
  std::vector<CodexLine> results;
  for (const auto& line : lines) {
    // Lines the filter rejects never reach consume, so they cannot change the context even when
    // the parser itself would accept them.
    if (!LogLineFilter::codex(line)) continue;
    // consume gives nullopt for lines that only update the context or are ignored, so those add
    // nothing here.
    if (auto result = parser.consume(line)) results.push_back(std::move(*result));
  }
  return results;
}

// Each call uses a fresh parser, so no earlier line can leak session, model or running-total state
// into the result. A line that gives only limits or a refusal also maps to nullopt.
std::optional<UsageEvent> usageOf(const std::string& line, Context context = {}) {
  CodexLogParser parser(std::move(context), parserNow);
  const auto result = parser.consume(line);
  if (!result || !result->isUsage()) return std::nullopt;
  return *result->usageEvent();
}

// The parser starts with an empty context; now lets a caller move the clock, though every test
// below uses the default.
std::optional<ProviderLimits> limitsOf(const std::string& line, Date now = parserNow) {
  CodexLogParser parser({}, now);
  const auto result = parser.consume(line);
  if (!result || !result->isLimits()) return std::nullopt;
  return *result->limitsRecord();
}

// Context lines give no result of their own; their values only show up in later usage events.
TEST(CodexLogParser, SessionAndModelLinesFeedLaterUsage) {
  CodexLogParser parser({{"provider", "codex"}}, parserNow);
  EXPECT_EQ(parser.consume(sessionMeta), std::nullopt);
  EXPECT_EQ(parser.consume(turnContext), std::nullopt);
  // The seeded provider key is kept, and the two context lines add their own keys beside it.
  EXPECT_EQ(parser.context(), (Context{{"provider", "codex"}, {"session", "sess-1"}, {"model", "gpt-5-codex"}}));

  const auto line = usageLine(R"({"input_tokens":1200,"cached_input_tokens":200,"cache_write_input_tokens":50,)"
                              R"("output_tokens":300,"reasoning_output_tokens":40,"total_tokens":1500})",
                              R"("session_id":"ignored-when-context-has-one",)");
  // The payload's session_id loses to the session already in the context, as the expected
  // sessionID below shows.
  const auto result = parser.consume(line);
  ASSERT_TRUE(result.has_value());

  UsageEvent expected;
  expected.provider = ProviderID::codex;
  expected.model = "gpt-5-codex";
  expected.sessionID = "sess-1";
  expected.dedupKey = "resp-1";
  expected.timestamp = lineTime;
  // Cached input and cache writes are both parts of the input.
  expected.tokens = TokenCounts{950, 200, 50, 0, 300, 40};
  // Worked split: input 1200 minus 200 cached minus 50 written leaves 950 uncached; output is 300,
  // reasoning 40, and the fourth count stays 0.
  EXPECT_EQ(*result, CodexLine::usage(expected));
  // A usage record gives usage only; limits come from token-count lines.
  EXPECT_FALSE(result->isLimits());

  // A later line of the same kind overwrites its key.
  parser.consume(R"({"type":"turn_context","payload":{"model":"gpt-5"}})");
  // Consuming the same resp-1 line again yields another event, so the parser does no deduplication
  // by key; the new model shows the later context line replaced the old value.
  EXPECT_EQ(parser.consume(line)->usageEvent()->model, "gpt-5");
}

TEST(CodexLogParser, ContextTravelsAcrossChunksAndStartsOverAfterAReset) {
  const auto usage = usageLine(R"({"input_tokens":10})");

  CodexLogParser first({{"provider", "codex"}}, parserNow);
  // The unknown "noise" type is skipped without a result, and the two context lines still land in
  // the context that is handed on below.
  EXPECT_TRUE(feed(first, {sessionMeta, R"({"type":"noise","payload":{}})", turnContext}).empty());

  // The next chunk starts from the context the previous one left in the cursor.
  CodexLogParser second(first.context(), parserNow);
  // This second parser has seen no context lines itself; session and model reach it only through
  // the map copied from the first.
  const auto results = feed(second, {usage});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].usageEvent()->sessionID, "sess-1");
  EXPECT_EQ(results[0].usageEvent()->model, "gpt-5-codex");

  // A file started over gets an empty context: no model, the payload's
  // session when it names one, else none.
  CodexLogParser fresh({}, parserNow);
  const auto bare = fresh.consume(usage);
  ASSERT_TRUE(bare && bare->isUsage());
  // With no model in the context, the event's model falls back to the text "unknown", and with no
  // session anywhere sessionID is empty.
  EXPECT_EQ(bare->usageEvent()->model, "unknown");
  EXPECT_EQ(bare->usageEvent()->sessionID, "");
  EXPECT_EQ(
      fresh.consume(usageLine(R"({"input_tokens":10})", R"("session_id":"from-payload",)"))->usageEvent()->sessionID,
      "from-payload");
  // Only the marker that usage records were seen is stored. The payload's session_id fills that
  // one event but is not kept, and since no turn_context line was read, no model key appears.
  EXPECT_EQ(fresh.context(), (Context{{CodexLogParser::usageRecordsKey, "1"}}));
}

TEST(CodexLogParser, LinesThatAreMalformedOrForeignNeverTouchTheContext) {
  // The "extra" key stands for any key the parser does not own; it must come through untouched.
  const Context seeded{{"provider", "codex"}, {"session", "kept"}, {"model", "kept-model"}, {"extra", "x"}};
  const std::vector<std::string> lines = {
      // Rejected by the byte filter before parsing, although the parser would
      // read the escaped names as "session_meta" and "turn_context".
      R"({"type":"session\u005fmeta","payload":{"id":"escaped"}})",
      R"({"type":"turn\u005fcontext","payload":{"model":"escaped"}})",
      R"({"type":"response_item","payload":{"type":"message","content":"hello"}})",
      // Pass the filter but name another kind of line.
      R"({"type":"session_meta_v2","payload":{"id":"other-kind"}})",
      // Pass the filter but are not usable.
      R"({"type":"session_meta","payload":{"id":"cut)",
      R"([{"type":"session_meta","payload":{"id":"array"}}])",
      R"({"type":["session_meta"],"payload":{"id":"type-not-string"}})",
      R"({"type":"session_meta","payload":"not-an-object"})",
      R"({"type":"session_meta"})",
      R"({"type":"session_meta","payload":{"id":42}})",
      R"({"type":"session_meta","payload":{}})",
      R"({"type":"turn_context","payload":{"model":null}})",
      R"({"type":"turn_context","payload":{"model":{"name":"x"}}})",
      R"({"type":"Session_Meta","payload":{"id":"wrong-case"}})",
      R"({"type":"response_item","payload":{"text":"session_meta turn_context token_count"}})",
      R"({"type":"event_msg","payload":{"type":"agent_message","message":"token_count"}})",
      "session_meta",
      "",
  };
  // Every line below is either dropped by the filter or unusable, so none of them produce a result
  // and the seeded map must come back equal, key for key.
  CodexLogParser parser(seeded, parserNow);
  EXPECT_TRUE(feed(parser, lines).empty());
  EXPECT_EQ(parser.context(), seeded);

  // Without the filter, the escaped name is read as the real one.
  CodexLogParser unfiltered({}, parserNow);
  // consume is called directly here, bypassing the byte filter that feed applies.
  unfiltered.consume(lines[0]);
  EXPECT_EQ(unfiltered.context(), (Context{{"session", "escaped"}}));

  // The indexer's own keys survive any number of good lines too.
  CodexLogParser indexerOnly({{"provider", "codex"}, {"lastTurn", "7"}}, parserNow);
  // The usage line with empty usage still counts as a usage record and so writes the parser's own
  // keys, yet the indexer's keys stay.
  feed(indexerOnly, {sessionMeta, turnContext, usageLine("{}"), tokenCountLine(R"({"primary":{"used_percent":5}})")});
  EXPECT_EQ(indexerOnly.context().at("provider"), "codex");
  EXPECT_EQ(indexerOnly.context().at("lastTurn"), "7");
}

TEST(CodexLogParser, CountsAndTheUncachedRule) {
  // A count of 10^12 is the largest a line may carry; anything above it is refused, as a later
  // test shows.
  constexpr int64_t max = 1'000'000'000'000;
  struct Case {
    const char* name;
    std::string usage;
    TokenCounts expected;
  };
  // Uncached input is input minus cached minus cache writes, floored at 0, while the cached and
  // written counts are kept as the line gives them. For example, 100 - 40 - 60 = 0 and 100 - 70 -
  // 60 stays 0. A boolean true reads as 1, so 12.0 - 1 leaves 11, and a whole-valued fraction such
  // as 12.0 is accepted.
  const Case cases[] = {
      {"plain", R"({"input_tokens":100,"cached_input_tokens":30,"output_tokens":7})", {70, 30, 0, 0, 7, 0}},
      {"cache writes are part of the input",
       R"({"input_tokens":100,"cached_input_tokens":40,"cache_write_input_tokens":60,"output_tokens":7})",
       {0, 40, 60, 0, 7, 0}},
      {"cached and written above input",
       R"({"input_tokens":100,"cached_input_tokens":70,"cache_write_input_tokens":60})",
       {0, 70, 60, 0, 0, 0}},
      {"cached above input", R"({"input_tokens":100,"cached_input_tokens":150})", {0, 150, 0, 0, 0, 0}},
      {"all missing", "{}", {0, 0, 0, 0, 0, 0}},
      {"booleans and whole fractions",
       R"({"input_tokens":12.0,"cached_input_tokens":true,"output_tokens":false})",
       {11, 1, 0, 0, 0, 0}},
      {"non-numbers read as 0",
       R"({"input_tokens":"100","cached_input_tokens":null,"output_tokens":[1]})",
       {0, 0, 0, 0, 0, 0}},
      {"the largest counts a line may give",
       R"({"input_tokens":1e12,"cached_input_tokens":1000000000000})",
       {0, max, 0, 0, 0, 0}},
  };
  // Each case runs through a fresh parser with an empty context, so only the usage object decides
  // the counts.
  for (const auto& c : cases) {
    const auto event = usageOf(usageLine(c.usage));
    ASSERT_TRUE(event.has_value()) << c.name;
    EXPECT_EQ(event->tokens, c.expected) << c.name;
  }
}

// Without a string response_id, an object usage, and a timestamp string with a zone, no event is
// built; a numeric Unix timestamp is not accepted either.
TEST(CodexLogParser, UsageLinesThatCannotBuildAnEvent) {
  const std::string usage = R"("usage":{"input_tokens":10})";
  const std::string lines[] = {
      R"({"timestamp":"2025-10-01T12:00:00Z","type":"token_usage_record","payload":{)" + usage + "}}",
      R"({"timestamp":"2025-10-01T12:00:00Z","type":"token_usage_record","payload":{"response_id":7,)" + usage + "}}",
      R"({"timestamp":"2025-10-01T12:00:00Z","type":"token_usage_record","payload":{"response_id":"r","usage":5}})",
      R"({"type":"token_usage_record","payload":{"response_id":"r",)" + usage + "}}",
      usageLine("{}", "", "yesterday"),
      usageLine("{}", "", "2025-10-01T12:00:00"),  // no zone
      R"({"timestamp":1759320000,"type":"token_usage_record","payload":{"response_id":"r",)" + usage + "}}",
  };
  // Each line is printed on failure so the failing input can be identified.
  for (const auto& line : lines) EXPECT_EQ(usageOf(line), std::nullopt) << line;

  // Both timestamp forms are accepted, and an all-zero event still counts.
  const auto fractional = usageOf(usageLine("{}", "", "2025-10-01T14:00:00.5+02:00"));
  ASSERT_TRUE(fractional.has_value());
  EXPECT_EQ(fractional->timestamp, lineTime + 0.5);
  // An empty usage object still yields an event, with all counts zero.
  EXPECT_EQ(fractional->tokens, TokenCounts::zero());
}

TEST(CodexLogParser, TokenCountLineBecomesLimits) {
  // The primary window becomes "session" and the secondary becomes "weekly", in that order.
  // used_percent 42.5 becomes the fraction 0.425, window_minutes 300 becomes 18000 seconds and
  // 10080 becomes 604800, and resets_at is read as Unix seconds.
  const auto limits = limitsOf(
      tokenCountLine(R"({"primary":{"used_percent":42.5,"window_minutes":300,"resets_at":1759338000},)"
                     R"("secondary":{"used_percent":10,"window_minutes":10080,"resets_at":1759900000},)"
                     R"("credits":{"has_credits":true,"unlimited":false,"balance":12.5},"plan_type":"plus"})"));
  ASSERT_TRUE(limits.has_value());

  ProviderLimits expected;
  // plan_type "plus" gets its first letter capitalized; has_credits with a balance gives credits
  // holding that balance and unlimited false.
  expected.plan = "Plus";
  expected.windows = {
      LimitWindow("session", "Session", 0.425, 18000, Date::fromUnix(1759338000), LimitSource::local(lineTime)),
      LimitWindow("weekly", "Weekly", 0.10, 604800, Date::fromUnix(1759900000), LimitSource::local(lineTime)),
  };
  expected.credits = Credits{"Credits", 12.5, std::nullopt, std::nullopt, false};
  expected.status = ProviderStatus::ok;
  // fetchedAt and each window's source use the line's own time, not the parser's clock.
  expected.fetchedAt = lineTime;
  EXPECT_EQ(*limits, expected);
  // The record must also survive encoding with dates as reference seconds.
  EXPECT_NO_THROW(limits->toJSON(DateCoding::referenceSeconds));
}

TEST(CodexLogParser, LimitWindowsCreditsAndPlan) {
  struct Case {
    const char* name;
    std::string rateLimits;
    // Windows as id:usedFraction; duration and reset checked separately.
    std::vector<std::pair<std::string, double>> windows;
    std::optional<Credits> credits;
    std::optional<std::string> plan;
  };
  // unlimited true wins over has_credits and carries no balance.
  const Credits unlimited{"Credits", std::nullopt, std::nullopt, std::nullopt, true};
  // has_credits read as true without a numeric balance: the string "5" gives no balance.
  const Credits limited{"Credits", std::nullopt, std::nullopt, std::nullopt, false};
  // A window without a numeric used_percent, or one that is not an object, is left out while the
  // other window stays. used_percent is clamped into 0...1 after dividing by 100. A flag counts
  // only as true or the number 1, so the string "true" and the number 2 give no credits. A plan
  // needs a non-empty string and has only its first letter changed.
  const Case cases[] = {
      {"only secondary", R"({"secondary":{"used_percent":20}})", {{"weekly", 0.2}}, {}, {}},
      {"primary without used_percent is skipped",
       R"({"primary":{"window_minutes":300},"secondary":{"used_percent":1}})",
       {{"weekly", 0.01}},
       {},
       {}},
      {"used_percent not a number",
       R"({"primary":{"used_percent":"50"},"secondary":{"used_percent":0}})",
       {{"weekly", 0}},
       {},
       {}},
      {"window not an object", R"({"primary":50,"secondary":{"used_percent":100}})", {{"weekly", 1}}, {}, {}},
      {"clamped above and below",
       R"({"primary":{"used_percent":150},"secondary":{"used_percent":-5}})",
       {{"session", 1}, {"weekly", 0}},
       {},
       {}},
      {"unlimited without balance", R"({"credits":{"unlimited":true}})", {}, unlimited, {}},
      {"unlimited wins over has_credits", R"({"credits":{"unlimited":1,"has_credits":true}})", {}, unlimited, {}},
      {"has_credits as the number 1", R"({"credits":{"has_credits":1,"balance":"5"}})", {}, limited, {}},
      {"has_credits with balance",
       R"({"credits":{"has_credits":true,"balance":3}})",
       {},
       Credits{"Credits", 3.0, std::nullopt, std::nullopt, false},
       {}},
      {"flags that are not true",
       R"({"primary":{"used_percent":1},"credits":{"unlimited":"true","has_credits":2}})",
       {{"session", 0.01}},
       {},
       {}},
      {"lower-case plan", R"({"primary":{"used_percent":1},"plan_type":"pro"})", {{"session", 0.01}}, {}, "Pro"},
      {"plan keeps the rest",
       R"({"primary":{"used_percent":1},"plan_type":"team_Plus"})",
       {{"session", 0.01}},
       {},
       "Team_Plus"},
      {"empty plan", R"({"primary":{"used_percent":1},"plan_type":""})", {{"session", 0.01}}, {}, {}},
      {"plan not a string", R"({"primary":{"used_percent":1},"plan_type":5})", {{"session", 0.01}}, {}, {}},
  };
  // Each rate_limits object is wrapped in a token-count line and read by a fresh parser.
  for (const auto& c : cases) {
    const auto limits = limitsOf(tokenCountLine(c.rateLimits));
    ASSERT_TRUE(limits.has_value()) << c.name;
    // The sizes must match before indexing, or the loop below would read past the end.
    ASSERT_EQ(limits->windows.size(), c.windows.size()) << c.name;
    for (size_t i = 0; i < c.windows.size(); ++i) {
      EXPECT_EQ(limits->windows[i].id, c.windows[i].first) << c.name;
      EXPECT_EQ(limits->windows[i].label, c.windows[i].first == "session" ? "Session" : "Weekly") << c.name;
      EXPECT_DOUBLE_EQ(limits->windows[i].usedFraction, c.windows[i].second) << c.name;
      EXPECT_EQ(limits->windows[i].source, LimitSource::local(lineTime)) << c.name;
      // None of these cases give a usable window_minutes or resets_at for a kept window, so both
      // must be absent rather than defaulted to zero.
      EXPECT_EQ(limits->windows[i].duration, std::nullopt) << c.name;
      EXPECT_EQ(limits->windows[i].resetsAt, std::nullopt) << c.name;
    }
    EXPECT_EQ(limits->credits, c.credits) << c.name;
    EXPECT_EQ(limits->plan, c.plan) << c.name;
    // Any record that is produced reports the ok status, whatever its contents.
    EXPECT_EQ(limits->status, ProviderStatus::ok) << c.name;
    EXPECT_EQ(limits->fetchedAt, lineTime) << c.name;
  }
}

TEST(CodexLogParser, TokenCountLinesWithoutLimits) {
  // None of these give limits: empty or null rate_limits; credits with both flags false even with
  // a plan; windows and credits of the wrong shape; an unparsable or absent timestamp; a payload
  // type other than token_count or none at all; and token_count used as the outer type.
  const std::string lines[] = {
      tokenCountLine("{}"),
      tokenCountLine(R"({"credits":{"has_credits":false,"unlimited":false},"plan_type":"plus"})"),
      tokenCountLine(R"({"primary":{},"secondary":null,"credits":"lots"})"),
      tokenCountLine("null"),
      tokenCountLine(R"({"primary":{"used_percent":5}})", "not a date"),
      R"({"type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":5}}}})",
      // One line split in two literals on purpose (no comma missing).
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      R"({"timestamp":"2025-10-01T12:00:00Z","type":"event_msg","payload":{"type":"agent_reasoning",)"
      R"("rate_limits":{"primary":{"used_percent":5}}}})",
      R"({"timestamp":"2025-10-01T12:00:00Z","type":"event_msg","payload":{"rate_limits":{"primary":{"used_percent":5}}}})",
      R"({"timestamp":"2025-10-01T12:00:00Z","type":"token_count","payload":{"rate_limits":{"primary":{"used_percent":5}}}})",
  };
  for (const auto& line : lines) EXPECT_EQ(limitsOf(line), std::nullopt) << line;
}

TEST(CodexLogParser, LimitsMinutesAheadAndUsageADayAheadAreNotTaken) {
  const std::string rateLimits = R"({"primary":{"used_percent":50}})";
  struct Case {
    double secondsAfterNow;
    bool taken;
  };
  // Limits are taken up to 300 seconds after the parser's clock and usage up to 86400; lines in
  // the past are taken. 300.5 separates the two limits, since it is past the limits bound yet well
  // inside the usage one.
  for (const Case c :
       {Case{-86400, true}, Case{0, true}, Case{300, true}, Case{300.5, false}, Case{86400 * 365, false}}) {
    const Date time = parserNow + c.secondsAfterNow;
    // The formatter writes whole seconds; add the half second by hand.
    const auto whole = ISO8601::format(time);
    // The first 19 characters are the date and time down to whole seconds, so ".5Z" adds the half
    // second and the zone back.
    const std::string text = c.secondsAfterNow == 300.5 ? whole.substr(0, 19) + ".5Z" : whole;
    const auto limits = limitsOf(tokenCountLine(rateLimits, text));
    EXPECT_EQ(limits.has_value(), c.taken) << c.secondsAfterNow;
    if (limits) {
      // A line taken from ahead of the clock keeps its own time; it is not pulled back to now.
      EXPECT_EQ(limits->fetchedAt, time);
    }

    const auto event = usageOf(usageLine(R"({"input_tokens":5})", "", text));
    // The bound is inclusive: a line exactly a day ahead would still be taken, and here 300.5
    // seconds ahead is taken for usage though refused for limits.
    ASSERT_EQ(event.has_value(), c.secondsAfterNow <= 86400) << c.secondsAfterNow;
    if (event) {
      EXPECT_EQ(event->timestamp, time);
    }
  }
}

TEST(CodexLogParser, NumbersBeyondRangeReadAsAbsent) {
  struct Case {
    const char* name;
    std::string primary;
    bool hasWindow;
    std::optional<double> duration;
    std::optional<double> resetsAtUnix;
  };
  // A number that overflows a double, whose conversion to seconds overflows (1e307 minutes times
  // 60), or that is not a number reads as absent. resets_at must fall between the Unix epoch and
  // the last second of year 9999. Fractions are kept: 0.5 minutes is 30 seconds.
  const Case cases[] = {
      {"used_percent 1e400", R"({"used_percent":1e400})", false, {}, {}},
      {"used_percent -1e400", R"({"used_percent":-1e400})", false, {}, {}},
      {"window_minutes 1e400", R"({"used_percent":5,"window_minutes":1e400})", true, {}, {}},
      {"window_minutes overflowing seconds", R"({"used_percent":5,"window_minutes":1e307})", true, {}, {}},
      {"window_minutes as text", R"({"used_percent":5,"window_minutes":"300"})", true, {}, {}},
      {"resets_at 1e400", R"({"used_percent":5,"resets_at":1e400})", true, {}, {}},
      {"resets_at 40-digit integer",
       R"({"used_percent":5,"resets_at":1234567890123456789012345678901234567890})",
       true,
       {},
       {}},
      {"resets_at before 1970", R"({"used_percent":5,"resets_at":-1})", true, {}, {}},
      {"resets_at after year 9999", R"({"used_percent":5,"resets_at":253402300800})", true, {}, {}},
      {"resets_at last second of 9999", R"({"used_percent":5,"resets_at":253402300799})", true, {}, 253402300799.0},
      {"resets_at at 1970", R"({"used_percent":5,"resets_at":0})", true, {}, 0.0},
      {"fractional minutes and reset", R"({"used_percent":5,"window_minutes":0.5,"resets_at":1759338000.25})", true,
       30.0, 1759338000.25},
  };
  for (const auto& c : cases) {
    const auto limits =
        limitsOf(tokenCountLine(R"({"primary":)" + c.primary + R"(,"credits":{"has_credits":true,"balance":1e400}})"));
    ASSERT_TRUE(limits.has_value()) << c.name;
    ASSERT_TRUE(limits->credits.has_value()) << c.name;
    EXPECT_EQ(limits->credits->balanceUSD, std::nullopt) << c.name;
    // An unreadable used_percent drops the whole window, while other unreadable fields only clear
    // themselves.
    ASSERT_EQ(limits->windows.size(), c.hasWindow ? 1u : 0u) << c.name;
    if (c.hasWindow) {
      EXPECT_EQ(limits->windows[0].duration, c.duration) << c.name;
      EXPECT_EQ(limits->windows[0].resetsAt.has_value(), c.resetsAtUnix.has_value()) << c.name;
      // Only compared when both sides have a value; the line above has already failed any case
      // where one side is missing.
      if (c.resetsAtUnix && limits->windows[0].resetsAt) {
        EXPECT_DOUBLE_EQ(limits->windows[0].resetsAt->unixSeconds(), *c.resetsAtUnix) << c.name;
      }
    }
    // Whatever the line held, the record can be stored.
    EXPECT_NO_THROW(limits->toJSON(DateCoding::referenceSeconds)) << c.name;
    // The ISO form has to format the reset dates too, so resets_at bounded to years 0...9999 keeps
    // it from throwing.
    EXPECT_NO_THROW(limits->toJSON(DateCoding::iso8601)) << c.name;
  }
}

TEST(CodexLogParser, AUsedPercentNoLimitCanHaveIsNoWindow) {
  struct Case {
    const char* usedPercent;
    // The window's used fraction; none: no window.
    std::optional<double> used;
  };
  // used_percent is read only from -100 to 1000 inclusive, then clamped into 0...1. So 1000 and
  // 150 become 1, and 99.5 becomes 0.995, while 1000.5, -100.5 and anything that does not read as
  // a finite number give no window.
  const Case cases[] = {
      {"1e308", std::nullopt},
      {"1e999", std::nullopt},
      {"-1e308", std::nullopt},
      {"\"NaN\"", std::nullopt},
      {"1000.5", std::nullopt},
      {"-100.5", std::nullopt},
      // A little outside 0...100 is a reading, clamped as the window does.
      {"1000", 1.0},
      {"150", 1.0},
      {"100.4", 1.0},
      {"99.5", 0.995},
      {"-5", 0.0},
      {"-100", 0.0},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags every failure in this iteration with the used_percent text.
    SCOPED_TRACE(c.usedPercent);
    const auto limits = limitsOf(tokenCountLine(std::string(R"({"primary":{"used_percent":)") + c.usedPercent +
                                                R"(},"secondary":{"used_percent":40}})"));
    ASSERT_TRUE(limits.has_value());
    // The other window stays whatever this one holds.
    ASSERT_EQ(limits->windows.size(), c.used ? 2u : 1u);
    // The secondary window comes last whether or not the primary one is kept.
    EXPECT_EQ(limits->windows.back().id, "weekly");
    if (c.used) {
      EXPECT_EQ(limits->windows[0].id, "session");
      EXPECT_DOUBLE_EQ(limits->windows[0].usedFraction, *c.used);
    }
  }
}

// A token-count line as tools before usage records write it: the session's
// running total (null before the first usage) and, with it, the limits.
std::string totalLine(const std::string& total, const std::string& timestamp = "2025-10-01T12:00:00Z",
                      const std::string& rateLimits = "null") {
  // The text "null" stands for no running total yet. Otherwise last_token_usage and
  // model_context_window are filled too, yet the expected counts below come only from
  // total_token_usage.
  const std::string info = total == "null"
                               ? "null"
                               : R"({"total_token_usage":)" + total +
                                     R"(,"last_token_usage":{"input_tokens":1},"model_context_window":272000})";
  return R"({"timestamp":")" + timestamp + R"(","type":"event_msg","payload":{"type":"token_count","info":)" + info +
         R"(,"rate_limits":)" + rateLimits + "}}";
}

// total_tokens is input plus output; it is not checked against the other fields here.
std::string total(int64_t input, int64_t cached, int64_t output, int64_t reasoning, int64_t writes = 0) {
  return R"({"input_tokens":)" + std::to_string(input) + R"(,"cached_input_tokens":)" + std::to_string(cached) +
         R"(,"cache_write_input_tokens":)" + std::to_string(writes) + R"(,"output_tokens":)" + std::to_string(output) +
         R"(,"reasoning_output_tokens":)" + std::to_string(reasoning) + R"(,"total_tokens":)" +
         std::to_string(input + output) + "}";
}

// Pairs an event's dedupKey with its counts, so comparing vectors checks both together.
struct Counted {
  std::string key;
  TokenCounts tokens;
  friend bool operator==(const Counted&, const Counted&) = default;
  // Streams a Counted so gtest can show the values of a failed comparison; it prints five of the
  // count fields.
  friend std::ostream& operator<<(std::ostream& out, const Counted& c) {
    return out << c.key << " " << c.tokens.uncachedInput << "/" << c.tokens.cacheRead << "/" << c.tokens.cacheWrite5m
               << "/" << c.tokens.output << "/" << c.tokens.reasoning;
  }
};

// The usage the lines give, read by one parser, or by a new parser per line
// seeded with the context the line before left (as a file read in many
// small appends across runs is).
std::vector<Counted> countedOf(const std::vector<std::string>& lines, bool parserPerLine = false) {
  std::vector<Counted> counted;
  // Used only when parserPerLine is false; it is seeded like the per-line context so both modes
  // start equal.
  CodexLogParser whole({{"provider", "codex"}}, parserNow);
  Context context{{"provider", "codex"}};
  for (const auto& line : lines) {
    if (!LogLineFilter::codex(line)) continue;
    std::optional<CodexLine> result;
    if (parserPerLine) {
      // Each line gets a new parser, and the context it leaves is handed to the next. When both
      // modes give the same results, all running-total and record-seen state between lines must
      // live in the context map.
      CodexLogParser parser(context, parserNow);
      result = parser.consume(line);
      context = parser.context();
    } else {
      result = whole.consume(line);
    }
    // Limits-only results and refusals are left out; only usage events are recorded.
    if (result && result->isUsage()) counted.push_back({result->usageEvent()->dedupKey, result->usageEvent()->tokens});
  }
  return counted;
}

TEST(CodexLogParser, RunningTotalsCountTheirGrowthInFilesWithoutUsageRecords) {
  const std::vector<std::string> lines = {
      sessionMeta,
      turnContext,
      totalLine("null"),                    // before the first usage
      totalLine(total(1000, 400, 50, 10)),  // the first total counts whole
      totalLine(total(1000, 400, 50, 10)),  // the same snapshot again
      totalLine(total(2500, 1400, 80, 10, 100)),
      totalLine(total(2500, 1400, 80, 10, 100)),  // a compaction: the total stays
      totalLine(total(300, 0, 5, 0)),             // a reset: only the new base
      totalLine(total(800, 100, 25, 5)),
      totalLine(total(800, 100, 25, 5), "not a date"),
  };
  // Keys are "codex-total:" followed by input, cached, writes, output and reasoning. The first
  // total counts whole, so 1000 input with 400 cached leaves 600 uncached. A repeat or smaller
  // total adds nothing, but the smaller one becomes the new base: 800/100/25/5 over 300/0/5/0
  // leaves 500 input, of which 100 cached, so 400 uncached, 20 output and 5 reasoning. The undated
  // line gives nothing.
  const std::vector<Counted> expected = {
      {"codex-total:1000:400:0:50:10", {600, 400, 0, 0, 50, 10}},
      // 1500 more input, of which 1000 cached and 100 written to the cache.
      {"codex-total:2500:1400:100:80:10", {400, 1000, 100, 0, 30, 0}},
      {"codex-total:800:100:0:25:5", {400, 100, 0, 0, 20, 5}},
  };
  EXPECT_EQ(countedOf(lines), expected);
  // A new parser per line must match the single parser, so the running total lives entirely in the
  // context.
  EXPECT_EQ(countedOf(lines, /*parserPerLine=*/true), expected);

  // The events carry the file's session and model and the line's time.
  CodexLogParser parser({}, parserNow);
  feed(parser, {sessionMeta, turnContext});
  const auto result =
      parser.consume(totalLine(total(10, 0, 1, 0), "2025-10-01T12:00:00Z", R"({"primary":{"used_percent":50}})"));
  // One token-count line can give a usage event and limits together.
  ASSERT_TRUE(result && result->isUsage() && result->isLimits());  // usage and limits from one line
  EXPECT_EQ(result->usageEvent()->sessionID, "sess-1");
  EXPECT_EQ(result->usageEvent()->model, "gpt-5-codex");
  EXPECT_EQ(result->usageEvent()->timestamp, lineTime);
  EXPECT_EQ(result->limitsRecord()->windows.size(), 1u);
  // The stored total is the same five numbers as the key, separated by spaces: input 10, cached 0,
  // writes 0, output 1, reasoning 0.
  EXPECT_EQ(parser.context().at(CodexLogParser::tokenTotalKey), "10 0 0 1 0");

  // A total of nothing, and a stored total that is not one, count as
  // nothing and as no base.
  EXPECT_EQ(countedOf({totalLine(total(0, 0, 0, 0))}), std::vector<Counted>{});
  // The stored total cannot be read as five numbers, so it counts as no base and the new total
  // counts whole: 10 uncached and 1 output.
  CodexLogParser damaged({{CodexLogParser::tokenTotalKey, "12 x"}}, parserNow);
  const auto whole = damaged.consume(totalLine(total(10, 0, 1, 0)));
  ASSERT_TRUE(whole && whole->isUsage());
  EXPECT_EQ(whole->usageEvent()->tokens, (TokenCounts{10, 0, 0, 0, 1, 0}));
}

TEST(CodexLogParser, FromTheFirstUsageRecordOnTokenCountsCountNothing) {
  const std::string record = usageLine(R"({"input_tokens":500,"cached_input_tokens":100,"output_tokens":20})");
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> keys;
  };
  // Once a usage record has been read, even through context handed between parsers, token-count
  // totals give no event. Totals read before the first record still count.
  const Case cases[] = {
      {"only records", {record, totalLine(total(500, 100, 20, 0)), record}, {"resp-1", "resp-1"}},
      {"only totals",
       {totalLine(total(500, 100, 20, 0)), totalLine(total(900, 100, 40, 0))},
       {"codex-total:500:100:0:20:0", "codex-total:900:100:0:40:0"}},
      // A resumed session that a newer tool went on writing: the totals
      // before the first record count, none after it.
      {"both",
       {totalLine(total(300, 0, 10, 0)), record, totalLine(total(800, 100, 30, 0)), totalLine(total(1300, 200, 50, 0))},
       {"codex-total:300:0:0:10:0", "resp-1"}},
  };
  for (const auto& c : cases) {
    // Each case runs in both modes, so the record-seen marker must also travel in the context.
    for (const bool perLine : {false, true}) {
      std::vector<std::string> keys;
      for (const auto& counted : countedOf(c.lines, perLine)) keys.push_back(counted.key);
      EXPECT_EQ(keys, c.keys) << c.name << (perLine ? ", a parser per line" : "");
    }
  }
}

// A line whose usage no tool could have written, or a model line naming a
// model no tool could, is refused and says why; it changes no context, and
// the lines around it count.
TEST(CodexLogParser, AbsurdLinesAreRefusedAndTheirNeighboursCount) {
  // Swapping resp-1 for id gives each line its own dedupKey, so the results below can be told
  // apart.
  const auto record = [](const std::string& id, const std::string& output = "7",
                         const std::string& timestamp = "2025-10-01T12:00:00Z") {
    std::string line = usageLine(R"({"input_tokens":100,"output_tokens":)" + output + "}", "", timestamp);
    line.replace(line.find("resp-1"), 6, id);
    return line;
  };
  const auto model = [](const std::string& raw) {
    return R"({"timestamp":"2025-10-01T11:59:40Z","type":"turn_context","payload":{"model":")" + raw + R"("}})";
  };
  const auto secondsAfterNow = [](int64_t seconds) {
    return ISO8601::format(parserNow + static_cast<double>(seconds));
  };
  struct Case {
    const char* name;
    std::string line;
    std::optional<LineRefusal> refused;  // none: the line is taken
  };
  // A count must be a whole number from 0 to 10^12, whether it overflows, is fractional or is
  // negative. A time more than 86400 seconds ahead is refused, and 86399 is taken. A model name is
  // refused for invalid UTF-8, control or bidirectional-override characters, an embedded NUL, or a
  // length of 257 bytes or more.
  const Case cases[] = {
      {"output 1e19", record("bad", "1e19"), LineRefusal::count},
      {"output 1.79e308", record("bad", "1.79e308"), LineRefusal::count},
      {"output 9223372036854775807", record("bad", "9223372036854775807"), LineRefusal::count},
      {"output 1e400", record("bad", "1e400"), LineRefusal::count},
      {"output 1.5", record("bad", "1.5"), LineRefusal::count},
      {"output -3", record("bad", "-3"), LineRefusal::count},
      {"output 1000000000001", record("bad", "1000000000001"), LineRefusal::count},
      {"dated 9999-12-31", record("bad", "7", "9999-12-31T00:00:00Z"), LineRefusal::futureTime},
      {"a day and a second after now", record("bad", "7", secondsAfterNow(86401)), LineRefusal::futureTime},
      {"just under a day after now", record("fine", "7", secondsAfterNow(86399)), std::nullopt},
      {"model of invalid UTF-8", model("gpt\xC3("), LineRefusal::modelName},
      {"model with an escape character", model("gpt\\u001b[2J"), LineRefusal::modelName},
      {"model with a right-to-left override", model("gpt\\u202Eevil"), LineRefusal::modelName},
      {"model of 100,000 characters", model(std::string(100'000, 'g')), LineRefusal::modelName},
      {"model of 257 bytes", model(std::string(257, 'g')), LineRefusal::modelName},
      {"model cut at a NUL", model("claude\\u0000evil"), LineRefusal::modelName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CodexLogParser parser({{"provider", "codex"}}, parserNow);
    std::vector<std::string> taken;
    std::vector<LineRefusal> refused;
    // Each bad line sits between two good records; the good records around it must still count,
    // whatever it holds.
    for (const auto& line : {sessionMeta, turnContext, record("before"), c.line, record("after")}) {
      // A snapshot taken before each line, so a refusal can be shown to leave the context
      // unchanged.
      const auto before = parser.context();
      const auto result = parser.consume(line);
      if (!result) continue;
      if (const UsageEvent* event = result->usageEvent()) taken.push_back(event->dedupKey + " " + event->model);
      if (result->isRefused()) {
        refused.push_back(*result->refused_);
        // A refused line carries only the refusal: neither a usage event nor limits come with it.
        EXPECT_FALSE(result->isUsage() || result->isLimits());
        EXPECT_EQ(parser.context(), before);
      }
    }
    if (c.refused) {
      // Both good records keep gpt-5-codex, so a refused model line did not replace the stored
      // model.
      EXPECT_EQ(taken, (std::vector<std::string>{"before gpt-5-codex", "after gpt-5-codex"}));
      EXPECT_EQ(refused, std::vector<LineRefusal>{*c.refused});
    } else {
      EXPECT_EQ(taken, (std::vector<std::string>{"before gpt-5-codex", "fine gpt-5-codex", "after gpt-5-codex"}));
      EXPECT_TRUE(refused.empty());
    }
  }

  // A model that a context stored earlier carries refuses the usage lines
  // until a model line names a model that may be kept.
  CodexLogParser stored({{"model", std::string("claude\0evil", 11)}}, parserNow);
  // The stored model is checked when a usage line is built, so an unacceptable value already in
  // the context refuses the record.
  EXPECT_EQ(stored.consume(record("r1")), CodexLine::refusal(LineRefusal::modelName));
  // A model line with an acceptable name replaces the stored value, and usage lines are taken
  // again after it.
  stored.consume(turnContext);
  ASSERT_TRUE(stored.consume(record("r2"))->isUsage());
}

// A running total refused for its counts or its time is no base: the next
// total's growth counts from the one before it.
TEST(CodexLogParser, ARefusedRunningTotalIsNoBase) {
  // Collects, in order, each refusal's describe text and each usage key, so the order of refusals
  // and events is checked as well.
  const auto refusedOf = [](const std::vector<std::string>& lines) {
    CodexLogParser parser({}, parserNow);
    std::vector<std::string> seen;
    for (const auto& line : lines) {
      const auto result = parser.consume(line);
      if (!result) continue;
      if (result->isRefused()) seen.push_back(std::string("refused: ") + std::string(describe(*result->refused_)));
      if (result->isUsage()) seen.push_back(result->usageEvent()->dedupKey);
    }
    return seen;
  };
  // Input 1e19 is above the 10^12 limit, so the whole total is refused.
  const std::string absurd = R"({"input_tokens":1e19,"cached_input_tokens":0,"output_tokens":3})";
  // The limits of a refused line are not taken either.
  EXPECT_EQ(refusedOf({totalLine(total(100, 0, 2, 0)),
                       totalLine(absurd, "2025-10-01T12:00:00Z", R"({"primary":{"used_percent":50}})"),
                       totalLine(total(150, 0, 3, 0))}),
            (std::vector<std::string>{"codex-total:100:0:0:2:0",
                                      "refused: a token count that is not a whole number from 0 to 10^12",
                                      "codex-total:150:0:0:3:0"}));
  // The growth to 150 counts from the base of 100, because the refused 120 line was not stored as
  // a base.
  EXPECT_EQ(refusedOf({totalLine(total(100, 0, 2, 0)), totalLine(total(120, 0, 2, 0), "9999-12-31T00:00:00Z"),
                       totalLine(total(150, 0, 3, 0))}),
            (std::vector<std::string>{"codex-total:100:0:0:2:0", "refused: a time more than a day after it was read",
                                      "codex-total:150:0:0:3:0"}));
  // A total that did not grow gives no usage to refuse, however it is dated.
  EXPECT_EQ(refusedOf({totalLine(total(100, 0, 2, 0)), totalLine(total(100, 0, 2, 0), "9999-12-31T00:00:00Z")}),
            (std::vector<std::string>{"codex-total:100:0:0:2:0"}));
}

TEST(CodexLogParser, PaddedLinesParseInPlace) {
  const std::string line = sessionMeta + "\n" + usageLine(R"({"input_tokens":3})");
  // Two lines in one padded buffer, as a reader hands them out of its chunk.
  std::string buffer = line + std::string(simdjson::SIMDJSON_PADDING, '\0');
  // Each view leaves out the newline, and both point into the one buffer that has simdjson's
  // padding after its end.
  const std::string_view first(buffer.data(), sessionMeta.size());
  // Its length is the joined text minus the first line and the newline between them.
  const std::string_view second(buffer.data() + sessionMeta.size() + 1, line.size() - sessionMeta.size() - 1);

  CodexLogParser parser({}, parserNow);
  // The true argument is passed only for views whose buffer has SIMDJSON_PADDING bytes after the
  // data.
  EXPECT_EQ(parser.consume(first, true), std::nullopt);
  const auto result = parser.consume(second, true);
  ASSERT_TRUE(result && result->isUsage());
  // The session taken from the first view reaches the second, so the context state is held as a
  // string and not as a view into the buffer.
  EXPECT_EQ(result->usageEvent()->sessionID, "sess-1");
  EXPECT_EQ(result->usageEvent()->tokens.uncachedInput, 3);
}

TEST(TextCase, CapitalizesOnlyAnASCIIFirstLetter) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // Only an ASCII lowercase first letter is uppercased. A digit, underscore, non-ASCII letter or
  // empty text comes back unchanged, and the rest of the text is never touched.
  const Case cases[] = {
      {"plus", "Plus"}, {"Pro", "Pro"}, {"max 20x", "Max 20x"}, {"", ""},
      {"x", "X"},       {"1st", "1st"}, {"éclair", "éclair"},   {"_team", "_team"},
  };
  // The text is streamed on failure so the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(capitalizingFirstLetter(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tokvane
