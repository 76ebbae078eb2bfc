#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Net/CurlHTTPClient.hpp"
#include "TokvaneCore/Providers/CodexLimitsProvider.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "tests/engine/support/AppModelHarness.hpp"
#include "tests/support/EngineWorld.hpp"
#include "tests/support/FakeCredentialSource.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::appendFile;
using ::testing::ElementsAre;
using testing::eventAt;
using ::testing::IsEmpty;
using testing::ledgerSQL;
using testing::ModelHarness;
using testing::modelT0;
using testing::writeFile;
using Property = AppModel::Property;
using Providers = std::vector<ProviderID>;

constexpr ProviderID claude = ProviderID::claude;
constexpr ProviderID codex = ProviderID::codex;
constexpr ProviderID grok = ProviderID::grok;
constexpr ProviderID cursor = ProviderID::cursor;
constexpr double day = 86400;

ProviderLimits someLimits(double used, ProviderStatus status = ProviderStatus::ok) {
  ProviderLimits limits;
  limits.windows = {LimitWindow("session", "Session", used, 18000, modelT0 + 3600, LimitSource::live())};
  limits.status = status;
  limits.fetchedAt = modelT0;
  return limits;
}

// A change reported by the watcher's stream, as its thread would deliver it.
void reportChange(ModelHarness& h, const fs::path& file) {
  auto stream = h.fake.lastStream();
  ASSERT_TRUE(stream);
  stream->onBatch({FileEvent{file.string(), FileEventFlags::itemModified | FileEventFlags::itemIsFile}});
}

// A folder or file that came or went, as the watcher's stream reports it.
void reportArrival(ModelHarness& h, const fs::path& path) {
  auto stream = h.fake.lastStream();
  ASSERT_TRUE(stream);
  stream->onBatch({FileEvent{path.string(), FileEventFlags::itemCreated | FileEventFlags::itemRemoved}});
}

// What the watcher watches, in its order: the log roots (Claude's, Codex's
// two, Grok's), then the folders of the logins (Codex's home, Cursor's
// global storage).
std::vector<fs::path> allRoots(ModelHarness& h) {
  return {h.locations.claudeProjects(), h.locations.codexSessions()[0], h.locations.codexSessions()[1],
          h.locations.grokSessions(),   h.locations.codexHome(),        h.locations.cursorStateDB().parent_path()};
}

std::vector<std::string> days(ModelHarness& h) { return ledgerSQL(h.ledger(), "SELECT day FROM daily ORDER BY day"); }

// ---------------------------------------------------------------------------
// Start

TEST(AppModelStart, ShowsTheLedgerWatchesAndIndexesTheLogs) {
  ModelHarness h;
  writeFile(h.claudeLog(), testing::claudeUsageLine("m1") + testing::claudeUsageLine("m2"));
  writeFile(h.codexLog(), testing::codexSession("c1", testing::codexUsageLine("r1", testing::modelCodexUsage)));
  h.build();
  int openRequests = 0;
  h.model->onOpenRequest = [&] { ++openRequests; };

  h.model->start();
  h.settle();

  EXPECT_EQ(h.model->present(), (Providers{claude, codex}));
  EXPECT_EQ(h.model->summary().tokens.processed(), 2 * 1100 + 2200);
  EXPECT_EQ(h.model->lastUpdated(), modelT0);
  EXPECT_EQ(h.model->indexing(), std::nullopt);
  EXPECT_GE(h.count(Property::indexing), 2);  // a provider's progress, then none
  EXPECT_THAT(h.model->rereading(), IsEmpty());
  EXPECT_FALSE(h.model->isRefreshing());
  // The limits service fetched the present providers and reported them.
  EXPECT_EQ(h.claudeProvider->fetches(), 1);
  EXPECT_EQ(h.codexProvider->fetches(), 1);
  EXPECT_EQ(h.grokProvider->fetches(), 0);
  EXPECT_EQ(h.model->limits().count(claude), 1u);
  EXPECT_EQ(h.model->limits().count(codex), 1u);
  // The first full run pruned.
  EXPECT_EQ(h.defaults.dateValue(AppModel::lastPruneAtKey), modelT0);
  EXPECT_EQ(h.notifications.observers(AppModel::refreshNotificationName), 1);
  EXPECT_EQ(openRequests, 0);

  const auto snapshot = SnapshotStore(h.container).read();
  ASSERT_TRUE(snapshot.has_value());
  ASSERT_EQ(snapshot->providers.size(), 2u);
  EXPECT_EQ(snapshot->providers[0].id, claude);
  EXPECT_EQ(snapshot->providers[1].id, codex);
  EXPECT_EQ(snapshot->providers[1].tokens30d, 2200);

  ASSERT_NE(h.model->watcher(), nullptr);
  EXPECT_EQ(h.model->watcher()->paths(), allRoots(h));
  EXPECT_EQ(h.fake.streamsMade(), 1);
  EXPECT_EQ(h.fake.lastStream()->latency, 2.0);
  EXPECT_TRUE(h.model->firstIndexEnded());
}

// Every log root is handed to the watcher, whether it exists yet or not: the
// stream waits for a missing one (a tool installed after Tokvane) and reads
// it once it appears. The watch is in place before the first run reads.
TEST(AppModelStart, WatcherIsMadeOnceOverEveryRootBeforeTheFirstRunReads) {
  {
    SCOPED_TRACE("no root exists");
    ModelHarness h;
    h.build();
    h.model->start();
    h.settle();
    ASSERT_NE(h.model->watcher(), nullptr);
    EXPECT_EQ(h.model->watcher()->paths(), allRoots(h));
    EXPECT_EQ(h.fake.streamsMade(), 1);
    h.model->reread(grok);
    h.settle();
    EXPECT_EQ(h.fake.streamsMade(), 1);
  }
  {
    SCOPED_TRACE("roots made while the first run reads");
    ModelHarness h;
    ASSERT_TRUE(h.startHeldInFirstRun());
    ASSERT_NE(h.model->watcher(), nullptr);
    EXPECT_EQ(h.model->watcher()->paths(), allRoots(h));
    EXPECT_EQ(h.fake.streamsMade(), 1);
    EXPECT_FALSE(h.model->firstIndexEnded());
    fs::create_directories(h.locations.codexSessions()[1]);
    h.gate.open();
    h.settle();
    EXPECT_TRUE(h.model->firstIndexEnded());
    EXPECT_EQ(h.model->watcher()->paths(), allRoots(h));
    h.model->reread(claude);
    h.settle();
    EXPECT_EQ(h.fake.streamsMade(), 1);
  }
}

TEST(AppModelStart, RefreshNotificationStartsAnUnforcedRefreshBeforeTheFirstRunEnds) {
  ModelHarness h;
  h.claudeProvider->enqueue(ProviderStatus::unreachable);
  ASSERT_TRUE(h.startHeldInFirstRun());
  ASSERT_EQ(h.claudeProvider->fetches(), 1);
  // Past the forced retry of a failed provider, well before its back-off.
  h.fake.advance(40);
  h.changes.clear();

  h.notifications.post(AppModel::refreshNotificationName);
  h.fake.drain();

  EXPECT_EQ(h.count(Property::isRefreshing), 2);  // on, then off
  EXPECT_FALSE(h.model->isRefreshing());
  EXPECT_EQ(h.claudeProvider->fetches(), 1) << "an unforced refresh waits out the back-off";
  EXPECT_FALSE(h.model->firstIndexEnded()) << "the first full run is still reading";

  // What a forced refresh would have done instead.
  h.model->refresh(true);
  h.fake.drain();
  EXPECT_EQ(h.claudeProvider->fetches(), 2);

  h.gate.open();
  h.settle();
  EXPECT_TRUE(h.model->firstIndexEnded());
}

// A line written to a log after the first run read it, while that run still
// reads, is counted: the watch was in place before the run began, so the
// change it reports is read by a change run after the first one, with no
// further change to the log.
TEST(AppModelStart, ALineWrittenWhileTheFirstRunReadsIsCountedAfterIt) {
  ModelHarness h;
  ASSERT_TRUE(h.startHeldInFirstRun());  // its log read, its first chunk not yet ingested
  appendFile(h.claudeLog(), testing::claudeUsageLine("m2"));
  ASSERT_TRUE(h.fake.lastStream()) << "nothing watches the logs while the first run reads";
  reportChange(h, h.claudeLog());
  h.gate.open();
  h.settle();
  EXPECT_EQ(ledgerSQL(h.ledger(), "SELECT count(*) FROM seen"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(h.model->summary().tokens.processed(), 2 * 1100);
}

// ---------------------------------------------------------------------------
// Index outcomes

TEST(AppModelOutcomes, ChangeRunsApplyOnlyWhatIsNewWhileFullRunsAlwaysApply) {
  ModelHarness h;
  writeFile(h.claudeLog(), testing::claudeUsageLine("m1"));
  writeFile(h.codexLog(), testing::codexSession("c1", testing::codexUsageLine("r1", testing::modelCodexUsage)));
  h.build();
  h.model->start();
  h.settle();
  const Date longAgo = modelT0 - 10 * day;

  {
    SCOPED_TRACE("a change run that found nothing new");
    h.defaults.set(AppModel::lastPruneAtKey, longAgo);
    const int reloads = h.widgets.reloads;
    reportChange(h, h.claudeLog());
    h.settle();
    EXPECT_EQ(h.widgets.reloads, reloads);
    EXPECT_EQ(h.defaults.dateValue(AppModel::lastPruneAtKey), longAgo);
  }
  {
    SCOPED_TRACE("a change run with a new event");
    const int reloads = h.widgets.reloads;
    appendFile(h.claudeLog(), testing::claudeUsageLine("m2"));
    reportChange(h, h.claudeLog());
    h.settle();
    EXPECT_EQ(h.widgets.reloads, reloads + 1);
    EXPECT_EQ(h.defaults.dateValue(AppModel::lastPruneAtKey), modelT0);
    EXPECT_EQ(h.model->summary().tokens.processed(), 2 * 1100 + 2200);
  }
  {
    SCOPED_TRACE("a change run that only stored newer Codex limits");
    h.defaults.set(AppModel::lastPruneAtKey, longAgo);
    const int reloads = h.widgets.reloads;
    appendFile(h.codexLog(), testing::codexLimitsLine(40, "2026-01-01T00:00:30Z"));
    reportChange(h, h.codexLog());
    h.settle();
    EXPECT_EQ(h.widgets.reloads, reloads + 1);
    EXPECT_EQ(h.defaults.dateValue(AppModel::lastPruneAtKey), modelT0);
    const auto stored = h.store->limits(codex);
    ASSERT_TRUE(stored.has_value());
    ASSERT_FALSE(stored->windows.empty());
    EXPECT_EQ(h.model->limits().at(codex), *stored);
  }
  {
    SCOPED_TRACE("a re-read that found nothing new");
    h.defaults.set(AppModel::lastPruneAtKey, longAgo);
    const int reloads = h.widgets.reloads;
    bool done = false;
    h.model->reread(grok, [&] { done = true; });
    h.settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(h.widgets.reloads, reloads + 1);
    EXPECT_EQ(h.defaults.dateValue(AppModel::lastPruneAtKey), modelT0);
  }
}

TEST(AppModelOutcomes, CodexLimitsAreReloadedOnlyWhenTheRunStoredSome) {
  ModelHarness h;
  h.build();
  const ProviderLimits fromLogs = someLimits(0.4);
  h.store->setLimits(fromLogs, codex);

  h.model->applyOutcome({0, false});
  EXPECT_EQ(h.model->limits().count(codex), 0u);

  h.model->applyOutcome({0, true});
  EXPECT_EQ(h.model->limits().at(codex), fromLogs);
  EXPECT_EQ(h.count(Property::limits), 1);

  // A stored value that cannot be read counts as nothing stored.
  ledgerSQL(h.ledger(), "UPDATE limits SET json = 'not json' WHERE provider = 'codex'");
  h.model->applyOutcome({0, true});
  EXPECT_EQ(h.model->limits().at(codex), fromLogs);
  EXPECT_EQ(h.count(Property::limits), 1);
  h.settle();
  EXPECT_THAT(h.fake.logLines(), IsEmpty());
}

// Codex's logs hold its limits and its login is missing or expired, so its
// endpoint is never reached. Whichever ends first, the first run storing the
// limits of the logs or the start's fetch, what is shown and stored is what
// Codex's provider answers with those limits stored: fresh ones (at most
// 600 s old) as they are, older ones stale, with the failure's status (a
// missing login, which says nothing of the limits, leaves them ok).
TEST(AppModelCodexLimits, TheNewestLimitsWinWhicheverOfTheFirstRunAndTheFetchEndsFirst) {
  enum Order { fetchEndsFirst, fetchAsksFirstEndsLast, runStoresFirst };
  enum Login { none, expired };
  struct Case {
    const char* name;
    Order order;
    Login login;
    const char* loggedAt;
    bool stale;
    ProviderStatus status;
  };
  constexpr const char* fresh = "2025-12-31T23:59:00Z";  // a minute before the fetch
  constexpr const char* old = "2025-12-31T23:00:00Z";    // an hour before
  const Case cases[] = {
      {"fetch first, no login, fresh", fetchEndsFirst, none, fresh, false, ProviderStatus::ok},
      {"fetch first, expired login, fresh", fetchEndsFirst, expired, fresh, false, ProviderStatus::ok},
      {"fetch first, no login, old", fetchEndsFirst, none, old, true, ProviderStatus::ok},
      {"fetch first, expired login, old", fetchEndsFirst, expired, old, true, ProviderStatus::signInNeeded},
      {"fetch across the run, no login, fresh", fetchAsksFirstEndsLast, none, fresh, false, ProviderStatus::ok},
      {"fetch across the run, expired login, fresh", fetchAsksFirstEndsLast, expired, fresh, false, ProviderStatus::ok},
      {"fetch across the run, no login, old", fetchAsksFirstEndsLast, none, old, true, ProviderStatus::ok},
      {"fetch across the run, expired login, old", fetchAsksFirstEndsLast, expired, old, true,
       ProviderStatus::signInNeeded},
      {"run first, no login, fresh", runStoresFirst, none, fresh, false, ProviderStatus::ok},
      {"run first, expired login, fresh", runStoresFirst, expired, fresh, false, ProviderStatus::ok},
      {"run first, no login, old", runStoresFirst, none, old, true, ProviderStatus::ok},
      {"run first, expired login, old", runStoresFirst, expired, old, true, ProviderStatus::signInNeeded},
  };
  // A login whose token expired before the fetch: refused without a request.
  const std::string expiredLogin = R"({"tokens":{"access_token":"e30.eyJleHAiOiAxNzY3MjI1MDAwfQ.c2ln"}})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelHarness h;
    auto credentials = std::make_shared<testing::FakeCredentialSource>();
    if (c.login == expired) credentials->setFile(h.locations.codexHome() / "auth.json", expiredLogin);
    h.codexLimits =
        std::make_shared<CodexLimitsProvider>(*h.store, credentials, std::make_shared<CurlHTTPClient>(),
                                              h.locations.codexHome(), std::string(testing::unreachableProviders));
    writeFile(h.codexLog(), testing::codexSession("c1", testing::codexUsageLine("r1", testing::modelCodexUsage) +
                                                            testing::codexLimitsLine(40, c.loggedAt)));
    h.gateIngest = true;
    h.gate.close();
    if (c.order != fetchEndsFirst) h.env.holdBackground(true);
    h.build();
    h.model->start();
    ASSERT_TRUE(h.gate.waitForWaiting());
    h.fake.drain();  // the fetch of the start: done, or held before it asks
    if (c.order == fetchAsksFirstEndsLast) {
      h.env.runHeld();  // asks and fails; its answer waits on the main queue
      ASSERT_EQ(h.model->limits().count(codex), 0u);
    }
    h.gate.open();
    h.indexer->index({}).wait();  // the first run stored the limits of the logs
    h.env.holdBackground(false);
    h.env.runHeld();
    h.settle();

    const auto stored = h.store->limits(codex);
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->windows.size(), 1u);
    EXPECT_DOUBLE_EQ(stored->windows[0].usedFraction, 0.4);
    EXPECT_EQ(stored->windows[0].source.isStale(), c.stale);
    EXPECT_EQ(stored->status, c.status);
    EXPECT_EQ(stored->fetchedAt, ISO8601::parse(c.loggedAt));
    ASSERT_EQ(h.model->limits().count(codex), 1u);
    EXPECT_EQ(h.model->limits().at(codex), *stored);
  }
}

// ---------------------------------------------------------------------------
// Re-reading a provider

TEST(AppModelReread, SecondRequestForTheSameProviderReturnsAtOnce) {
  ModelHarness h;
  writeFile(h.claudeLog(), testing::claudeUsageLine("m1"));
  h.build();
  h.model->start();
  h.settle();
  h.changes.clear();

  h.env.holdBackground(true);
  bool first = false;
  bool second = false;
  h.model->reread(claude, [&] { first = true; });
  EXPECT_EQ(h.model->rereading(), (std::set<ProviderID>{claude}));
  ASSERT_EQ(h.env.heldCount(), 1u);  // the cursor reset

  h.model->reread(claude, [&] { second = true; });
  EXPECT_TRUE(second);
  EXPECT_FALSE(first);
  EXPECT_EQ(h.env.heldCount(), 1u) << "no second reset";
  // Another provider's re-read may overlap.
  h.model->reread(codex);
  EXPECT_EQ(h.model->rereading(), (std::set<ProviderID>{claude, codex}));
  EXPECT_EQ(h.env.heldCount(), 2u);

  h.env.holdBackground(false);
  h.env.runHeld();
  h.settle();
  EXPECT_TRUE(first);
  EXPECT_THAT(h.model->rereading(), IsEmpty());
  EXPECT_EQ(h.count(Property::rereading), 4);
  // The file was read again from its start; its event was counted once.
  EXPECT_EQ(h.model->summary().tokens.processed(), 1100);
  EXPECT_THAT(h.fake.logLines(), IsEmpty());
}

TEST(AppModelReread, FailingCursorResetLogsAndStartsNoRun) {
  ModelHarness h;
  writeFile(h.claudeLog(), testing::claudeUsageLine("m1"));
  h.build();
  ASSERT_EQ(h.indexer->indexAll().get().newEvents, 1);  // leaves a cursor to delete
  ASSERT_THAT(ledgerSQL(h.ledger(),
                        "CREATE TRIGGER refuse BEFORE DELETE ON cursors "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              IsEmpty());

  bool done = false;
  h.model->reread(claude, [&] { done = true; });
  h.settle();

  EXPECT_TRUE(done);
  EXPECT_THAT(h.fake.logLines(),
              ElementsAre("Tokvane: resetting claude cursors failed: sqlite(code: 19, message: \"refused\")"));
  EXPECT_THAT(h.model->rereading(), IsEmpty());
  EXPECT_EQ(h.count(Property::rereading), 2);
  // No run: no progress, no outcome (no prune, no publish).
  EXPECT_EQ(h.count(Property::indexing), 0);
  EXPECT_EQ(h.widgets.reloads, 0);
  EXPECT_EQ(h.defaults.dateValue(AppModel::lastPruneAtKey), std::nullopt);
  EXPECT_EQ(ledgerSQL(h.ledger(), "SELECT count(*) FROM cursors"), (std::vector<std::string>{"1"}));
}

// ---------------------------------------------------------------------------
// Pruning

TEST(AppModelPrune, RunsAtMostOnceADayAndKeepsNinetyCalendarDays) {
  struct Case {
    const char* name;
    std::optional<DefaultsValue> lastPrune;
    bool prunes;
  };
  const Case cases[] = {
      {"never pruned", std::nullopt, true},
      {"not a date", DefaultsValue(std::string("yesterday")), true},
      {"86,399 s ago", DefaultsValue(modelT0 - 86399), false},
      {"exactly 86,400 s ago", DefaultsValue(modelT0 - 86400), true},
      {"in the future: the clock was set back", DefaultsValue(modelT0 + 3600), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelHarness h;
    h.build();
    const Calendar& calendar = *h.calendar;
    const Date firstKeptDay = *calendar.startOfDay(*calendar.addingDays(modelT0, -90));
    ASSERT_EQ(
        h.store->ingest({eventAt("old", firstKeptDay - 1), eventAt("kept", firstKeptDay), eventAt("today", modelT0)},
                        calendar),
        3);
    const auto before = days(h);
    ASSERT_EQ(before.size(), 3u);
    if (c.lastPrune) h.defaults.set(AppModel::lastPruneAtKey, *c.lastPrune);

    h.model->pruneIfDue();
    h.fake.drain();

    if (c.prunes) {
      EXPECT_EQ(days(h), (std::vector<std::string>{dayKey(firstKeptDay, calendar), dayKey(modelT0, calendar)}));
      EXPECT_EQ(h.defaults.dateValue(AppModel::lastPruneAtKey), modelT0);
    } else {
      EXPECT_EQ(days(h), before);
      EXPECT_EQ(h.defaults.object(AppModel::lastPruneAtKey), c.lastPrune);
    }
    EXPECT_THAT(h.fake.logLines(), IsEmpty());
  }
}

// Deleting years of rows takes a while: the prune runs off the main thread,
// one at a time, and the day counts as pruned only once it is done.
TEST(AppModelPrune, RunsOffTheMainThreadOneAtATime) {
  ModelHarness h;
  h.build();
  ASSERT_EQ(h.store->ingest({eventAt("old", modelT0 - 200 * day), eventAt("today", modelT0)}, *h.calendar), 2);

  h.env.holdBackground(true);
  h.model->pruneIfDue();
  h.model->pruneIfDue();
  h.fake.drain();
  EXPECT_EQ(h.env.heldCount(), 1u) << "a second prune waits for the first";
  EXPECT_EQ(days(h).size(), 2u);
  EXPECT_EQ(h.defaults.dateValue(AppModel::lastPruneAtKey), std::nullopt);

  h.env.holdBackground(false);
  EXPECT_EQ(h.env.runHeld(), 1);
  EXPECT_THAT(days(h), ElementsAre(dayKey(modelT0, *h.calendar)));
  EXPECT_EQ(h.defaults.dateValue(AppModel::lastPruneAtKey), std::nullopt) << "kept on the main thread";
  h.fake.drain();
  EXPECT_EQ(h.defaults.dateValue(AppModel::lastPruneAtKey), modelT0);
}

// The cursors table would otherwise only grow: a prune also drops the
// cursors of log files that are gone, and only those.
TEST(AppModelPrune, APruneDropsTheCursorsOfLogsThatAreGone) {
  ModelHarness h;
  writeFile(h.claudeLog(), testing::claudeUsageLine("m1"));
  writeFile(h.codexLog(), testing::codexSession("c1", testing::codexUsageLine("r1")));
  h.build();
  h.model->start();
  h.settle();
  const auto cursorPaths = [&] { return ledgerSQL(h.ledger(), "SELECT path FROM cursors ORDER BY path"); };
  ASSERT_EQ(cursorPaths().size(), 2u);
  const std::string claudePath = fs::canonical(h.claudeLog()).string();
  const std::string codexPath = fs::canonical(h.codexLog()).string();
  // A file whose folder cannot be looked into is not known to be gone.
  const fs::path hidden = h.home / "locked" / "a.jsonl";
  writeFile(hidden, "{}\n");
  for (const auto& path :
       {claudePath, std::string("/no/such/folder/b.jsonl"), hidden.string(), std::string("/gone/\xEF\xBF\xBD.jsonl")}) {
    h.store->save(FileCursor{path, 1, 0, {{"provider", "claude"}}});
  }
  fs::remove(h.codexLog());
  fs::permissions(h.home / "locked", fs::perms::none);

  h.defaults.set(AppModel::lastPruneAtKey, modelT0 - 2 * day);
  h.model->pruneIfDue();
  h.fake.drain();
  fs::permissions(h.home / "locked", fs::perms::owner_all);
  EXPECT_THAT(h.fake.logLines(), IsEmpty());
  std::vector<std::string> expected{claudePath, hidden.string(), "/gone/\xEF\xBF\xBD.jsonl"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(cursorPaths(), expected);

  // Not due again: nothing more goes, even when another log is removed.
  fs::remove(h.claudeLog());
  h.model->pruneIfDue();
  h.fake.drain();
  EXPECT_EQ(cursorPaths(), expected);
}

TEST(AppModelPrune, FailingPruneLogsKeepsEverythingAndIsTriedAgain) {
  ModelHarness h;
  h.build();
  ASSERT_EQ(h.store->ingest({eventAt("old", modelT0 - 200 * day), eventAt("today", modelT0)}, *h.calendar), 2);
  const Date lastPrune = modelT0 - 2 * day;
  h.defaults.set(AppModel::lastPruneAtKey, lastPrune);
  // The model saw the clock an hour ago: it is believed.
  h.defaults.set(AppModel::clockSeenAtKey, modelT0 - 3600);
  ASSERT_THAT(ledgerSQL(h.ledger(),
                        "CREATE TRIGGER refuse BEFORE DELETE ON daily "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              IsEmpty());
  const std::string line = "Tokvane: prune failed: sqlite(code: 19, message: \"refused\")";

  h.model->pruneIfDue();
  h.fake.drain();
  EXPECT_THAT(h.fake.logLines(), ElementsAre(line));
  EXPECT_EQ(h.defaults.dateValue(AppModel::lastPruneAtKey), lastPrune);
  EXPECT_EQ(days(h).size(), 2u);

  // The next outcome tries again.
  h.model->applyOutcome({0, false});
  h.fake.drain();
  EXPECT_THAT(h.fake.logLines(), ElementsAre(line, line));

  ASSERT_THAT(ledgerSQL(h.ledger(), "DROP TRIGGER refuse"), IsEmpty());
  h.model->pruneIfDue();
  h.fake.drain();
  EXPECT_THAT(days(h), ElementsAre(dayKey(modelT0, *h.calendar)));
  EXPECT_EQ(h.defaults.dateValue(AppModel::lastPruneAtKey), modelT0);
}

// ---------------------------------------------------------------------------
// Observed state

TEST(AppModelState, ProgressPublishesAtEachChangeOfProviderAndAtTheEnd) {
  ModelHarness h;
  h.build();
  struct Step {
    std::optional<IndexingProgress> progress;
    int reloadsAfter;
  };
  const Step steps[] = {
      {std::nullopt, 0},
      {IndexingProgress{claude, 0, 100}, 0},
      {IndexingProgress{claude, 60, 100}, 0},
      {IndexingProgress{codex, 0, 10}, 1},
      {std::nullopt, 2},
  };
  for (const auto& step : steps) {
    h.model->handleProgress(step.progress);
    EXPECT_EQ(h.model->indexing(), step.progress);
    h.settle();
    EXPECT_EQ(h.widgets.reloads, step.reloadsAfter);
  }
  EXPECT_EQ(h.count(Property::indexing), 4);
}

TEST(AppModelState, PresentListsEnabledProvidersFoundOnDiskInTheUsersOrder) {
  ModelHarness h;
  fs::create_directories(h.locations.claudeProjects());
  fs::create_directories(h.locations.codexSessions()[0]);
  fs::create_directories(h.locations.grokSessions());
  h.build();

  h.model->updatePresent();
  EXPECT_EQ(h.model->present(), (Providers{claude, codex, grok}));
  h.model->updatePresent();
  EXPECT_EQ(h.count(Property::present), 1) << "the same list in the same order is not news";

  h.preferences.setProviderOrder({grok, cursor, claude, codex});
  h.model->updatePresent();
  EXPECT_EQ(h.model->present(), (Providers{grok, claude, codex}));
  EXPECT_EQ(h.count(Property::present), 2);

  h.preferences.setDisabledProviders({claude});
  h.model->updatePresent();
  EXPECT_EQ(h.model->present(), (Providers{grok, codex}));
  // A refresh recomputes the list too, and still leaves the disabled one out.
  h.model->refresh(false);
  h.settle();
  EXPECT_EQ(h.model->present(), (Providers{grok, codex}));
  EXPECT_EQ(h.claudeProvider->fetches(), 0);
}

// A tool installed, or logged in, while the program runs is present (its
// card, the status label) as soon as the watcher reports it, and its limits
// are asked for; one removed leaves.
TEST(AppModelState, PresentFollowsRootsAndLoginsThatComeAndGo) {
  ModelHarness h;
  h.build();
  h.model->start();
  h.settle();
  ASSERT_THAT(h.model->present(), IsEmpty());
  ASSERT_NE(h.model->watcher(), nullptr);
  h.changes.clear();

  struct Fetches {
    int claude, codex, grok;
    bool operator==(const Fetches&) const = default;
  };
  enum Change { makeFolder, writeLogin, remove };
  struct Step {
    const char* what;
    Change change;
    fs::path path;
    Providers present;
    Fetches fetches;  // so far
  };
  const ProviderLocations& at = h.locations;
  const Step steps[] = {
      {"Claude's projects appear", makeFolder, at.claudeProjects(), {claude}, {1, 0, 0}},
      {"Codex's login appears", writeLogin, at.codexAuthFile(), {claude, codex}, {1, 1, 0}},
      {"Grok's sessions appear", makeFolder, at.grokSessions(), {claude, codex, grok}, {1, 1, 1}},
      {"Codex's sessions appear beside its login", makeFolder, at.codexSessions()[0], {claude, codex, grok}, {1, 1, 1}},
      {"Claude's projects go", remove, at.claudeProjects(), {codex, grok}, {1, 1, 1}},
      {"Codex's login goes, its sessions stay", remove, at.codexAuthFile(), {codex, grok}, {1, 1, 1}},
      {"Codex's sessions go too", remove, at.codexSessions()[0], {grok}, {1, 1, 1}},
      // Its limits of a moment ago are still fresh: not fetched again.
      {"Claude's projects come back", makeFolder, at.claudeProjects(), {claude, grok}, {1, 1, 1}},
  };
  Providers before;
  int presentChanges = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    switch (step.change) {
      case makeFolder: fs::create_directories(step.path); break;
      case writeLogin: writeFile(step.path, "{}"); break;
      case remove: fs::remove_all(step.path); break;
    }
    reportArrival(h, step.path);
    h.settle();
    EXPECT_EQ(h.model->present(), step.present);
    if (step.present != before) ++presentChanges;
    before = step.present;
    EXPECT_EQ(h.count(Property::present), presentChanges);
    const Fetches fetches{h.claudeProvider->fetches(), h.codexProvider->fetches(), h.grokProvider->fetches()};
    EXPECT_TRUE(fetches == step.fetches) << fetches.claude << " " << fetches.codex << " " << fetches.grok;
  }
  // A provider that came is in the limits, and so in the next snapshot.
  EXPECT_EQ(h.model->limits().count(grok), 1u);
}

TEST(AppModelState, AToolThatAppearsStaysOutWhileDisabled) {
  ModelHarness h;
  h.preferences.setDisabledProviders({claude});
  h.build();
  h.model->start();
  h.settle();
  fs::create_directories(h.locations.claudeProjects());
  reportArrival(h, h.locations.claudeProjects());
  h.settle();
  EXPECT_THAT(h.model->present(), IsEmpty());
  EXPECT_EQ(h.count(Property::present), 0);
  EXPECT_EQ(h.claudeProvider->fetches(), 0);
}

// The watcher reports a tool that appears while the first run reads: it is
// present, and its limits asked for, without waiting for the run.
TEST(AppModelState, AToolThatAppearsDuringTheFirstRunIsPresentAtOnce) {
  ModelHarness h;
  ASSERT_TRUE(h.startHeldInFirstRun());
  EXPECT_EQ(h.model->present(), (Providers{claude}));
  writeFile(h.locations.codexAuthFile(), "{}");
  reportArrival(h, h.locations.codexAuthFile());
  h.fake.drain();
  EXPECT_EQ(h.model->present(), (Providers{claude, codex}));
  EXPECT_EQ(h.codexProvider->fetches(), 1);
  EXPECT_FALSE(h.model->firstIndexEnded());
  h.gate.open();
  h.settle();
  EXPECT_EQ(h.model->present(), (Providers{claude, codex}));
  EXPECT_EQ(h.codexProvider->fetches(), 1);
}

TEST(AppModelState, EqualLimitsChangeNothingAndPublishNothing) {
  ModelHarness h;
  h.build();
  const ProviderLimits first = someLimits(0.4);

  h.model->limitsDidUpdate(codex, first);
  h.settle();
  EXPECT_EQ(h.model->limits().at(codex), first);
  EXPECT_EQ(h.count(Property::limits), 1);
  EXPECT_EQ(h.widgets.reloads, 1);

  h.model->limitsDidUpdate(codex, someLimits(0.4));
  h.settle();
  EXPECT_EQ(h.count(Property::limits), 1);
  EXPECT_EQ(h.widgets.reloads, 1);

  h.model->limitsDidUpdate(codex, someLimits(0.4, ProviderStatus::unreachable));
  h.settle();
  EXPECT_EQ(h.model->limits().at(codex).status, ProviderStatus::unreachable);
  EXPECT_EQ(h.count(Property::limits), 2);
  EXPECT_EQ(h.widgets.reloads, 2);
}

TEST(AppModelState, OverlappingRefreshesKeepRefreshingUntilTheLastEnds) {
  ModelHarness h;
  fs::create_directories(h.locations.claudeProjects());
  h.build();
  h.env.holdBackground(true);

  bool firstDone = false;
  bool secondDone = false;
  h.model->refresh(true, [&] { firstDone = true; });
  EXPECT_TRUE(h.model->isRefreshing());
  ASSERT_EQ(h.env.heldCount(), 1u);  // Claude's fetch

  // The second finds the fetch in flight and ends first.
  h.model->refresh(false, [&] { secondDone = true; });
  h.fake.drain();
  EXPECT_TRUE(secondDone);
  EXPECT_FALSE(firstDone);
  EXPECT_TRUE(h.model->isRefreshing());

  h.env.holdBackground(false);
  h.env.runHeld();
  h.settle();
  EXPECT_TRUE(firstDone);
  EXPECT_FALSE(h.model->isRefreshing());
  EXPECT_EQ(h.count(Property::isRefreshing), 2);
  EXPECT_EQ(h.claudeProvider->fetches(), 1);
}

}  // namespace
}  // namespace tokvane
