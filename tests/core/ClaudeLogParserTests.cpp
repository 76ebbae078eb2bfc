/*
 * Tests ClaudeLogParser, which turns one JSON log line into at most one usage event; its read
 * entry point also reports why a line was refused. Most tests start from a realistic assistant
 * reply and change it either as raw text, to keep exact number spellings, or through parsed JSON,
 * then compare the event's fields. Every line is judged against readNow, a fixed moment, so
 * future-time refusals do not depend on the clock. The padded flag lets the parser read in place
 * from a larger buffer whose trailing bytes belong to the next line.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Foundation/KeyedJSON.hpp"
#include "TokvaneCore/Parsers/ClaudeLogParser.hpp"

namespace tokvane {
namespace {

// When the lines are read: a day after 2025-10-01T12:00:00Z, the time of
// most of them.
const Date readNow = Date::fromUnix(1759320000.0 + 86400);

// Passes the fixed read time. With padded true, the bytes after the view may be read but must not
// change the result; the default false gives no such spare bytes.
std::optional<UsageEvent> eventOf(std::string_view line, bool padded = false) {
  return ClaudeLogParser::event(line, readNow, padded);
}

// An assistant reply as Claude Code writes it, with `usage` spliced in as raw
// text so that numbers keep exactly the form under test.
std::string assistantLine(const std::string& usage =
                              R"({"input_tokens":10,"cache_creation_input_tokens":40,)"
                              R"("cache_read_input_tokens":300,"cache_creation":)"
                              R"({"ephemeral_5m_input_tokens":30,"ephemeral_1h_input_tokens":10},)"
                              R"("output_tokens":25,"service_tier":"standard"})") {
  // Carries both message.id and a top-level requestId so the key tests can remove either one. The
  // content text contains the quoted word usage, so the text alone must never be taken as the
  // usage object.
  return R"({"parentUuid":"6c1e0a9e-1b52-4a57-9a49-5d1f3c2b7a10","isSidechain":false,"userType":"external",)"
         R"("cwd":"/home/dev/project","sessionId":"sess-42","version":"1.0.98","gitBranch":"main",)"
         R"("type":"assistant","message":{"id":"msg_01XYZ","type":"message","role":"assistant",)"
         R"("model":"claude-sonnet-4-5","content":[{"type":"text","text":"Done: \"usage\" updated."}],)"
         R"("stop_reason":"end_turn","usage":)" +
         usage +
         R"(},"requestId":"req_011AB","uuid":"0f3a2d1c-7e6b-4c5d-8a9b-1c2d3e4f5a6b",)"
         R"("timestamp":"2025-10-01T12:00:00.250Z"})";
}

// The standard line, changed through its parsed JSON form.
std::string changedLine(const std::function<void(JSON&)>& change) {
  // Parsing and dumping reformat numbers and spacing, which is why tests on exact number forms use
  // assistantLine's raw usage text instead.
  JSON json = JSON::parse(assistantLine());
  change(json);
  return json.dump();
}

// Worked trace: the cache_creation split of 30 five-minute and 10 one-hour writes replaces the
// total of 40. Input 10 is uncached, cache reads are 300, output is 25 and there is no reasoning.
// The .250 fraction of the timestamp is kept, and this log gives no reported cost.
TEST(ClaudeLogParser, ReadsAnAssistantReply) {
  const auto event = eventOf(assistantLine());
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->provider, ProviderID::claude);
  EXPECT_EQ(event->model, "claude-sonnet-4-5");
  EXPECT_EQ(event->sessionID, "sess-42");
  EXPECT_EQ(event->dedupKey, "msg_01XYZ");
  EXPECT_EQ(event->timestamp, Date::fromUnix(1759320000.25));
  EXPECT_EQ(event->tokens, (TokenCounts{.uncachedInput = 10,
                                        .cacheRead = 300,
                                        .cacheWrite5m = 30,
                                        .cacheWrite1h = 10,
                                        .output = 25,
                                        .reasoning = 0}));
  EXPECT_FALSE(event->reportedCostUSD.has_value());
}

// Each change breaks one condition, and each must drop the line: type must be exactly the
// lowercase string assistant, and message must be an object holding a usage object. The model must
// not be the lowercase synthetic marker, and a string id must exist in message.id or requestId.
TEST(ClaudeLogParser, OnlyAssistantLinesWithAUsageObjectCount) {
  struct Case {
    const char* name;
    std::function<void(JSON&)> change;
  };
  const Case cases[] = {
      {"type user", [](JSON& j) { j["type"] = "user"; }},
      {"type in other case", [](JSON& j) { j["type"] = "Assistant"; }},
      {"type missing", [](JSON& j) { j.erase("type"); }},
      {"type not a string", [](JSON& j) { j["type"] = 1; }},
      {"role alone does not count", [](JSON& j) { j["type"] = "summary"; }},
      {"message missing", [](JSON& j) { j.erase("message"); }},
      {"message a string", [](JSON& j) { j["message"] = "hello"; }},
      {"message null", [](JSON& j) { j["message"] = nullptr; }},
      {"usage missing", [](JSON& j) { j["message"].erase("usage"); }},
      {"usage null", [](JSON& j) { j["message"]["usage"] = nullptr; }},
      {"usage an array",
       [](JSON& j) {
         j["message"]["usage"] = JSON::array({1, 2});
       }},
      {"usage at the top level only",
       [](JSON& j) {
         j["usage"] = j["message"]["usage"];
         j["message"].erase("usage");
       }},
      {"synthetic model", [](JSON& j) { j["message"]["model"] = "<synthetic>"; }},
      {"no id and no request id",
       [](JSON& j) {
         j["message"].erase("id");
         j.erase("requestId");
       }},
      {"numeric id and numeric request id",
       [](JSON& j) {
         j["message"]["id"] = 7;
         j["requestId"] = 8;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(eventOf(changedLine(c.change)).has_value());
  }
}

// message.id is used whenever it is a string, even an empty one. Otherwise the top-level requestId
// is used; a top-level id is never read.
TEST(ClaudeLogParser, KeyIsTheMessageIdElseTheRequestId) {
  struct Case {
    const char* name;
    std::function<void(JSON&)> change;
    std::string key;
  };
  const Case cases[] = {
      {"message id", [](JSON&) {}, "msg_01XYZ"},
      {"no message id", [](JSON& j) { j["message"].erase("id"); }, "req_011AB"},
      {"numeric message id", [](JSON& j) { j["message"]["id"] = 12345; }, "req_011AB"},
      {"null message id", [](JSON& j) { j["message"]["id"] = nullptr; }, "req_011AB"},
      {"top-level id is not the message id",
       [](JSON& j) {
         j["message"].erase("id");
         j["id"] = "top";
       },
       "req_011AB"},
      {"empty message id is still a string", [](JSON& j) { j["message"]["id"] = ""; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto event = eventOf(changedLine(c.change));
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->dedupKey, c.key);
  }
}

// Only date-times with a zone are accepted, and an offset is applied, so 14:00 at +02:00 equals
// 12:00Z. A number, null, a missing zone or a missing timestamp drops the line.
TEST(ClaudeLogParser, TimestampMustBeAnInternetDateTime) {
  struct Case {
    JSON value;
    std::optional<double> unix;
  };
  const Case cases[] = {
      {"2025-10-01T12:00:00.250Z", 1759320000.25},
      {"2025-10-01T12:00:00Z", 1759320000.0},
      {"2025-10-01T14:00:00+02:00", 1759320000.0},
      {"2025-10-01T12:00:00", std::nullopt},  // no zone
      {"2025-10-01", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
      {1759320000, std::nullopt},  // not a string
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    const auto event = eventOf(changedLine([&](JSON& j) { j["timestamp"] = c.value; }));
    ASSERT_EQ(event.has_value(), c.unix.has_value());
    if (event) {
      EXPECT_EQ(event->timestamp, Date::fromUnix(*c.unix));
    }
  }
  EXPECT_FALSE(eventOf(changedLine([](JSON& j) { j.erase("timestamp"); })).has_value());
}

// Unlike type and usage, a bad model or session does not drop the line. The model falls back to
// unknown and the session to the empty string, and only the lowercase synthetic marker is
// excluded.
TEST(ClaudeLogParser, ModelAndSessionFallBacks) {
  struct Case {
    const char* name;
    std::function<void(JSON&)> change;
    std::string model;
    std::string session;
  };
  const Case cases[] = {
      {"model missing", [](JSON& j) { j["message"].erase("model"); }, "unknown", "sess-42"},
      {"model not a string", [](JSON& j) { j["message"]["model"] = 4; }, "unknown", "sess-42"},
      {"synthetic in other case is a model", [](JSON& j) { j["message"]["model"] = "<Synthetic>"; }, "<Synthetic>",
       "sess-42"},
      {"top-level model is not read",
       [](JSON& j) {
         j["message"].erase("model");
         j["model"] = "claude-opus-4-1";
       },
       "unknown", "sess-42"},
      {"session missing", [](JSON& j) { j.erase("sessionId"); }, "claude-sonnet-4-5", ""},
      {"session not a string", [](JSON& j) { j["sessionId"] = 42; }, "claude-sonnet-4-5", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto event = eventOf(changedLine(c.change));
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->model, c.model);
    EXPECT_EQ(event->sessionID, c.session);
  }
}

// Usage objects as raw text, with the counts they must give, or none when the
// reply processed no tokens.
TEST(ClaudeLogParser, CountsCacheSplitAndValueRules) {
  struct Case {
    const char* name;
    std::string usage;
    std::optional<TokenCounts> tokens;
  };
  // When cache_creation is an object it replaces cache_creation_input_tokens entirely, even when
  // it is empty or disagrees with it; otherwise the total counts as five-minute writes. Values are
  // read leniently: whole numbers in any spelling count, true counts as 1, and false, strings,
  // null, objects and arrays count as 0. A line whose counts are all zero gives no event, and
  // thinking tokens alone do not make it nonzero.
  const Case cases[] = {
      {"split replaces the total even when they differ",
       R"({"input_tokens":1,"cache_creation_input_tokens":999,"cache_creation":{"ephemeral_5m_input_tokens":7}})",
       TokenCounts{.uncachedInput = 1, .cacheWrite5m = 7}},
      {"split holding only the one-hour key",
       R"({"input_tokens":1,"cache_creation_input_tokens":5,"cache_creation":{"ephemeral_1h_input_tokens":5}})",
       TokenCounts{.uncachedInput = 1, .cacheWrite1h = 5}},
      {"empty split ignores the total", R"({"output_tokens":2,"cache_creation_input_tokens":5,"cache_creation":{}})",
       TokenCounts{.output = 2}},
      {"without a split the total is five-minute writes", R"({"cache_creation_input_tokens":40})",
       TokenCounts{.cacheWrite5m = 40}},
      {"split that is not an object is no split", R"({"cache_creation_input_tokens":40,"cache_creation":[1,2]})",
       TokenCounts{.cacheWrite5m = 40}},
      {"null split is no split", R"({"cache_creation_input_tokens":40,"cache_creation":null})",
       TokenCounts{.cacheWrite5m = 40}},
      {"thinking tokens are reasoning", R"({"output_tokens":3,"output_tokens_details":{"thinking_tokens":9}})",
       TokenCounts{.output = 3, .reasoning = 9}},
      {"details that are not an object", R"({"output_tokens":3,"output_tokens_details":9})", TokenCounts{.output = 3}},
      {"whole numbers written as fractions", R"({"input_tokens":12.0,"output_tokens":-0.0})",
       TokenCounts{.uncachedInput = 12}},
      {"exponent form", R"({"input_tokens":1.5e3})", TokenCounts{.uncachedInput = 1500}},
      {"the largest count a line may give", R"({"output_tokens":1000000000000,"input_tokens":1e12})",
       TokenCounts{.uncachedInput = 1'000'000'000'000, .output = 1'000'000'000'000}},
      {"booleans read as one and zero", R"({"input_tokens":true,"output_tokens":false})",
       TokenCounts{.uncachedInput = 1}},
      {"strings and null read as zero", R"({"input_tokens":"500","cache_read_input_tokens":null,"output_tokens":4})",
       TokenCounts{.output = 4}},
      {"objects and arrays read as zero", R"({"input_tokens":{"n":5},"cache_read_input_tokens":[5],"output_tokens":4})",
       TokenCounts{.output = 4}},
      {"all zero", R"({"input_tokens":0,"cache_read_input_tokens":0,"output_tokens":0})", std::nullopt},
      {"empty usage", R"({})", std::nullopt},
      {"only thinking tokens", R"({"output_tokens_details":{"thinking_tokens":100}})", std::nullopt},
      {"only strings", R"({"input_tokens":"5","output_tokens":"1"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto event = eventOf(assistantLine(c.usage));
    ASSERT_EQ(event.has_value(), c.tokens.has_value());
    if (event) {
      EXPECT_EQ(event->tokens, *c.tokens);
    }
  }
}

// Anything but exactly one JSON object, with optional surrounding whitespace, is rejected:
// trailing text, a second object, a trailing comma, an array wrapper, invalid UTF-8 outside
// strings, or single quotes.
TEST(ClaudeLogParser, MalformedOrForeignTextYieldsNothing) {
  const std::string line = assistantLine();
  const std::string cases[] = {
      "",
      "   ",
      "{",
      "}",
      "[]",
      "\"assistant\"",
      "42",
      "null",
      "true",
      line + "x",
      line + line,  // two objects on one line
      line + ",",
      "[" + line + "]",  // the reply inside an array is not an object
      // Invalid UTF-8 outside any string.
      std::string(line).replace(line.find("{\"parentUuid"), 1, "\xff"),
      // A single quote where JSON needs a double one.
      "{'type':'assistant'}",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_FALSE(eventOf(text).has_value());
  }
}

// A line cut anywhere (a log still being written, a torn read) never gives a
// partial event.
TEST(ClaudeLogParser, EveryTruncationYieldsNothing) {
  // The full line is checked first so that the loop below cannot pass trivially; then every strict
  // prefix, from empty to one byte short, must fail.
  const std::string line = assistantLine();
  ASSERT_TRUE(eventOf(line).has_value());
  for (size_t length = 0; length < line.size(); ++length) {
    // The streamed length names the first cut that produced an event.
    ASSERT_FALSE(eventOf(std::string_view(line).substr(0, length)).has_value()) << length;
  }
}

TEST(ClaudeLogParser, SurroundingWhitespaceIsAllowed) {
  // Spaces, tabs and carriage returns or line feeds on either side must not change the event.
  for (const std::string& text : {" \t" + assistantLine(), assistantLine() + " \t ", "\r\n" + assistantLine() + "\r"}) {
    const auto event = eventOf(text);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->dedupKey, "msg_01XYZ");
  }
}

// The parser reads JSON, not bytes: a key written with escapes is the same
// key, and the word usage in a text is not a usage object.
TEST(ClaudeLogParser, DecidesOnTheJSONNotOnItsBytes) {
  std::string escaped = assistantLine(R"({"output_tokens":6})");
  escaped.replace(escaped.find("\"usage\""), 7, "\"u\\u0073age\"");
  ASSERT_EQ(escaped.find("\"usage\""), std::string::npos);
  const auto event = eventOf(escaped);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->tokens.output, 6);

  // With the real usage removed, a usage-shaped snippet inside message content must not be
  // mistaken for one.
  const std::string wordOnly = changedLine([](JSON& j) {
    j["message"].erase("usage");
    j["message"]["content"] = JSON::array({{{"type", "text"}, {"text", "\"usage\": {\"input_tokens\": 5}"}}});
  });
  EXPECT_FALSE(eventOf(wordOnly).has_value());
}

// In place, the bytes after the line belong to the next line; only the
// line's own bytes decide.
TEST(ClaudeLogParser, PaddedInputParsesInPlace) {
  const std::string line = assistantLine();
  const std::string next = R"({"type":"assistant","message":{"usage":{"input_tokens":1}}})";
  // The bytes after the view form a valid event, and the padding is closing braces, so reading
  // past the view would change the JSON. The in-place result must equal the copy-based one.
  std::string buffer = line + "\n" + next + std::string(simdjson::SIMDJSON_PADDING, '}');
  const auto inPlace = eventOf(std::string_view(buffer).substr(0, line.size()), /*padded=*/true);
  EXPECT_EQ(inPlace, eventOf(line));
  ASSERT_TRUE(inPlace.has_value());

  // A torn line followed by more bytes still yields nothing.
  const auto torn = eventOf(std::string_view(buffer).substr(0, line.size() - 1), /*padded=*/true);
  EXPECT_FALSE(torn.has_value());
  // A padded line whose numbers must be rewritten before they parse is
  // read, and refused for them.
  std::string huge = assistantLine(R"({"input_tokens":1e400})") + std::string(simdjson::SIMDJSON_PADDING, ' ');
  // The view stops before the padding, and read returns the event and the refusal reason together.
  const auto clamped = ClaudeLogParser::read(std::string_view(huge).substr(0, huge.size() - simdjson::SIMDJSON_PADDING),
                                             readNow, /*padded=*/true);
  EXPECT_EQ(clamped, (ClaudeLogParser::Line{std::nullopt, LineRefusal::count}));
}

// A line whose usage no tool could have written is refused, and says why;
// the lines around it still count.
TEST(ClaudeLogParser, AbsurdUsageRefusesTheLineAndItsNeighboursCount) {
  // withText replaces only the first occurrence, and each target appears once in the standard
  // line.
  const std::string standard = assistantLine();
  const auto withText = [&](const std::string& from, const std::string& to) {
    std::string line = standard;
    line.replace(line.find(from), from.size(), to);
    return line;
  };
  const auto withOutput = [&](const std::string& raw) {
    return withText(R"("output_tokens":25)", "\"output_tokens\":" + raw);
  };
  const auto withModel = [&](const std::string& raw) { return withText(R"("claude-sonnet-4-5")", "\"" + raw + "\""); };
  const auto withTime = [&](const std::string& text) { return withText("2025-10-01T12:00:00.250Z", text); };
  // Formats readNow plus a number of seconds, so the future-time cases sit at exact offsets from
  // the read time.
  const auto secondsAfterNow = [&](int64_t seconds) { return ISO8601::format(readNow + static_cast<double>(seconds)); };

  struct Case {
    const char* name;
    std::string line;
    std::optional<LineRefusal> refused;  // none: the line counts
  };
  // Counts must be whole, non-negative and at most 1000000000000, so 1000000000001 is refused and
  // the limit itself passes. The cache total is unused when a split exists, so even 1e19 there
  // passes. A time more than a day after readNow is refused, while exactly a day is allowed. Model
  // names are refused for invalid UTF-8, control or DEL characters, bidi overrides or isolates,
  // lone surrogates, or more than 256 bytes; 256 bytes ending in a two-byte letter pass.
  const Case cases[] = {
      {"output 1e19", withOutput("1e19"), LineRefusal::count},
      {"output 1.79e308", withOutput("1.79e308"), LineRefusal::count},
      {"output 9223372036854775807", withOutput("9223372036854775807"), LineRefusal::count},
      {"output 1e400", withOutput("1e400"), LineRefusal::count},
      {"output 18446744073709551615", withOutput("18446744073709551615"), LineRefusal::count},
      {"output 1.5", withOutput("1.5"), LineRefusal::count},
      {"output 2.5e-1", withOutput("2.5e-1"), LineRefusal::count},
      {"output -3", withOutput("-3"), LineRefusal::count},
      {"output 1000000000001", withOutput("1000000000001"), LineRefusal::count},
      {"output 1000000000000", withOutput("1000000000000"), std::nullopt},
      {"an absurd thinking count",
       withText(R"("output_tokens":25)", R"("output_tokens":25,"output_tokens_details":{"thinking_tokens":-1})"),
       LineRefusal::count},
      {"an absurd count of the unused total",
       withText(R"("cache_creation_input_tokens":40)", R"("cache_creation_input_tokens":1e19)"), std::nullopt},
      {"dated 9999-12-31", withTime("9999-12-31T23:59:59Z"), LineRefusal::futureTime},
      {"a day and a second after now", withTime(secondsAfterNow(86401)), LineRefusal::futureTime},
      {"a day after now", withTime(secondsAfterNow(86400)), std::nullopt},
      {"just under a day after now", withTime(secondsAfterNow(86399)), std::nullopt},
      {"model of invalid UTF-8", withModel("claude\xff"), LineRefusal::modelName},
      {"model with an escape character", withModel("claude\\u001b[31m"), LineRefusal::modelName},
      {"model with a right-to-left override",
       withModel("claude\xE2\x80\xAE"
                 "evil"),
       LineRefusal::modelName},
      {"model with an isolate", withModel("claude\\u2066x"), LineRefusal::modelName},
      {"model with a C1 control", withModel("claude\\u0085"), LineRefusal::modelName},
      {"model with DEL", withModel("claude\\u007f"), LineRefusal::modelName},
      {"model with a NUL", withModel("claude\\u0000evil"), LineRefusal::modelName},
      {"model with a lone surrogate", withModel("claude\\ud83d"), LineRefusal::modelName},
      {"model of 100,000 characters", withModel(std::string(100'000, 'c')), LineRefusal::modelName},
      {"model of 257 bytes", withModel(std::string(257, 'c')), LineRefusal::modelName},
      {"model of 256 bytes", withModel(std::string(256, 'c')), std::nullopt},
      {"model of 256 bytes ending in a two-byte letter", withModel(std::string(254, 'c') + "\xC3\xA9"), std::nullopt},
      {"model of letters beyond ASCII", withModel("mod\xC3\xA8le-\xE6\xA8\xA1\xE5\x9E\x8B"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The neighbours differ only in message id, so the list of keys shows whether the middle line
    // was kept, and in which order.
    const std::string before = withText("msg_01XYZ", "msg_before");
    const std::string after = withText("msg_01XYZ", "msg_after");
    std::vector<std::string> keys;
    std::vector<LineRefusal> refused;
    for (const std::string& line : {before, c.line, after}) {
      const ClaudeLogParser::Line read = ClaudeLogParser::read(line, readNow);
      // The test requires that no line yields both an event and a refusal reason.
      EXPECT_FALSE(read.event && read.refused);
      if (read.event) keys.push_back(read.event->dedupKey);
      if (read.refused) refused.push_back(*read.refused);
    }
    if (c.refused) {
      EXPECT_THAT(keys, ::testing::ElementsAre("msg_before", "msg_after"));
      EXPECT_THAT(refused, ::testing::ElementsAre(*c.refused));
    } else {
      EXPECT_THAT(keys, ::testing::ElementsAre("msg_before", "msg_01XYZ", "msg_after"));
      EXPECT_THAT(refused, ::testing::IsEmpty());
    }
  }
}

}  // namespace
}  // namespace tokvane
