/*
 * Tests the live-limits service's scheduling, back-off and ledger rules against scripted
 * providers, a temporary SQLite ledger, in-memory preferences and a fake runtime whose clock and
 * timers the tests move by hand. Each test builds a Fixture, starts the service with a FakeModel
 * that names the present providers, and drains the fake environment so fetch results get applied.
 * Outcomes are read three ways: each provider's fetch counts and times, the limits left in the
 * ledger, and the Reports the model collected, which outlive the model. A few tests swap in a
 * provider that writes to the ledger during its own fetch, or run fetches on real threads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneEngine/LiveLimits/LimitsService.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneEngine/Settings/UserDefaults.hpp"
#include "tests/engine/support/FakeEnv.hpp"
#include "tests/support/ScriptedLimitsProvider.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {

// Gives gtest a readable form of ProviderLimits in failure messages by dumping its ISO 8601 JSON;
// it lives in namespace tokvane so argument-dependent lookup finds it.
void PrintTo(const ProviderLimits& limits, std::ostream* out) { *out << limits.toJSON(DateCoding::iso8601).dump(); }

namespace {

using ::testing::ElementsAre;
using testing::FakeEnv;
using ::testing::IsEmpty;
using testing::ScriptedLimitsProvider;
using testing::TempDir;
using ::testing::UnorderedElementsAre;
using Status = ProviderStatus;

// The Fixture builds scripted providers only for claude, codex and grok, so cursor serves as the
// id with nothing to fetch.
constexpr ProviderID claude = ProviderID::claude;
constexpr ProviderID codex = ProviderID::codex;
constexpr ProviderID grok = ProviderID::grok;
constexpr ProviderID cursor = ProviderID::cursor;

// Fixed start time for every fake clock; expected times are written as offsets from it, e.g. t0 +
// 300 for the first regular refresh after a fetch at start.
const Date t0 = Date::fromUnix(1767225600);

// The id doubles as the label, and usage and reset are fixed, so two windows built alike compare
// equal and only the source differs between cases.
LimitWindow window(const std::string& id, LimitSource source = LimitSource::live()) {
  return LimitWindow(id, id, 0.4, 18000, t0 + 3600, source);
}

// Every field is set explicitly so whole values can be compared; with the defaults the result has
// no windows, credits or plan, the shape a failed answer without data takes.
ProviderLimits limits(Status status, Date fetchedAt, std::vector<LimitWindow> windows = {},
                      std::optional<Credits> credits = std::nullopt, std::optional<std::string> plan = std::nullopt) {
  ProviderLimits value;
  value.plan = std::move(plan);
  value.windows = std::move(windows);
  value.credits = std::move(credits);
  value.status = status;
  value.fetchedAt = fetchedAt;
  return value;
}

// One credits value shared by the cases that check credits are carried over from the ledger.
const Credits someCredits{"Extra usage", 12.5, 7.5, 20, false};

// What the model was told, kept apart from the model so that a test can
// look at it after the model is gone.
struct Reports {
  std::vector<std::pair<ProviderID, ProviderLimits>> items;
  std::vector<std::thread::id> threads;

  // Returns every value reported for one provider in arrival order; restored and fresh reports are
  // mixed here, and FakeModel's restoredCount tells them apart.
  std::vector<ProviderLimits> of(ProviderID id) const {
    std::vector<ProviderLimits> found;
    for (const auto& [provider, value] : items) {
      if (provider == id) found.push_back(value);
    }
    return found;
  }
};

// present() answers from presentList, which a test may reassign after start to change which
// providers get scheduled; limitsRestored counts and then records like an update, so every report
// lands in the shared Reports with the thread it arrived on.
class FakeModel final : public LimitsServiceClient {
 public:
  FakeModel(std::shared_ptr<Reports> reports, std::vector<ProviderID> present)
      : reports(std::move(reports)), presentList(std::move(present)) {}
  std::vector<ProviderID> present() const override { return presentList; }
  void limitsRestored(ProviderID id, const ProviderLimits& value) override {
    ++restoredCount;
    limitsDidUpdate(id, value);
  }
  void limitsDidUpdate(ProviderID id, const ProviderLimits& value) override {
    reports->items.emplace_back(id, value);
    reports->threads.push_back(std::this_thread::get_id());
  }

  // Shared with the Fixture, so reports stay readable after this model is destroyed.
  std::shared_ptr<Reports> reports;
  std::vector<ProviderID> presentList;
  int restoredCount = 0;
};

// Runs SQL on the ledger file through a connection of its own.
void execSQL(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // Opens the existing file read-write without the create flag, so a wrong path fails here instead
  // of producing an empty database.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The error text is copied before sqlite3_free releases it, and the connection is closed before
  // the assertion, because a failing ASSERT_EQ returns from this function.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// A service over scripted Claude, Codex and Grok providers (Cursor has none),
// a ledger file, in-memory preferences and a fake runtime.
struct Fixture {
  // Members initialize in declaration order: dir comes before store, which opens its file under
  // dir, and defaults before preferences; the in-class provider pointers already exist when the
  // body builds the service. With the inline background a fetch runs during the call that starts
  // it, while applying its result waits for env.drain().
  explicit Fixture(FakeEnv::Background background = FakeEnv::Background::inline_)
      : env(t0, background), store(dir / "usage.sqlite"), preferences(defaults) {
    service = std::make_shared<LimitsService>(
        std::vector<std::shared_ptr<LimitsProvider>>{claudeProvider, codexProvider, grokProvider}, store, preferences,
        env);
  }

  // Any id other than claude or codex maps to Grok, so cursor would also get the Grok provider;
  // tests only pass ids that have one.
  ScriptedLimitsProvider& provider(ProviderID id) {
    if (id == claude) return *claudeProvider;
    if (id == codex) return *codexProvider;
    return *grokProvider;
  }

  // Starts the service with a model whose present providers are `present`
  // and runs the first refresh.
  void start(std::vector<ProviderID> present) {
    model = std::make_shared<FakeModel>(reports, std::move(present));
    service->start(model);
    // Applies the results of the fetches the first refresh started; with a threaded background a
    // held fetch is still pending after this returns.
    env.drain();
  }

  // A missing state fails the test but still yields a default view, so the caller's own
  // expectations run and report as well.
  LimitsService::StateView state(ProviderID id) const {
    auto view = service->state(id);
    EXPECT_TRUE(view.has_value()) << "no state for " << rawValue(id);
    return view.value_or(LimitsService::StateView{});
  }
  std::optional<ProviderLimits> stored(ProviderID id) { return store.limits(id); }
  // Delays of the still pending timers, in seconds from the fake clock's now; this is how tests
  // read the service's schedule.
  std::vector<double> timers() const { return env.pendingTimerDelays(); }

  FakeEnv env;
  TempDir dir;
  UsageStore store;
  InMemoryUserDefaults defaults;
  Preferences preferences;
  std::shared_ptr<ScriptedLimitsProvider> claudeProvider = std::make_shared<ScriptedLimitsProvider>(claude);
  std::shared_ptr<ScriptedLimitsProvider> codexProvider = std::make_shared<ScriptedLimitsProvider>(codex);
  std::shared_ptr<ScriptedLimitsProvider> grokProvider = std::make_shared<ScriptedLimitsProvider>(grok);
  std::shared_ptr<Reports> reports = std::make_shared<Reports>();
  std::shared_ptr<FakeModel> model;
  std::shared_ptr<LimitsService> service;
};

TEST(LimitsService, BacksOffWhileUnreachableAndReturnsTo300SecondsOnOk) {
  Fixture f;
  // Four failures then an ok answer: the expected delay after each failure is 600, 1200, 1800 and
  // again 1800 seconds, so it stops growing at 1800, and the ok answer brings it back to 300.
  for (int i = 0; i < 4; ++i) f.codexProvider->enqueue(Status::unreachable);
  f.codexProvider->enqueue(limits(Status::ok, t0, {window("five_hour")}));

  f.start({codex});
  ASSERT_EQ(f.codexProvider->fetches(), 1);
  // The first fetch happened at start and failed, leaving one timer 600 s out.
  EXPECT_THAT(f.timers(), ElementsAre(600));

  // For each failure: the delay it left, and the delay the next outcome leaves.
  const std::vector<std::pair<double, double>> steps = {{600, 1200}, {1200, 1800}, {1800, 1800}, {1800, 300}};
  Date attempt = t0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto [delay, next] = steps[i];
    SCOPED_TRACE("after failure " + std::to_string(i + 1));
    EXPECT_DOUBLE_EQ(f.state(codex).currentDelay, delay);

    // A second early the due test refuses too, and the pending timer stays.
    f.env.advance(delay - 1);
    // One second early the due test refuses; afterwards the only pending timer is 1 s out, so the
    // evaluation neither fetched nor stacked a second timer.
    f.service->evaluate(codex, false);
    EXPECT_EQ(f.codexProvider->fetches(), static_cast<int>(i) + 1);
    EXPECT_THAT(f.timers(), ElementsAre(1));

    // This last second fires the timer, and the fetch runs and is applied within advance.
    f.env.advance(1);
    ASSERT_EQ(f.codexProvider->fetches(), static_cast<int>(i) + 2);
    // Measured from the previous fetch, so each gap equals the delay that failure scheduled, e.g.
    // 1200 s between the second and third fetch.
    EXPECT_DOUBLE_EQ(f.codexProvider->fetchTimes().back() - attempt, delay);
    attempt = f.codexProvider->fetchTimes().back();
    EXPECT_THAT(f.timers(), ElementsAre(next));
  }

  const auto view = f.state(codex);
  EXPECT_EQ(view.lastStatus, Status::ok);
  EXPECT_EQ(view.lastSuccess, attempt);
  EXPECT_DOUBLE_EQ(view.currentDelay, 300);
  // The ok answer is stored as given, its fetchedAt being the time of the last fetch.
  EXPECT_EQ(f.stored(codex), limits(Status::ok, attempt, {window("five_hour")}));
}

TEST(LimitsService, AForcedRefreshRetriesAFailedProvider30SecondsAfterItsAttempt) {
  struct Case {
    Status status;
    double delay;  // what the failure scheduled
  };
  // Unreachable and rate-limited failures schedule 600 s, sign-in and unavailable 300 s; in each
  // case a forced refresh gets through 30 s after the failed attempt.
  for (const Case& c : {Case{Status::unreachable, 600}, Case{Status::rateLimited, 600}, Case{Status::signInNeeded, 300},
                        Case{Status::unavailable, 300}}) {
    SCOPED_TRACE(std::string(caseName(c.status)));
    Fixture f;
    f.codexProvider->enqueue(c.status);
    f.start({codex});
    ASSERT_EQ(f.codexProvider->fetches(), 1);

    f.env.advance(29);
    bool done = false;
    // At 29 s the forced refresh is turned away; its completion still runs at once and the
    // failure's own timer stays, e.g. 600 - 29 = 571 s away for an unreachable failure.
    f.service->refresh({codex}, true, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(f.codexProvider->fetches(), 1);
    EXPECT_THAT(f.timers(), ElementsAre(c.delay - 29));

    f.env.advance(1);
    // At exactly 30 s the forced refresh passes, and the fetch time is t0 + 30.
    f.service->refresh({codex}, true);
    f.env.drain();
    EXPECT_EQ(f.codexProvider->fetches(), 2);
    EXPECT_EQ(f.codexProvider->fetchTimes().back(), t0 + 30);
  }
}

TEST(LimitsService, AnOkProviderKeepsThe300SecondRuleEvenWhenForced) {
  Fixture f;
  f.start({codex});
  ASSERT_EQ(f.codexProvider->fetches(), 1);

  f.env.advance(200);
  // Forced at 200 s after an ok fetch: no fetch, and one timer at 300 - 200 = 100 s, so forcing
  // cannot pull an ok provider's next fetch closer.
  f.service->refresh({codex}, true);
  f.env.drain();
  EXPECT_EQ(f.codexProvider->fetches(), 1);
  EXPECT_THAT(f.timers(), ElementsAre(100));

  f.env.advance(100);
  EXPECT_EQ(f.codexProvider->fetches(), 2);
  EXPECT_EQ(f.codexProvider->fetchTimes().back(), t0 + 300);
}

TEST(LimitsService, AfterAccessDeniedOnlyAForcedEvaluationRetries) {
  Fixture f;
  for (int i = 0; i < 3; ++i) f.codexProvider->enqueue(Status::accessDenied);
  f.start({codex});
  ASSERT_EQ(f.codexProvider->fetches(), 1);
  // A denial is stored as the bare status without windows and leaves no timer.
  EXPECT_EQ(f.stored(codex), limits(Status::accessDenied, t0));
  EXPECT_THAT(f.timers(), IsEmpty());

  f.env.advance(10);
  f.service->refresh({codex}, false);
  // Neither an unforced refresh nor refreshIfStale retries a denied provider, however long ago it
  // was tried.
  f.service->refreshIfStale({codex});
  EXPECT_EQ(f.codexProvider->fetches(), 1);

  // Forced too early: not due, so it schedules with the normal delay...
  f.service->refresh({codex}, true);
  EXPECT_EQ(f.codexProvider->fetches(), 1);
  // 300 - 10 = 290 s: the forced refresh, refused by the 30 s floor, fell back to the ordinary 300
  // s rule.
  EXPECT_THAT(f.timers(), ElementsAre(290));
  // ...and the next unforced evaluation cancels that stray schedule.
  f.service->evaluate(codex, false);
  EXPECT_THAT(f.timers(), IsEmpty());

  f.env.advance(20);
  // At 30 s after the denial the forced refresh passes the same floor other failures have.
  f.service->refresh({codex}, true);
  f.env.drain();
  EXPECT_EQ(f.codexProvider->fetches(), 2);

  // A re-evaluation forces a provider that was denied.
  f.env.advance(30);
  // reevaluate acts as a forced evaluation for a denied provider.
  f.service->reevaluate({codex});
  f.env.drain();
  EXPECT_EQ(f.codexProvider->fetches(), 3);

  // Ten thousand seconds later still no fetch and no timer, since only forcing retries after a
  // denial.
  f.env.advance(10000);
  EXPECT_EQ(f.codexProvider->fetches(), 3);
  EXPECT_THAT(f.timers(), IsEmpty());
}

TEST(LimitsService, ClaudeWithLiveLimitsOffStoresItsPlaceholderOnceAndIsNeverFetched) {
  Fixture f;
  const ProviderLimits real = limits(Status::ok, t0, {window("five_hour")}, std::nullopt, "Max");
  f.claudeProvider->enqueue(real);
  f.start({claude});
  ASSERT_EQ(f.claudeProvider->fetches(), 1);
  ASSERT_EQ(f.stored(claude), real);

  f.env.advance(10);
  // Live limits off is read from preferences at the next evaluation; reevaluate makes that happen
  // now.
  f.preferences.setClaudeLiveLimits(false);
  f.service->reevaluate({claude});
  // The placeholder is unavailable without windows, stamped with the time it was written, t0 + 10,
  // and replaces the real answer in the ledger.
  const ProviderLimits placeholder = limits(Status::unavailable, t0 + 10);
  EXPECT_EQ(f.stored(claude), placeholder);
  ASSERT_EQ(f.reports->of(claude).size(), 2u);
  EXPECT_EQ(f.reports->of(claude).back(), placeholder);
  EXPECT_THAT(f.timers(), IsEmpty());
  // The fetch state stays as it was.
  EXPECT_EQ(f.state(claude).lastAttempt, t0);
  EXPECT_EQ(f.state(claude).lastStatus, Status::ok);

  // While it stays off: nothing written, reported or fetched.
  f.env.advance(40);
  // Neither a forced refresh nor an evaluation fetches while the setting is off, and since the
  // ledger already holds the placeholder nothing is rewritten or reported.
  f.service->refresh({claude}, true);
  f.service->evaluate(claude, false);
  EXPECT_EQ(f.stored(claude), placeholder);
  EXPECT_EQ(f.reports->of(claude).size(), 2u);
  EXPECT_EQ(f.claudeProvider->fetches(), 1);

  // Once something else replaced it, it is written again.
  f.env.advance(10);
  // Limits written behind the service's back make the ledger differ from the placeholder, so the
  // next evaluation writes and reports a fresh one stamped t0 + 60.
  f.store.setLimits(real, claude);
  f.service->evaluate(claude, false);
  EXPECT_EQ(f.stored(claude), limits(Status::unavailable, t0 + 60));
  EXPECT_EQ(f.reports->of(claude).size(), 3u);

  // Turned on again, the old state still counts: due 300 s after t0.
  f.env.advance(40);
  f.preferences.setClaudeLiveLimits(true);
  // At t0 + 100 the last attempt is still t0, so the provider is due at t0 + 300: a 200 s timer
  // and no immediate fetch.
  f.service->reevaluate({claude});
  EXPECT_EQ(f.claudeProvider->fetches(), 1);
  EXPECT_THAT(f.timers(), ElementsAre(200));
  f.env.advance(200);
  EXPECT_EQ(f.claudeProvider->fetches(), 2);
}

TEST(LimitsService, AFailedFetchWithoutWindowsKeepsTheStoredOnesStale) {
  const Date storedAt = t0 - 1000;
  // A live window and a local one; after a failed fetch both come back stale at storedAt, so only
  // a window already stale keeps its own time.
  const ProviderLimits full =
      limits(Status::ok, storedAt, {window("five_hour"), window("seven_day", LimitSource::local(t0 - 2000))},
             someCredits, "Pro");
  struct Case {
    std::string name;
    std::optional<ProviderLimits> stored;
    std::optional<ProviderLimits> answer;  // none: the provider throws
    ProviderLimits expected;
  };
  // The expectations show the merge: the answer's status with the stored fetchedAt, plan, credits
  // and windows, each window marked stale at the stored time unless already stale; the answer
  // stands alone when it has windows, is ok, or the ledger held no windows and no credits.
  const std::vector<Case> cases = {
      {"windows and credits come back stale", full, limits(Status::unreachable, t0),
       limits(Status::unreachable, storedAt,
              {window("five_hour", LimitSource::stale(storedAt)), window("seven_day", LimitSource::stale(storedAt))},
              someCredits, "Pro")},
      {"a window already stale keeps its time",
       limits(Status::unreachable, storedAt, {window("five_hour", LimitSource::stale(t0 - 5000)), window("seven_day")}),
       limits(Status::rateLimited, t0),
       limits(Status::rateLimited, storedAt,
              {window("five_hour", LimitSource::stale(t0 - 5000)), window("seven_day", LimitSource::stale(storedAt))})},
      {"credits alone are kept", limits(Status::ok, storedAt, {}, someCredits), limits(Status::signInNeeded, t0),
       limits(Status::signInNeeded, storedAt, {}, someCredits)},
      {"a provider that throws counts as unreachable", full, std::nullopt,
       limits(Status::unreachable, storedAt,
              {window("five_hour", LimitSource::stale(storedAt)), window("seven_day", LimitSource::stale(storedAt))},
              someCredits, "Pro")},
      {"nothing stored: the answer itself", std::nullopt, limits(Status::unreachable, t0),
       limits(Status::unreachable, t0)},
      {"stored without windows or credits: the answer itself", limits(Status::ok, storedAt, {}, std::nullopt, "Pro"),
       limits(Status::unreachable, t0), limits(Status::unreachable, t0)},
      {"a failed answer with windows is kept as it came", full, limits(Status::signInNeeded, t0, {window("five_hour")}),
       limits(Status::signInNeeded, t0, {window("five_hour")})},
      {"an ok answer without windows replaces stored windows", full, limits(Status::ok, t0), limits(Status::ok, t0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // storedAt is 1000 s back, beyond the 300 s rule, so restoring it at start does not delay the
    // first fetch.
    if (c.stored) f.store.setLimits(*c.stored, codex);
    if (c.answer) {
      f.codexProvider->enqueue(*c.answer);
    } else {
      // The throw is caught by the service and handled as an unreachable answer, per the case
      // named for it.
      f.codexProvider->enqueueThrow();
    }
    f.start({codex});
    ASSERT_EQ(f.codexProvider->fetches(), 1);
    EXPECT_EQ(f.stored(codex), c.expected);
    ASSERT_FALSE(f.reports->items.empty());
    // The last report must match the ledger, so the model is told the merged value and not the raw
    // answer.
    EXPECT_EQ(f.reports->items.back().second, c.expected);
    EXPECT_EQ(f.state(codex).lastStatus, c.expected.status);
    // Checks that the fetch finished even when the provider threw.
    EXPECT_FALSE(f.state(codex).inFlight);
  }
}

// Answers in turn from a list, storing before each answer the limits listed
// for it, as the indexer stores limits found in the logs while a provider is
// asked (after the service noted what was stored).
class StoringMeanwhileProvider final : public LimitsProvider {
 public:
  // One fetch's script: what to write to the ledger during the fetch, and what to answer.
  struct Ask {
    std::optional<ProviderLimits> storedMeanwhile;
    ProviderLimits answer;
  };
  StoringMeanwhileProvider(UsageStore& store, std::vector<Ask> asks) : store_(store), asks_(std::move(asks)) {}
  ProviderID id() const override { return codex; }
  ProviderLimits fetch(Date) override {
    // Past the end of the list the last ask repeats, so extra fetches return the same answer.
    const Ask& ask = asks_.at(std::min(fetches, asks_.size() - 1));
    ++fetches;
    // Writing the ledger inside fetch plays the indexer storing limits while the provider is being
    // asked.
    if (ask.storedMeanwhile) store_.setLimits(*ask.storedMeanwhile, codex);
    return ask.answer;
  }
  size_t fetches = 0;

 private:
  UsageStore& store_;
  std::vector<Ask> asks_;
};

// Limits stored by someone else while the provider was asked are never lost
// to its answer: an ok answer at least as new as them is kept; any other
// answer was made without them and the provider is asked again, up to three
// times, after which the last answer is merged with what is stored.
TEST(LimitsService, AnAnswerOvertakenByLimitsStoredMeanwhileIsAskedForAgain) {
  // Stored before start and restored; 5000 s old, so the forced refresh is due at once.
  const ProviderLimits before = limits(Status::ok, t0 - 5000, {window("five_hour")});
  const auto logged = [](double ago) {
    // logged(60) is an ok value fetched 60 s before t0 with a local window of the same time.
    return limits(Status::ok, t0 - ago, {window("five_hour", LimitSource::local(t0 - ago))});
  };
  const ProviderLimits failed = limits(Status::signInNeeded, t0);
  struct Case {
    std::string name;
    std::vector<StoringMeanwhileProvider::Ask> asks;
    size_t fetches;
    ProviderLimits expected;
  };
  // Where two asks are scripted, the first answer is overtaken and the second, storing nothing, is
  // kept; in the last case every ask is overtaken, and after the third the answer's status is put
  // on the newest stored limits marked stale.
  const std::vector<Case> cases = {
      {"a failure without windows, then the stored ones as they are",
       {{logged(60), failed}, {std::nullopt, logged(60)}},
       2,
       logged(60)},
      {"older windows kept stale, then the newer ones stale",
       {{logged(60), before.markedStale()}, {std::nullopt, logged(60).markedStale()}},
       2,
       logged(60).markedStale()},
      {"an ok answer older than them", {{logged(60), before}, {std::nullopt, logged(60)}}, 2, logged(60)},
      {"an ok answer newer than them stands",
       {{logged(60), limits(Status::ok, t0, {window("five_hour")})}},
       1,
       limits(Status::ok, t0, {window("five_hour")})},
      {"overtaken at every ask",
       {{logged(300), failed}, {logged(200), failed}, {logged(100), failed}},
       3,
       [&] {
         ProviderLimits kept = logged(100).markedStale();
         kept.status = Status::signInNeeded;
         return kept;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.store.setLimits(before, codex);
    auto provider = std::make_shared<StoringMeanwhileProvider>(f.store, c.asks);
    // A service of its own over the one storing provider, sharing the fixture's ledger,
    // preferences and runtime; f.service is never started here.
    auto service = std::make_shared<LimitsService>(std::vector<std::shared_ptr<LimitsProvider>>{provider}, f.store,
                                                   f.preferences, f.env);
    auto model = std::make_shared<FakeModel>(f.reports, std::vector<ProviderID>{codex});
    service->start(model);
    bool done = false;
    service->refresh({codex}, true, [&] { done = true; });
    f.env.drain();

    EXPECT_TRUE(done);
    EXPECT_EQ(provider->fetches, c.fetches);
    EXPECT_EQ(f.stored(codex), c.expected);
    // The restored limits, then the one answer kept.
    EXPECT_EQ(f.reports->of(codex), (std::vector<ProviderLimits>{before, c.expected}));
    const auto state = service->state(codex);
    ASSERT_TRUE(state.has_value());
    EXPECT_FALSE(state->inFlight);
    EXPECT_EQ(state->lastStatus, c.expected.status);
  }
}

// The model hands the service Codex limits the indexer stored; the service
// asks the provider again, and reports, only where an answer is still to
// come or the last one failed before they were stored.
TEST(LimitsService, LimitsStoredByTheIndexerAreAskedWithAfterAFailure) {
  // Stored 60 s before t0, as if found in the logs by the indexer.
  const ProviderLimits logged = limits(Status::ok, t0 - 60, {window("five_hour", LimitSource::local(t0 - 60))});
  struct Case {
    std::string name;
    std::function<void(Fixture&)> arrange;
    bool reportsItself;
    int fetches;  // after the first
  };
  const std::vector<Case> cases = {
      {"after a failure",
       [&](Fixture& f) {
         f.codexProvider->enqueue(Status::signInNeeded);
         f.start({codex});
         f.store.setLimits(logged, codex);
         f.codexProvider->enqueue(logged, true);
       },
       true, 2},
      {"after an ok answer",
       [&](Fixture& f) {
         f.start({codex});
         f.store.setLimits(logged, codex);
       },
       false, 1},
      {"after a failure whose answer is stored since",
       [&](Fixture& f) {
         f.codexProvider->enqueue(Status::signInNeeded);
         f.start({codex});
       },
       false, 1},
      {"after access was denied",
       [&](Fixture& f) {
         f.codexProvider->enqueue(Status::accessDenied);
         f.start({codex});
         f.store.setLimits(logged, codex);
       },
       false, 1},
      {"while Codex is disabled",
       [&](Fixture& f) {
         f.codexProvider->enqueue(Status::signInNeeded);
         f.start({codex});
         f.store.setLimits(logged, codex);
         f.preferences.setDisabledProviders({codex});
       },
       false, 1},
      {"never asked", [&](Fixture& f) { f.store.setLimits(logged, codex); }, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.arrange(f);
    const size_t reports = f.reports->items.size();
    // The result says whether the service takes the stored limits up itself: only then does a
    // fetch follow and a report come; otherwise nothing new is reported.
    EXPECT_EQ(f.service->storedLimitsChanged(codex), c.reportsItself);
    f.env.drain();
    EXPECT_EQ(f.codexProvider->fetches(), c.fetches);
    if (c.reportsItself) {
      EXPECT_EQ(f.reports->of(codex).back(), logged);
      EXPECT_EQ(f.state(codex).lastStatus, Status::ok);
    } else {
      EXPECT_EQ(f.reports->items.size(), reports);
    }
  }

  SCOPED_TRACE("while a fetch runs");
  // Real threads, so the held fetch is still running while the ledger changes.
  Fixture f(FakeEnv::Background::threads);
  f.codexProvider->hold();
  f.start({codex});
  ASSERT_TRUE(f.codexProvider->waitForWaiting(1));
  f.store.setLimits(logged, codex);
  // True while the fetch is held, yet no second fetch starts beside the one in flight.
  EXPECT_TRUE(f.service->storedLimitsChanged(codex));
  EXPECT_EQ(f.codexProvider->fetches(), 1);
  f.codexProvider->enqueue(logged, true);
  f.codexProvider->release();
  // drainUntil keeps applying queued work until the condition holds, which needs the released
  // worker thread to finish first.
  ASSERT_TRUE(f.env.drainUntil([&] { return !f.state(codex).inFlight; }));
  EXPECT_EQ(f.reports->of(codex).back(), logged);
}

TEST(LimitsService, AFetchThatEndsAfterItsProviderWasTurnedOffIsDropped) {
  struct Case {
    std::string name;
    ProviderID id;
    std::function<void(Preferences&)> turnOff;
  };
  const std::vector<Case> cases = {
      {"codex disabled", codex, [](Preferences& p) { p.setDisabledProviders({codex}); }},
      {"claude disabled", claude, [](Preferences& p) { p.setDisabledProviders({claude}); }},
      {"claude live limits off", claude, [](Preferences& p) { p.setClaudeLiveLimits(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Nothing present at start, so nothing is fetched then; presentList is set afterwards so the
    // refreshed provider would be scheduled if its result were applied.
    f.start({});
    f.model->presentList = {c.id};
    f.provider(c.id).enqueue(limits(Status::ok, t0, {window("five_hour")}));

    bool done = false;
    // Never attempted, so due: the fetch runs during the call but its result waits for drain.
    f.service->refresh({c.id}, false, [&] { done = true; });
    ASSERT_EQ(f.provider(c.id).fetches(), 1);
    EXPECT_TRUE(f.state(c.id).inFlight);
    EXPECT_FALSE(done);

    // Turned off between the fetch and applying its result; on drain the result is dropped, yet
    // the completion still runs.
    c.turnOff(f.preferences);
    f.env.drain();
    EXPECT_TRUE(done);
    EXPECT_FALSE(f.state(c.id).inFlight);
    EXPECT_FALSE(f.state(c.id).scheduled);
    EXPECT_EQ(f.stored(c.id), std::nullopt);
    EXPECT_THAT(f.reports->items, IsEmpty());
    EXPECT_THAT(f.timers(), IsEmpty());
  }
}

TEST(LimitsService, OverlappingRefreshesFetchOnceAndFinishAfterEveryProvider) {
  Fixture f;
  f.start({});
  bool first = false, second = false;
  // Cursor has no provider and is skipped; codex and grok fetch during the call.
  f.service->refresh({codex, grok, cursor}, false, [&] { first = true; });
  f.service->refresh({codex}, false, [&] { second = true; });
  EXPECT_EQ(f.codexProvider->fetches(), 1);
  EXPECT_EQ(f.grokProvider->fetches(), 1);
  // The second found codex in flight and ended at once; the first waits for
  // both fetches to be applied.
  EXPECT_TRUE(second);
  EXPECT_FALSE(first);
  EXPECT_EQ(f.stored(codex), std::nullopt);
  // However long the fetch takes, a fetch in flight is never doubled.
  f.env.setNow(t0 + 400);
  f.service->refresh({codex}, true);
  EXPECT_EQ(f.codexProvider->fetches(), 1);

  f.env.drain();
  EXPECT_TRUE(first);
  // With nothing enqueued the scripted providers answer ok without windows, stamped t0, the fetch
  // time, not the t0 + 400 at which it was applied.
  EXPECT_EQ(f.stored(codex), limits(Status::ok, t0));
  EXPECT_EQ(f.stored(grok), limits(Status::ok, t0));
  EXPECT_EQ(f.codexProvider->fetches(), 1);

  bool empty = false;
  // An empty list finishes at once.
  f.service->refresh({}, true, [&] { empty = true; });
  EXPECT_TRUE(empty);
}

TEST(LimitsService, StartReportsStoredLimitsAndCountsTheirTimeAsTheLastAttempt) {
  Fixture f;
  const ProviderLimits codexStored = limits(Status::ok, t0 - 100, {window("five_hour")}, std::nullopt, "Plus");
  const ProviderLimits grokStored = limits(Status::unreachable, t0 - 100);
  const ProviderLimits claudeStored = limits(Status::accessDenied, t0 - 1000);
  f.store.setLimits(codexStored, codex);
  f.store.setLimits(grokStored, grok);
  f.store.setLimits(claudeStored, claude);
  // Cursor has no limits provider, so this row is never restored or reported.
  f.store.setLimits(limits(Status::ok, t0 - 100), cursor);  // no limits provider: skipped

  f.start({claude, codex, grok, cursor});
  EXPECT_THAT(f.reports->items, UnorderedElementsAre(std::pair{codex, codexStored}, std::pair{grok, grokStored},
                                                     std::pair{claude, claudeStored}));
  // Told as restored, not as this run's answers.
  EXPECT_EQ(f.model->restoredCount, 3);
  EXPECT_EQ(f.service->state(cursor), std::nullopt);

  const auto codexState = f.state(codex);
  // The stored fetchedAt becomes the last attempt, and the last success too only when the stored
  // status is ok.
  EXPECT_EQ(codexState.lastAttempt, t0 - 100);
  EXPECT_EQ(codexState.lastSuccess, t0 - 100);
  EXPECT_EQ(codexState.lastStatus, Status::ok);
  const auto grokState = f.state(grok);
  EXPECT_EQ(grokState.lastSuccess, std::nullopt);
  EXPECT_DOUBLE_EQ(grokState.currentDelay, 300);  // the back-off is not restored

  // The first evaluation waited: 300 s after the stored time for both.
  EXPECT_EQ(f.codexProvider->fetches() + f.grokProvider->fetches() + f.claudeProvider->fetches(), 0);
  // Codex and Grok were stored 100 s ago, so each waits 300 - 100 = 200 s; Claude's restored
  // denial adds no timer.
  EXPECT_THAT(f.timers(), ElementsAre(200, 200));
  f.env.advance(200);
  EXPECT_EQ(f.codexProvider->fetches(), 1);
  EXPECT_EQ(f.grokProvider->fetches(), 1);

  // A restored denial stays unfetched until forced.
  f.env.advance(5000);
  f.service->refresh({claude}, false);
  f.service->refreshIfStale({claude});
  EXPECT_EQ(f.claudeProvider->fetches(), 0);
  f.service->reevaluate({claude});
  f.env.drain();
  EXPECT_EQ(f.claudeProvider->fetches(), 1);
}

TEST(LimitsService, RefreshIfStaleSkipsRecentlyAttemptedProviders) {
  struct Case {
    std::string name;
    std::optional<ProviderLimits> stored;
    bool refreshed;
  };
  // The threshold is 300 s whatever the last status was: 299 s after a failure is still too
  // recent, 400 s is stale.
  const std::vector<Case> cases = {
      {"attempted 100 s ago", limits(Status::ok, t0 - 100), false},
      {"attempted 299 s ago after a failure", limits(Status::unreachable, t0 - 299), false},
      {"attempted and succeeded 400 s ago", limits(Status::ok, t0 - 400), true},
      {"attempted 400 s ago without a success", limits(Status::signInNeeded, t0 - 400), true},
      {"never attempted", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.stored) f.store.setLimits(*c.stored, codex);
    // With no present providers, start restores the ledger but fetches nothing, so any fetch
    // counted comes from refreshIfStale.
    f.start({});
    bool done = false;
    f.service->refreshIfStale({codex}, [&] { done = true; });
    f.env.drain();
    EXPECT_TRUE(done);
    EXPECT_EQ(f.codexProvider->fetches(), c.refreshed ? 1 : 0);
  }
}

TEST(LimitsService, ScheduledDelaysStayBetweenOneSecondAndTheLongestBackOff) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Anything below 1 s, including NaN and negative infinity, becomes 1; anything above 1800 s, the
  // longest back-off, becomes 1800.
  const std::vector<std::pair<double, double>> cases = {
      {0.2, 1},   {0, 1},     {-5, 1},      {-inf, 1},      {std::nan(""), 1}, {1, 1},
      {1.5, 1.5}, {300, 300}, {1800, 1800}, {1800.5, 1800}, {1e300, 1800},     {inf, 1800},
  };
  for (const auto& [given, slept] : cases) {
    EXPECT_EQ(LimitsService::clampedDelay(given), slept) << "given " << given;
  }
}

TEST(LimitsService, AFireTimeUnderOneSecondAwaySleepsOneSecond) {
  Fixture f;
  // Stored 299.8 s ago, so due in 0.2 s, which is raised to a 1 s timer.
  f.store.setLimits(limits(Status::ok, t0 - 299.8), codex);
  f.start({codex});
  EXPECT_EQ(f.codexProvider->fetches(), 0);
  EXPECT_THAT(f.timers(), ElementsAre(1));
  // Half a second in, the timer has not fired; the fetch comes only at the full second.
  f.env.advance(0.5);
  EXPECT_EQ(f.codexProvider->fetches(), 0);
  f.env.advance(0.5);
  EXPECT_EQ(f.codexProvider->fetches(), 1);
}

TEST(LimitsService, AStoredTimeAheadOfTheClockCountsAsNow) {
  Fixture f;
  // Stored ten days after t0; restoring it must not push the next fetch that far out.
  const ProviderLimits ahead = limits(Status::ok, t0 + 10 * 86400, {window("five_hour")});
  f.store.setLimits(ahead, codex);
  f.start({codex});
  ASSERT_EQ(f.reports->of(codex), std::vector<ProviderLimits>{ahead});
  // The future time is pulled back to the clock, so both attempt and success read t0 and the timer
  // is the ordinary 300 s.
  EXPECT_EQ(f.state(codex).lastAttempt, t0);
  EXPECT_EQ(f.state(codex).lastSuccess, t0);
  EXPECT_EQ(f.codexProvider->fetches(), 0);
  EXPECT_THAT(f.timers(), ElementsAre(300));

  f.env.advance(300);
  EXPECT_EQ(f.codexProvider->fetches(), 1);
}

TEST(LimitsService, AClockSetBackDoesNotFreezeAProvider) {
  Fixture f;
  // Not started with codex present, so only direct evaluations fetch.
  f.start({});  // nothing is scheduled: only the due test decides
  f.service->refresh({codex}, false);
  f.env.drain();
  ASSERT_EQ(f.codexProvider->fetches(), 1);

  f.env.setNow(t0 - 3600);
  f.service->evaluate(codex, false);
  EXPECT_EQ(f.codexProvider->fetches(), 1);
  // Evaluating after the clock went back pulls the last attempt to the new now, so codex is due
  // 300 s from there rather than an hour and 300 s later.
  EXPECT_EQ(f.state(codex).lastAttempt, t0 - 3600);

  f.env.advance(300);
  f.service->evaluate(codex, false);
  f.env.drain();
  EXPECT_EQ(f.codexProvider->fetches(), 2);
}

TEST(LimitsService, OnceTheModelIsGoneReportsGoNowhereAndNothingIsScheduled) {
  Fixture f;
  std::weak_ptr<FakeModel> weak;
  {
    auto model = std::make_shared<FakeModel>(f.reports, std::vector<ProviderID>{codex});
    weak = model;
    // Only the weak pointer survives the block; the service's first refresh is what keeps the
    // model alive.
    f.service->start(model);
  }
  // The first refresh holds the model until it has ended.
  ASSERT_FALSE(weak.expired());
  f.env.drain();
  // Once the first refresh is applied, the model is released.
  EXPECT_TRUE(weak.expired());
  ASSERT_EQ(f.reports->items.size(), 1u);
  EXPECT_THAT(f.timers(), ElementsAre(300));

  // The pending timer still fires and fetches, but nothing is told or scheduled.
  f.codexProvider->enqueue(Status::unreachable);
  // The timer from before still fires; the result is stored, but with no model nothing is reported
  // and no next timer is set.
  f.env.advance(300);
  EXPECT_EQ(f.codexProvider->fetches(), 2);
  EXPECT_EQ(f.stored(codex), limits(Status::unreachable, t0 + 300));
  EXPECT_EQ(f.reports->items.size(), 1u);
  EXPECT_THAT(f.timers(), IsEmpty());
}

TEST(LimitsService, OnlyRegisteredEnabledProvidersAreFetchedAndOnlyPresentOnesScheduled) {
  Fixture f;
  f.start({codex, cursor});
  ASSERT_EQ(f.codexProvider->fetches(), 1);
  ASSERT_THAT(f.timers(), ElementsAre(300));

  // No limits provider: nothing at all happens.
  bool done = false;
  // A forced evaluation of an id without a provider just completes: no state, nothing stored.
  f.service->evaluate(cursor, true, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(f.service->state(cursor), std::nullopt);
  EXPECT_EQ(f.stored(cursor), std::nullopt);

  // Disabled: its schedule is cancelled at the next evaluation, its limits stay.
  f.preferences.setDisabledProviders({codex});
  f.env.advance(1000);
  // Disabled: a forced refresh fetches nothing and cancels the pending timer, and the ledger keeps
  // the last ok value.
  f.service->refresh({codex}, true);
  EXPECT_EQ(f.codexProvider->fetches(), 1);
  EXPECT_THAT(f.timers(), IsEmpty());
  EXPECT_EQ(f.stored(codex), limits(Status::ok, t0));

  // Enabled but not present: fetched when named, never scheduled.
  f.service->refresh({grok}, false);
  f.env.drain();
  EXPECT_EQ(f.grokProvider->fetches(), 1);
  EXPECT_EQ(f.stored(grok), limits(Status::ok, t0 + 1000));
  EXPECT_FALSE(f.state(grok).scheduled);
  EXPECT_THAT(f.timers(), IsEmpty());
}

TEST(LimitsService, TheFirstProviderOfAnIdWins) {
  Fixture f;
  auto second = std::make_shared<ScriptedLimitsProvider>(codex);
  // Two providers for codex; only the first in the list is ever asked.
  auto service = std::make_shared<LimitsService>(std::vector<std::shared_ptr<LimitsProvider>>{f.codexProvider, second},
                                                 f.store, f.preferences, f.env);
  // This service is never started, and a named refresh still fetches.
  service->refresh({codex}, false);
  f.env.drain();
  EXPECT_EQ(f.codexProvider->fetches(), 1);
  EXPECT_EQ(second->fetches(), 0);
}

TEST(LimitsService, LedgerFailuresNeitherStopNorLoseAnOutcome) {
  {
    SCOPED_TRACE("unreadable stored limits count as nothing stored");
    Fixture f;
    f.store.setLimits(limits(Status::ok, t0 - 100, {window("five_hour")}), codex);
    // Replaces the stored JSON with a cut-off document so reading it back fails.
    execSQL(f.dir / "usage.sqlite", "UPDATE limits SET json = '{\"windows\": 7' WHERE provider = 'codex'");
    f.codexProvider->enqueue(Status::unreachable);
    f.start({codex});
    // Unreadable counts as nothing stored, so there is no restore report and the first fetch runs
    // at start.
    EXPECT_EQ(f.codexProvider->fetches(), 1);  // nothing restored, so due at once
    EXPECT_EQ(f.stored(codex), limits(Status::unreachable, t0));
    EXPECT_EQ(f.reports->of(codex), std::vector<ProviderLimits>{limits(Status::unreachable, t0)});
  }
  {
    SCOPED_TRACE("a failing write is ignored");
    Fixture f;
    // A trigger aborts every insert into limits; the next line confirms the store now throws on
    // write.
    execSQL(f.dir / "usage.sqlite",
            "CREATE TRIGGER refuse BEFORE INSERT ON limits BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_ANY_THROW(f.store.setLimits(limits(Status::ok, t0), codex));
    const ProviderLimits answer = limits(Status::ok, t0, {window("five_hour")});
    f.codexProvider->enqueue(answer);
    f.start({codex});
    // The write failed and was ignored: the answer is still reported, recorded as ok and scheduled
    // 300 s on.
    EXPECT_EQ(f.stored(codex), std::nullopt);
    EXPECT_EQ(f.reports->of(codex), std::vector<ProviderLimits>{answer});
    EXPECT_EQ(f.state(codex).lastStatus, Status::ok);
    EXPECT_THAT(f.timers(), ElementsAre(300));
  }
}

TEST(LimitsService, FetchesRunOffTheMainThreadAndOverlapAcrossProviders) {
  Fixture f(FakeEnv::Background::threads);
  // Both fetches are held on worker threads, so they overlap across providers.
  f.claudeProvider->hold();
  f.codexProvider->hold();
  f.start({claude, codex});
  ASSERT_TRUE(f.claudeProvider->waitForWaiting(1));
  ASSERT_TRUE(f.codexProvider->waitForWaiting(1));
  EXPECT_TRUE(f.state(claude).inFlight);
  EXPECT_TRUE(f.state(codex).inFlight);

  bool done = false;
  // Codex is in flight, so the forced refresh completes at once without a second fetch.
  f.service->refresh({codex}, true, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(f.codexProvider->fetches(), 1);

  f.claudeProvider->release();
  f.codexProvider->release();
  ASSERT_TRUE(f.env.drainUntil([&] { return !f.state(claude).inFlight && !f.state(codex).inFlight; }));

  const auto mainThread = std::this_thread::get_id();
  EXPECT_NE(f.claudeProvider->fetchThreads().at(0), mainThread);
  EXPECT_NE(f.codexProvider->fetchThreads().at(0), mainThread);
  // Both fetches ran off the main thread, yet both reports arrived on it, one per provider.
  EXPECT_THAT(f.reports->threads, ElementsAre(mainThread, mainThread));
  EXPECT_EQ(f.stored(codex), limits(Status::ok, t0));
  EXPECT_THAT(f.timers(), ElementsAre(300, 300));
}

}  // namespace
}  // namespace tokvane
