/*
 * Tests CodexLimitsProvider end to end against a local TestHTTPServer, a FakeCredentialSource that
 * serves the auth.json text, and a real SQLite-backed UsageStore in a temporary directory. The
 * fixture builds one provider aimed at the test server, with a login valid for an hour and a
 * well-formed answer, so each test changes only the login file, the canned response or the stored
 * limits before calling fetch. The checks cover the request's shape, how HTTP status and body map
 * to ProviderStatus, window parsing, token expiry, the ten-minute stored shortcut, the stale
 * fallback on failure, offline use, a damaged store and concurrent calls.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Net/CurlHTTPClient.hpp"
#include "TokvaneCore/Providers/CodexLimitsProvider.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "tests/support/FakeCredentialSource.hpp"
#include "tests/support/ProviderAccounts.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestHTTPServer.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::base64URL;
using testing::CannedResponse;
using testing::FakeCredentialSource;
using testing::jsonWebToken;
using testing::TempDir;
using testing::TestHTTPServer;
using testing::tokenExpiringAt;
using Kind = CredentialError::Kind;

// Fixed clock passed explicitly to every fetch, so no result depends on wall time; token expiries
// and stored ages are all offsets from it.
const Date now = Date::fromUnix(1760000000);

// accountField is raw JSON pasted in as is: "\"acct-1\"" gives a string, "null" gives JSON null,
// "5" gives a number, and nullopt leaves the account_id key out. The token is not escaped, so test
// tokens must not contain quotes.
std::string auth(const std::string& token, const std::optional<std::string>& accountField = "\"acct-1\"") {
  std::string tokens = "\"access_token\":\"" + token + "\",\"refresh_token\":\"r\"";
  if (accountField) tokens += ",\"account_id\":" + *accountField;
  return "{\"OPENAI_API_KEY\":null,\"tokens\":{" + tokens + "},\"last_refresh\":\"2025-10-01T00:00:00Z\"}";
}

// Percentages 12.5 and 40 are expected as fractions 0.125 and 0.40 and plan "plus" as "Plus"; the
// credits object here never reaches the result.
const std::string goodAnswer =
    "{\"plan_type\":\"plus\",\"rate_limit\":{\"allowed\":true,"
    "\"primary_window\":{\"used_percent\":12.5,\"limit_window_seconds\":18000,\"reset_at\":1760003600},"
    "\"secondary_window\":{\"used_percent\":40,\"limit_window_seconds\":604800,\"reset_at\":1760500000}},"
    "\"credits\":{\"has_credits\":true,\"balance\":\"12.00\"}}";

// primary_window maps to the "session" window and secondary_window to "weekly", each marked live.
std::vector<LimitWindow> goodWindows() {
  return {LimitWindow("session", "Session", 0.125, 18000, Date::fromUnix(1760003600), LimitSource::live()),
          LimitWindow("weekly", "Weekly", 0.40, 604800, Date::fromUnix(1760500000), LimitSource::live())};
}

// Comparing serialized JSON checks every field at once and shows the full difference when a
// comparison fails.
std::string dump(const ProviderLimits& limits) { return limits.toJSON(DateCoding::referenceSeconds).dump(); }

// Limits stored earlier: two live windows, a plan and credits.
ProviderLimits storedLimits(Date fetchedAt, ProviderStatus status = ProviderStatus::ok) {
  ProviderLimits limits;
  // Plan "Pro" and fractions 0.3 and 0.6 differ from the fresh answer's "Plus", 0.125 and 0.40, so
  // a returned stored value cannot pass for a fetched one.
  limits.plan = "Pro";
  limits.windows = {LimitWindow("session", "Session", 0.3, 18000, std::nullopt, LimitSource::live()),
                    LimitWindow("weekly", "Weekly", 0.6, 604800, Date::fromUnix(1760400000), LimitSource::live())};
  limits.credits = Credits{"Credits", 5.0, std::nullopt, std::nullopt, false};
  limits.status = status;
  limits.fetchedAt = fetchedAt;
  return limits;
}

class CodexProviderTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order, so dir_ exists before store_ opens its file and
  // server_ is listening before provider_ takes its baseURL; reordering the fields breaks this.
  CodexProviderTest()
      : store_(dir_ / "usage.sqlite"),
        credentials_(std::make_shared<FakeCredentialSource>()),
        http_(std::make_shared<CurlHTTPClient>()),
        provider_(store_, credentials_, http_, codexHome(), server_.baseURL()) {
    // The fake source is shared with the provider and is read on every fetch, so a later setAuth
    // takes effect on the next call.
    setAuth(auth(tokenExpiringAt(now + 3600)));
    server_.respondWith(CannedResponse{200, {}, goodAnswer});
  }

  fs::path codexHome() const { return dir_ / ".codex"; }
  void setAuth(FakeCredentialSource::Answer answer) {
    credentials_->setFile(codexHome() / "auth.json", std::move(answer));
  }

  TempDir dir_;
  TestHTTPServer server_;
  UsageStore store_;
  std::shared_ptr<FakeCredentialSource> credentials_;
  std::shared_ptr<CurlHTTPClient> http_;
  CodexLimitsProvider provider_;
};

TEST_F(CodexProviderTest, SendsTheLoginInOneGETToTheUsageEndpoint) {
  // tokenExpiringAt gives the same token for the same expiry, which is why this matches the token
  // the fixture installed.
  const std::string token = tokenExpiringAt(now + 3600);
  const ProviderLimits limits = provider_.fetch(now);
  EXPECT_EQ(limits.status, ProviderStatus::ok);
  EXPECT_EQ(limits.plan, "Plus");
  // Only auth.json under the codex home is read, and only once per fetch.
  EXPECT_EQ(credentials_->filesAsked(), std::vector<fs::path>{codexHome() / "auth.json"});

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/backend-api/wham/usage");
  EXPECT_EQ(request.query, "");
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
  EXPECT_EQ(request.header("ChatGPT-Account-Id"), "acct-1");
  // TOKVANE_VERSION is joined to "Tokvane/" by string-literal concatenation.
  EXPECT_EQ(request.header("User-Agent"), "Tokvane/" TOKVANE_VERSION);
  EXPECT_FALSE(request.header("anthropic-beta").has_value());
  EXPECT_FALSE(request.header("Cookie").has_value());
}

TEST_F(CodexProviderTest, SendsTheAccountOnlyWhenOneIsGiven) {
  // An omitted key, an empty string and JSON null all count as no account. The header is then left
  // out while the fetch still succeeds.
  const std::optional<std::string> fields[] = {std::nullopt, "\"\"", "null"};
  for (const auto& field : fields) {
    SCOPED_TRACE(field.value_or("absent"));
    setAuth(auth("opaque-token", field));
    EXPECT_EQ(provider_.fetch(now).status, ProviderStatus::ok);
    EXPECT_FALSE(server_.requests().back().header("ChatGPT-Account-Id").has_value());
  }
}

TEST_F(CodexProviderTest, MapsEachAnswerToAStatus) {
  // Every response carries a Location header pointing here, and the final check that this server
  // got nothing shows redirects are not followed, so a 302 ends as unreachable.
  TestHTTPServer elsewhere;
  struct Case {
    int status;
    std::string body;
    ProviderStatus expected;
  };
  // An empty object is a good answer, but any field of the wrong JSON type fails the whole answer.
  // 401 and 403 ask for sign-in, 429 is rate limited, and every other status is unreachable even
  // with a good body.
  const Case cases[] = {
      {200, goodAnswer, ProviderStatus::ok},
      {200, "{}", ProviderStatus::ok},
      {200, "[]", ProviderStatus::unreachable},
      {200, "", ProviderStatus::unreachable},
      {200, "{\"rate_limit\":[]}", ProviderStatus::unreachable},
      {200, "{\"plan_type\":1}", ProviderStatus::unreachable},
      {200, "{\"rate_limit\":{\"primary_window\":{\"used_percent\":\"12\"}}}", ProviderStatus::unreachable},
      {200, "{\"rate_limit\":{\"primary_window\":{\"reset_at\":\"soon\"}}}", ProviderStatus::unreachable},
      {401, goodAnswer, ProviderStatus::signInNeeded},
      {403, "", ProviderStatus::signInNeeded},
      {429, goodAnswer, ProviderStatus::rateLimited},
      {302, goodAnswer, ProviderStatus::unreachable},
      {404, "", ProviderStatus::unreachable},
      {500, "", ProviderStatus::unreachable},
      {502, goodAnswer, ProviderStatus::unreachable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    server_.respondWith(
        CannedResponse{c.status, {{"Location", elsewhere.baseURL() + "/backend-api/wham/usage"}}, c.body});
    const ProviderLimits limits = provider_.fetch(now);
    EXPECT_EQ(limits.status, c.expected);
    EXPECT_EQ(limits.fetchedAt, now);
    // Credits are never taken from the answer, not even from goodAnswer's.
    EXPECT_FALSE(limits.credits.has_value());
    if (c.expected != ProviderStatus::ok) {
      EXPECT_FALSE(limits.plan.has_value());
      EXPECT_TRUE(limits.windows.empty());
    }
  }
  EXPECT_EQ(elsewhere.requestCount(), 0u);

  // Full comparison for the good answer; the store stays empty here, so every failing case above
  // came back with no plan or windows.
  server_.respondWith(CannedResponse{200, {}, goodAnswer});
  ProviderLimits expected;
  expected.plan = "Plus";
  expected.windows = goodWindows();
  expected.status = ProviderStatus::ok;
  expected.fetchedAt = now;
  EXPECT_EQ(dump(provider_.fetch(now)), dump(expected));
}

TEST_F(CodexProviderTest, MapsTheWindowsOfTheAnswer) {
  struct Case {
    const char* what;
    std::string body;
    std::optional<std::string> plan;
    std::vector<LimitWindow> windows;
  };
  // Builds the live window a case expects, turning optional Unix seconds into an optional Date.
  auto w = [](const char* id, const char* label, double used, std::optional<double> duration,
              std::optional<double> reset) {
    return LimitWindow(id, label, used, duration, reset ? std::optional<Date>(Date::fromUnix(*reset)) : std::nullopt,
                       LimitSource::live());
  };
  // A window without used_percent is dropped while its sibling stays. Percentages 150 and -3 clamp
  // to 1 and 0, but ±1e308 drops the window. Reset times of -1 or past the last second of 9999 are
  // dropped, keeping the window. A number too large for a double removes only that field, leaving
  // the plan and the other window.
  const Case cases[] = {
      {"primary only",
       "{\"rate_limit\":{\"primary_window\":{\"used_percent\":12.5,\"limit_window_seconds\":18000,\"reset_at\":"
       "1760003600}}}",
       std::nullopt,
       {w("session", "Session", 0.125, 18000, 1760003600)}},
      {"a window without used_percent is left out",
       "{\"plan_type\":\"pro\",\"rate_limit\":{\"primary_window\":{\"limit_window_seconds\":18000},"
       "\"secondary_window\":{\"used_percent\":99.5}}}",
       "Pro",
       {w("weekly", "Weekly", 0.995, std::nullopt, std::nullopt)}},
      {"percentages are clamped",
       "{\"rate_limit\":{\"primary_window\":{\"used_percent\":150},\"secondary_window\":{\"used_percent\":-3}}}",
       std::nullopt,
       {w("session", "Session", 1, std::nullopt, std::nullopt), w("weekly", "Weekly", 0, std::nullopt, std::nullopt)}},
      {"reset times outside 1970 to 9999 are absent",
       "{\"rate_limit\":{\"primary_window\":{\"used_percent\":1,\"reset_at\":-1},"
       "\"secondary_window\":{\"used_percent\":2,\"reset_at\":253402300800}}}",
       std::nullopt,
       {w("session", "Session", 0.01, std::nullopt, std::nullopt),
        w("weekly", "Weekly", 0.02, std::nullopt, std::nullopt)}},
      {"the last second of 9999 is a reset time",
       "{\"rate_limit\":{\"primary_window\":{\"used_percent\":1,\"reset_at\":253402300799}}}",
       std::nullopt,
       {w("session", "Session", 0.01, std::nullopt, 253402300799)}},
      {"numbers beyond range are absent and hide nothing else",
       "{\"plan_type\":\"team\",\"rate_limit\":{\"primary_window\":{\"used_percent\":1e400,\"reset_at\":1760003600},"
       "\"secondary_window\":{\"used_percent\":40,\"limit_window_seconds\":1e999,\"reset_at\":"
       "123456789012345678901234567890}}}",
       "Team",
       {w("weekly", "Weekly", 0.40, std::nullopt, std::nullopt)}},
      {"used percents no limit can have are absent",
       "{\"rate_limit\":{\"primary_window\":{\"used_percent\":1e308,\"reset_at\":1760003600},"
       "\"secondary_window\":{\"used_percent\":-1e308}}}",
       std::nullopt,
       {}},
      {"an empty plan is no plan", "{\"plan_type\":\"\",\"rate_limit\":null}", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.respondWith(CannedResponse{200, {}, c.body});
    // expected leaves status at its default, which these comparisons rely on matching a successful
    // fetch.
    ProviderLimits expected;
    expected.plan = c.plan;
    expected.windows = c.windows;
    expected.fetchedAt = now;
    const ProviderLimits limits = provider_.fetch(now);
    EXPECT_EQ(dump(limits), dump(expected));
  }
}

TEST_F(CodexProviderTest, ALoginThatCannotBeUsedSendsNothing) {
  // Each case ends as unavailable before any request. An OPENAI_API_KEY is no substitute for
  // tokens, and a numeric account_id rejects the whole login, while null or an empty account only
  // drops the header.
  const std::pair<const char*, FakeCredentialSource::Answer> cases[] = {
      {"missing", Kind::notFound},
      {"refused", Kind::denied},
      {"malformed", Kind::malformed},
      {"another error", std::runtime_error("boom")},
      {"empty file", std::string()},
      {"not JSON", std::string("tokens")},
      {"an array", std::string("[]")},
      {"no tokens", std::string("{\"OPENAI_API_KEY\":\"sk-x\"}")},
      {"tokens null", std::string("{\"tokens\":null}")},
      {"no access token", std::string("{\"tokens\":{\"account_id\":\"a\"}}")},
      {"empty access token", auth("")},
      {"token of the wrong type", std::string("{\"tokens\":{\"access_token\":7}}")},
      {"account of the wrong type", auth("tok", "5")},
      {"tokens of the wrong type", std::string("{\"tokens\":\"tok\"}")},
  };
  for (const auto& [what, answer] : cases) {
    SCOPED_TRACE(what);
    setAuth(answer);
    const ProviderLimits limits = provider_.fetch(now);
    EXPECT_EQ(limits.status, ProviderStatus::unavailable);
    EXPECT_TRUE(limits.windows.empty());
    EXPECT_EQ(limits.fetchedAt, now);
  }
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(CodexProviderTest, AnExpiredTokenAsksToSignInWithoutARequest) {
  // An exp equal to now already counts as expired; one second later passes.
  setAuth(auth(tokenExpiringAt(now - 1)));
  EXPECT_EQ(provider_.fetch(now).status, ProviderStatus::signInNeeded);
  setAuth(auth(tokenExpiringAt(now)));
  EXPECT_EQ(provider_.fetch(now).status, ProviderStatus::signInNeeded);
  EXPECT_EQ(server_.requestCount(), 0u);

  setAuth(auth(tokenExpiringAt(now + 1)));
  EXPECT_EQ(provider_.fetch(now).status, ProviderStatus::ok);
  // A token whose expiry cannot be read is sent unchanged rather than refused.
  setAuth(auth("not-a-web-token"));
  EXPECT_EQ(provider_.fetch(now).status, ProviderStatus::ok);
  EXPECT_EQ(server_.requestCount(), 2u);
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer not-a-web-token");
}

TEST(CodexTokenExpiry, ReadsTheExpClaimOfAWebToken) {
  struct Case {
    std::string token;
    std::optional<double> expiry;
  };
  // The payload is unpadded Base64URL of any length, needs only a second part, and exp must be a
  // JSON number. A fraction such as 0.25 is kept, since it is exact at this magnitude.
  const Case cases[] = {
      {tokenExpiringAt(now), 1760000000},
      {tokenExpiringAt(now + 0.25), 1760000000.25},
      {jsonWebToken("{\"exp\":1}"), 1},      // payload length needing padding of one
      {jsonWebToken("{\"exp\":12}"), 12},    // of two
      {jsonWebToken("{\"exp\":123}"), 123},  // of none
      {jsonWebToken("{\"exp\":-5}"), -5},
      {base64URL("{}") + "." + base64URL("{\"exp\":99}"), 99},  // two parts suffice
      {"." + base64URL("{\"exp\":99}") + ".", 99},              // empty parts stay parts
      {jsonWebToken("{\"exp\":\"1760000000\"}"), std::nullopt},
      {jsonWebToken("{\"exp\":true}"), std::nullopt},
      {jsonWebToken("{\"exp\":null}"), std::nullopt},
      {jsonWebToken("{\"sub\":\"x\"}"), std::nullopt},
      {jsonWebToken("{}"), std::nullopt},
      {jsonWebToken("[1]"), std::nullopt},
      {jsonWebToken("not json"), std::nullopt},
      {"no-dots-at-all", std::nullopt},
      {"", std::nullopt},
      {"a.!!!!.c", std::nullopt},
      {"a.eyJleHAiOjF9=.c", std::nullopt},  // padding where none belongs
      {"a.e.c", std::nullopt},              // one character cannot be Base64
      {"a..c", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    const auto expiry = CodexLimitsProvider::tokenExpiry(c.token);
    // Asserting presence first stops the loop before a nullopt would be dereferenced.
    ASSERT_EQ(expiry.has_value(), c.expiry.has_value());
    if (expiry) {
      EXPECT_DOUBLE_EQ(expiry->unixSeconds(), *c.expiry);
    }
  }
}

TEST_F(CodexProviderTest, AnswersGoodStoredLimitsOfTheLastTenMinutesWithoutARequest) {
  struct Case {
    const char* what;
    double age;  // seconds before now
    ProviderStatus storedStatus;
    bool shortcut;
  };
  // Only stored limits with status ok shortcut, and only at ages up to and including 600 s; a
  // future date has a negative age and counts as fresh. A shortcut returns the stored object
  // unchanged, including its own fetchedAt.
  const Case cases[] = {
      {"600 s old", 600, ProviderStatus::ok, true},
      {"just fetched", 0, ProviderStatus::ok, true},
      {"dated after now", -3600, ProviderStatus::ok, true},
      {"600.001 s old", 600.001, ProviderStatus::ok, false},
      {"a day old", 86400, ProviderStatus::ok, false},
      // A recent failure must not hide a fresh sign-in for ten minutes.
      {"recent sign-in failure", 10, ProviderStatus::signInNeeded, false},
      {"recent unreachable", 10, ProviderStatus::unreachable, false},
      {"recent rate limit", 10, ProviderStatus::rateLimited, false},
      {"recent unavailable", 10, ProviderStatus::unavailable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProviderLimits stored = storedLimits(now - c.age, c.storedStatus);
    // setLimits replaces the codex row each pass, and the request count is taken relative to the
    // count before the call because the server keeps counting across cases.
    store_.setLimits(stored, ProviderID::codex);
    const size_t before = server_.requestCount();
    const ProviderLimits limits = provider_.fetch(now);
    if (c.shortcut) {
      EXPECT_EQ(dump(limits), dump(stored));
      EXPECT_EQ(server_.requestCount(), before);
    } else {
      // The fresh result carries no credits, although the stored limits had some, so nothing is
      // merged from the store.
      ProviderLimits fresh;
      fresh.plan = "Plus";
      fresh.windows = goodWindows();
      fresh.fetchedAt = now;
      EXPECT_EQ(dump(limits), dump(fresh));
      EXPECT_EQ(server_.requestCount(), before + 1);
    }
  }
}

TEST_F(CodexProviderTest, AFailedFetchKeepsOlderStoredLimitsMarkedStale) {
  // Aged 1000 s, past the shortcut, so every case really tries to fetch.
  ProviderLimits stored = storedLimits(now - 1000);
  stored.windows.push_back(
      LimitWindow("local", "Local", 0.1, std::nullopt, std::nullopt, LimitSource::local(now - 5000)));
  stored.windows.push_back(LimitWindow("old", "Old", 0.2, std::nullopt, std::nullopt, LimitSource::stale(now - 9000)));
  store_.setLimits(stored, ProviderID::codex);

  struct Case {
    const char* what;
    int status;
    std::optional<std::string> authFile;  // none: no login file
    ProviderStatus expected;
  };
  const std::string valid = auth(tokenExpiringAt(now + 3600));
  // A failure returns the stored limits with the new status. When no login can be read, the stored
  // status ok is kept instead of unavailable.
  const Case cases[] = {
      {"rate limited", 429, valid, ProviderStatus::rateLimited},
      {"refused login", 401, valid, ProviderStatus::signInNeeded},
      {"server error", 500, valid, ProviderStatus::unreachable},
      {"unreadable answer", 200, valid, ProviderStatus::unreachable},
      {"expired token", 200, auth(tokenExpiringAt(now - 60)), ProviderStatus::signInNeeded},
      // Without a login the stored status stays.
      {"no login", 200, std::nullopt, ProviderStatus::ok},
      {"empty token", 200, auth(""), ProviderStatus::ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // "[]" makes a 200 unreadable; the body of the other statuses does not matter.
    server_.respondWith(CannedResponse{c.status, {}, c.status == 200 ? "[]" : "{}"});
    if (c.authFile) {
      setAuth(*c.authFile);
    } else {
      setAuth(Kind::notFound);
    }
    ProviderLimits expected = stored;
    for (auto& w : expected.windows) {
      // Live and local windows are restamped stale at the stored fetchedAt, not at their own date,
      // while a window already stale keeps its earlier date.
      if (!w.source.isStale()) w.source = LimitSource::stale(stored.fetchedAt);
    }
    expected.status = c.expected;
    EXPECT_EQ(dump(provider_.fetch(now)), dump(expected));
  }
}

TEST_F(CodexProviderTest, WithoutAClientStoredLimitsComeBackUnchanged) {
  // With no HTTP client the login file is never read; the result is unavailable with an empty
  // store.
  CodexLimitsProvider offline(store_, credentials_, nullptr, codexHome(), server_.baseURL());
  const ProviderLimits empty = offline.fetch(now);
  EXPECT_EQ(empty.status, ProviderStatus::unavailable);
  EXPECT_EQ(empty.fetchedAt, now);
  EXPECT_TRUE(credentials_->filesAsked().empty());

  const ProviderLimits stored = storedLimits(now - 5000, ProviderStatus::rateLimited);
  store_.setLimits(stored, ProviderID::codex);
  // The stored limits return verbatim, with no stale marking, despite being 5000 s old with a
  // non-ok status.
  EXPECT_EQ(dump(offline.fetch(now)), dump(stored));
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(CodexProviderTest, UnreadableStoredLimitsCountAsNone) {
  store_.setLimits(storedLimits(now - 10), ProviderID::codex);
  // Damage the stored row from a second connection.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "usage.sqlite").c_str(), &db), SQLITE_OK);
  // Turning windows into a number makes the row fail to decode, which the next assertion confirms
  // by the throw.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE limits SET json = '{\"windows\":7}' WHERE provider = 'codex'", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  ASSERT_ANY_THROW(store_.limits(ProviderID::codex));

  // The provider treats the broken row as no stored limits: a fetch still succeeds, and a later
  // failure gives plain unavailable with no windows instead of throwing.
  const ProviderLimits fetched = provider_.fetch(now);
  EXPECT_EQ(fetched.status, ProviderStatus::ok);
  EXPECT_EQ(fetched.plan, "Plus");
  setAuth(Kind::notFound);
  const ProviderLimits failed = provider_.fetch(now);
  EXPECT_EQ(failed.status, ProviderStatus::unavailable);
  EXPECT_TRUE(failed.windows.empty());
}

TEST_F(CodexProviderTest, ServesSeveralThreadsAtOnce) {
  std::vector<std::future<ProviderLimits>> results;
  results.reserve(6);
  for (int i = 0; i < 6; ++i) {
    // Six calls share one provider at once; each must return its own fetchedAt, so no result is
    // shared between calls.
    results.push_back(std::async(std::launch::async, [this, i] { return provider_.fetch(now + i); }));
  }
  for (int i = 0; i < 6; ++i) {
    const ProviderLimits limits = results[i].get();
    EXPECT_EQ(limits.status, ProviderStatus::ok);
    EXPECT_EQ(limits.fetchedAt, now + i);
  }
}

}  // namespace
}  // namespace tokvane
