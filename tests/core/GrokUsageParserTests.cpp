/*
 * Tests GrokUsageParser::events, which reads one session document into usage events, one per model
 * of each turn, and the last turn the caller may record. The helpers build documents as text:
 * endedAt makes a quoted time on baseUnix's hour, turn and oneModel make a turn, session wraps
 * turns, and keys reduces a Result to its "session#turn#model" keys. Every call is judged at
 * readNow, a day after baseUnix, which decides what counts as a future end time. The cases cover
 * turn order, when a turn counts as finished, counts and cost, refused entries, and documents
 * broken enough that lastTurn stays at afterTurn.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Parsers/GrokUsageParser.hpp"

namespace tokvane {
namespace {

// 2025-10-01T12:00:00Z
constexpr double baseUnix = 1759320000.0;

// The minute is zero-padded and the result keeps its JSON quotes; endedAt(5) is
// "2025-10-01T12:05:00Z", baseUnix + 300.
std::string endedAt(int minute) {
  return "\"2025-10-01T12:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00Z\"";
}

// When the files are read: a day after baseUnix.
const Date readNow = Date::fromUnix(baseUnix + 86400);

GrokUsageParser::Result eventsOf(std::string_view file, int64_t afterTurn) {
  return GrokUsageParser::events(file, afterTurn, readNow);
}

std::string oneModel(const std::string& name = "grok-4") {
  return R"({")" + name + R"(":{"inputTokens":10,"outputTokens":2}})";
}

// A turn; `ended` is the raw JSON of "endedAt" (empty: key left out).
std::string turn(const std::string& number, const std::string& ended, const std::string& modelUsage = oneModel()) {
  // The number is pasted raw, so a case can give a string, boolean, null or fraction in its place.
  std::string text = R"({"turnNumber":)" + number;
  // An empty argument leaves the key out, which differs from R"("")", an endedAt that is an empty
  // string.
  if (!ended.empty()) text += R"(,"endedAt":)" + ended;
  if (!modelUsage.empty()) text += R"(,"modelUsage":)" + modelUsage;
  return text + "}";
}

std::string session(const std::vector<std::string>& turns, const std::string& id = "s1") {
  std::string text = R"({"sessionId":")" + id + R"(","cwd":"/tmp","turns":[)";
  for (size_t i = 0; i < turns.size(); ++i) text += (i ? "," : "") + turns[i];
  return text + "]}";
}

std::vector<std::string> keys(const GrokUsageParser::Result& result) {
  std::vector<std::string> keys;
  for (const auto& event : result.events) keys.push_back(event.dedupKey);
  return keys;
}

using Keys = std::vector<std::string>;

TEST(GrokUsageParser, OnlyFinishedTurnsAdvanceAndARunningTurnIsOfferedAgain) {
  // Turn 3 has no endedAt, so it gives no event and lastTurn stops at 2.
  const auto running = eventsOf(session({turn("1", endedAt(1)), turn("2", endedAt(2)), turn("3", "", oneModel())}), 0);
  EXPECT_EQ(keys(running), (Keys{"s1#1#grok-4", "s1#2#grok-4"}));
  EXPECT_EQ(running.lastTurn, 2);

  // Turn 3 finished since; the indexer passes back the stored last turn.
  const auto finished =
      eventsOf(session({turn("1", endedAt(1)), turn("2", endedAt(2)), turn("3", endedAt(3))}), running.lastTurn);
  EXPECT_EQ(keys(finished), (Keys{"s1#3#grok-4"}));
  EXPECT_EQ(finished.lastTurn, 3);

  // Nothing new: no events and the same last turn.
  const auto again = eventsOf(session({turn("1", endedAt(1)), turn("3", endedAt(3))}), 3);
  EXPECT_EQ(again, (GrokUsageParser::Result{{}, 3}));
}

TEST(GrokUsageParser, AnUnfinishedTurnStopsTheLastTurnFromAdvancing) {
  // Turn 1 is unfinished, so lastTurn stays at afterTurn 0 even though turns 2 and 3 give events.
  const auto first = eventsOf(session({turn("1", ""), turn("2", endedAt(2)), turn("3", endedAt(3))}), 0);
  // Later finished turns still give their events (the ledger absorbs the
  // repeat next time), but the last turn stays before the running one.
  EXPECT_EQ(keys(first), (Keys{"s1#2#grok-4", "s1#3#grok-4"}));
  EXPECT_EQ(first.lastTurn, 0);

  const auto second =
      eventsOf(session({turn("1", endedAt(1)), turn("2", endedAt(2)), turn("3", endedAt(3))}), first.lastTurn);
  // The second read gives all three turns again, including turns 2 and 3 that the first read
  // already gave.
  EXPECT_EQ(keys(second), (Keys{"s1#1#grok-4", "s1#2#grok-4", "s1#3#grok-4"}));
  EXPECT_EQ(second.lastTurn, 3);
}

TEST(GrokUsageParser, TurnsAreTakenInNumberOrder) {
  // The two turns numbered 2 keep their file order, b then a, after sorting by number.
  const auto result = eventsOf(session({turn("3", endedAt(3)), turn("1", endedAt(1)),
                                        turn("2", endedAt(2), oneModel("b")), turn("2", endedAt(2), oneModel("a"))}),
                               0);
  // Equal numbers keep their order in the file.
  EXPECT_EQ(keys(result), (Keys{"s1#1#grok-4", "s1#2#b", "s1#2#a", "s1#3#grok-4"}));
  EXPECT_EQ(result.lastTurn, 3);

  // An unfinished turn written last in the file but numbered first still holds the last turn back.
  const auto heldBack = eventsOf(session({turn("5", endedAt(5)), turn("4", R"("")")}), 3);
  EXPECT_EQ(keys(heldBack), (Keys{"s1#5#grok-4"}));
  EXPECT_EQ(heldBack.lastTurn, 3);
}

TEST(GrokUsageParser, EndTimesDecideFinishingAndEvents) {
  struct Case {
    const char* name;
    std::string turn;
    bool finished;
    bool hasEvents;
  };
  // Only a missing, empty, null or numeric endedAt leaves a turn unfinished. A non-empty string
  // finishes the turn even if it does not parse, but then gives no event, as do a missing or
  // non-object modelUsage and model entries that are not objects.
  const Case cases[] = {
      {"ended", turn("1", endedAt(1)), true, true},
      {"ended with fraction and offset", turn("1", R"("2025-10-01T14:01:00.25+02:00")"), true, true},
      {"missing endedAt", turn("1", ""), false, false},
      {"empty endedAt", turn("1", R"("")"), false, false},
      {"endedAt null", turn("1", "null"), false, false},
      {"endedAt a number", turn("1", "1759320060"), false, false},
      {"endedAt text that is not a date", turn("1", R"("soon")"), true, false},
      {"endedAt without a zone", turn("1", R"("2025-10-01T12:01:00")"), true, false},
      {"no modelUsage", turn("1", endedAt(1), ""), true, false},
      {"modelUsage an array", turn("1", endedAt(1), R"([{"inputTokens":1}])"), true, false},
      {"model entries that are not objects", turn("1", endedAt(1), R"({"a":5,"b":null})"), true, false},
  };
  for (const auto& c : cases) {
    const auto result = eventsOf(session({c.turn}), 0);
    EXPECT_EQ(result.lastTurn, c.finished ? 1 : 0) << c.name;
    EXPECT_EQ(result.events.size(), c.hasEvents ? 1u : 0u) << c.name;
  }
  // 14:01:00.25 at +02:00 is 12:01:00.25Z, which is baseUnix + 60.25.
  const auto result = eventsOf(session({turn("1", R"("2025-10-01T14:01:00.25+02:00")")}), 0);
  ASSERT_EQ(result.events.size(), 1u);
  EXPECT_EQ(result.events[0].timestamp, Date::fromUnix(baseUnix + 60.25));
}

TEST(GrokUsageParser, EventFieldsCountsAndCost) {
  // Ten to the twelfth: the largest count the "largest counts" case expects to pass through.
  constexpr int64_t max = 1'000'000'000'000;
  struct Case {
    const char* name;
    std::string entry;
    TokenCounts tokens;
    std::optional<double> cost;
  };
  // Input is net of cached reads, so 1000 − 400 = 600, and cached reads above input give 0. Cost
  // is ticks divided by 10^10: 25,000,000,000 ticks is 2.5 dollars. A boolean true counts as 1,
  // 9.0 counts as 9 before the cached read is taken off (giving 8), and text counts are ignored.
  const Case cases[] = {
      {"all fields",
       R"({"inputTokens":1000,"cachedReadTokens":400,"cacheCreationTokens":50,"outputTokens":120,)"
       R"("reasoningTokens":30,"costUsdTicks":25000000000})",
       {600, 400, 50, 0, 120, 30},
       2.5},
      {"cached reads above input", R"({"inputTokens":100,"cachedReadTokens":150})", {0, 150, 0, 0, 0, 0}, {}},
      {"10^10 ticks is one dollar", R"({"costUsdTicks":10000000000})", {}, 1.0},
      {"zero cost is a cost", R"({"costUsdTicks":0})", {}, 0.0},
      {"cost as text", R"({"costUsdTicks":"100"})", {}, {}},
      {"cost beyond range", R"({"inputTokens":7,"costUsdTicks":1e400})", {7, 0, 0, 0, 0, 0}, {}},
      {"cost as a 40-digit integer",
       R"({"outputTokens":3,"costUsdTicks":1234567890123456789012345678901234567890})",
       {0, 0, 0, 0, 3, 0},
       1.2345678901234568e29},
      {"counts as booleans, whole fractions and text",
       R"({"inputTokens":9.0,"cachedReadTokens":true,"outputTokens":"5"})",
       {8, 1, 0, 0, 0, 0},
       {}},
      {"the largest counts a file may give",
       R"({"inputTokens":1e12,"reasoningTokens":1000000000000})",
       {max, 0, 0, 0, 0, max},
       {}},
      {"all zero still counts", "{}", {}, {}},
  };
  for (const auto& c : cases) {
    // Turn 3 ended at minute 5, so every event must carry baseUnix + 300 and the key
    // "abc#3#grok-code".
    const auto result = eventsOf(session({turn("3", endedAt(5), R"({"grok-code":)" + c.entry + "}")}, "abc"), 0);
    ASSERT_EQ(result.events.size(), 1u) << c.name;
    const auto& event = result.events[0];
    EXPECT_EQ(event.provider, ProviderID::grok) << c.name;
    EXPECT_EQ(event.model, "grok-code") << c.name;
    EXPECT_EQ(event.sessionID, "abc") << c.name;
    EXPECT_EQ(event.dedupKey, "abc#3#grok-code") << c.name;
    EXPECT_EQ(event.timestamp, Date::fromUnix(baseUnix + 300)) << c.name;
    EXPECT_EQ(event.tokens, c.tokens) << c.name;
    ASSERT_EQ(event.reportedCostUSD.has_value(), c.cost.has_value()) << c.name;
    if (c.cost) {
      EXPECT_DOUBLE_EQ(*event.reportedCostUSD, *c.cost) << c.name;
    }
  }
}

TEST(GrokUsageParser, ModelsOfATurnInByteOrder) {
  // The second "alpha" is ignored, so events[1] keeps output 2, not 99, and the array-valued
  // "skipped" gives no event. 'B' (0x42) sorts before 'a' (0x61).
  const auto result =
      eventsOf(session({turn("1", endedAt(1),
                             R"({"zeta":{"outputTokens":1},"alpha":{"outputTokens":2},"Beta":{"outputTokens":3},)"
                             R"("skipped":[1],"alpha":{"outputTokens":99}})")}),
               0);
  // Upper case sorts before lower case; a name written twice counts once.
  EXPECT_EQ(keys(result), (Keys{"s1#1#Beta", "s1#1#alpha", "s1#1#zeta"}));
  ASSERT_EQ(result.events.size(), 3u);
  EXPECT_EQ(result.events[1].tokens.output, 2);
}

TEST(GrokUsageParser, TurnNumbers) {
  struct Case {
    const char* name;
    std::string number;
    int64_t afterTurn;
    Keys keys;
    int64_t lastTurn;
  };
  // Only numeric turn numbers count. Numbers at or below afterTurn are skipped, fractions are
  // truncated toward zero, and 1e30 and 2^64 − 1 saturate at the int64 maximum, both in the key
  // and in lastTurn.
  const Case cases[] = {
      {"a string is ignored", R"("4")", 0, {}, 0},
      {"a boolean is ignored", "true", 0, {}, 0},
      {"null is ignored", "null", 0, {}, 0},
      {"at afterTurn is ignored", "4", 4, {}, 4},
      {"below afterTurn is ignored", "2", 4, {}, 4},
      {"fraction truncated", "4.9", 0, {"s1#4#m"}, 4},
      {"negative", "-3", -5, {"s1#-3#m"}, -3},
      {"negative fraction truncated toward zero", "-2.5", -5, {"s1#-2#m"}, -2},
      {"beyond range saturates", "1e30", 0, {"s1#9223372036854775807#m"}, std::numeric_limits<int64_t>::max()},
      {"unsigned beyond int64",
       "18446744073709551615",
       0,
       {"s1#9223372036854775807#m"},
       std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) {
    const auto result = eventsOf(session({turn(c.number, endedAt(1), oneModel("m"))}), c.afterTurn);
    EXPECT_EQ(keys(result), c.keys) << c.name;
    EXPECT_EQ(result.lastTurn, c.lastTurn) << c.name;
  }

  // A turn without a number is skipped without holding back the others.
  const auto mixed = eventsOf(session({R"({"endedAt":"x"})", turn("1", endedAt(1))}), 0);
  EXPECT_EQ(keys(mixed), (Keys{"s1#1#grok-4"}));
  EXPECT_EQ(mixed.lastTurn, 1);
}

// A model's entry whose usage no tool could have written, or a turn dated
// far ahead, is refused and says why; the rest of the file counts, and the
// turn is still finished.
TEST(GrokUsageParser, AbsurdUsageIsRefusedAndTheRestCounts) {
  using Refused = GrokUsageParser::Result::Refused;
  const auto entry = [](const std::string& output) { return R"({"inputTokens":10,"outputTokens":)" + output + "}"; };
  const auto models = [](const std::string& rawName, const std::string& entry) {
    return R"({")" + rawName + R"(":)" + entry + R"(,"grok-4":{"outputTokens":1}})";
  };
  const auto secondsAfterNow = [](int64_t seconds) {
    // The time is written through ISO8601::format, so it has whole seconds at readNow plus the
    // given offset.
    return "\"" + ISO8601::format(readNow + static_cast<double>(seconds)) + "\"";
  };
  struct Case {
    const char* name;
    std::string ended;
    std::string modelUsage;
    Keys keys;  // of turn 2
    std::optional<LineRefusal> refused;
  };
  // A bad count (too large, fractional, negative, above 10^12) or a bad name refuses only that
  // model's entry, and grok-4 of the same turn still counts. A future end time refuses the whole
  // turn: 86401 seconds after readNow is refused and 86399 is not. A name of 256 bytes is kept and
  // 257 is refused.
  const Case cases[] = {
      {"output 1e19", endedAt(2), models("bad", entry("1e19")), {"s1#2#grok-4"}, LineRefusal::count},
      {"output 1.79e308", endedAt(2), models("bad", entry("1.79e308")), {"s1#2#grok-4"}, LineRefusal::count},
      {"output 9223372036854775807",
       endedAt(2),
       models("bad", entry("9223372036854775807")),
       {"s1#2#grok-4"},
       LineRefusal::count},
      {"output 1e400", endedAt(2), models("bad", entry("1e400")), {"s1#2#grok-4"}, LineRefusal::count},
      {"output 1.5", endedAt(2), models("bad", entry("1.5")), {"s1#2#grok-4"}, LineRefusal::count},
      {"output -3", endedAt(2), models("bad", entry("-3")), {"s1#2#grok-4"}, LineRefusal::count},
      {"output 1000000000001", endedAt(2), models("bad", entry("1000000000001")), {"s1#2#grok-4"}, LineRefusal::count},
      {"ended 9999-12-31", R"("9999-12-31T00:00:00Z")", oneModel(), {}, LineRefusal::futureTime},
      {"ended a day and a second after now", secondsAfterNow(86401), oneModel(), {}, LineRefusal::futureTime},
      {"ended just under a day after now", secondsAfterNow(86399), oneModel(), {"s1#2#grok-4"}, std::nullopt},
      {"model of invalid UTF-8",
       endedAt(2),
       models("grok\xF0\x9F", entry("1")),
       {"s1#2#grok-4"},
       LineRefusal::modelName},
      {"model with an escape character",
       endedAt(2),
       models("grok\\u001b]0;x", entry("1")),
       {"s1#2#grok-4"},
       LineRefusal::modelName},
      {"model with a right-to-left override",
       endedAt(2),
       models("grok\\u202e", entry("1")),
       {"s1#2#grok-4"},
       LineRefusal::modelName},
      {"model of 100,000 characters",
       endedAt(2),
       models(std::string(100'000, 'm'), entry("1")),
       {"s1#2#grok-4"},
       LineRefusal::modelName},
      {"model of 257 bytes",
       endedAt(2),
       models(std::string(257, 'm'), entry("1")),
       {"s1#2#grok-4"},
       LineRefusal::modelName},
      {"model cut at a NUL",
       endedAt(2),
       models("claude\\u0000evil", entry("1")),
       {"s1#2#grok-4"},
       LineRefusal::modelName},
      {"model of 256 bytes",
       endedAt(2),
       models(std::string(256, 'm'), entry("1")),
       {"s1#2#grok-4", "s1#2#" + std::string(256, 'm')},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result =
        eventsOf(session({turn("1", endedAt(1)), turn("2", c.ended, c.modelUsage), turn("3", endedAt(3))}), 0);
    Keys expected = {"s1#1#grok-4"};
    expected.insert(expected.end(), c.keys.begin(), c.keys.end());
    expected.push_back("s1#3#grok-4");
    EXPECT_EQ(keys(result), expected);
    // A refused turn still counts as finished, so lastTurn reaches 3 in every case.
    EXPECT_EQ(result.lastTurn, 3);
    if (c.refused) {
      // Each refusal is reported once, against turn 2, with its reason.
      EXPECT_EQ(result.refused, std::vector<Refused>{(Refused{2, *c.refused})});
    } else {
      EXPECT_TRUE(result.refused.empty());
    }
  }
}

TEST(GrokUsageParser, BrokenDocumentsGiveNothing) {
  const std::string good = turn("1", endedAt(1));
  // Each document breaks the whole read: empty or cut-off text, a top-level array, a sessionId
  // that is missing or not a string, turns that are missing or not an array, an element of turns
  // that is not an object, or trailing text.
  const std::string documents[] = {
      "",
      "not json",
      session({good}).substr(0, 40),
      "[" + session({good}) + "]",
      R"({"turns":[)" + good + "]}",
      R"({"sessionId":7,"turns":[)" + good + "]}",
      R"({"sessionId":null,"turns":[)" + good + "]}",
      R"({"sessionId":"s1"})",
      R"({"sessionId":"s1","turns":{"1":)" + good + "}}",
      R"({"sessionId":"s1","turns":null})",
      session({good, "3"}),
      session({"null", good}),
      session({good, R"(["nested"])"}),
      session({good}) + "trailing",
  };
  for (const auto& document : documents) {
    // Both afterTurn values are tried so that lastTurn is shown to echo the input rather than a
    // fixed value.
    EXPECT_EQ(eventsOf(document, 5), (GrokUsageParser::Result{{}, 5})) << document;
    EXPECT_EQ(eventsOf(document, 0), (GrokUsageParser::Result{{}, 0})) << document;
  }
  // An empty turns array is valid and simply has nothing new.
  EXPECT_EQ(eventsOf(session({}), 2), (GrokUsageParser::Result{{}, 2}));
}

}  // namespace
}  // namespace tokvane
