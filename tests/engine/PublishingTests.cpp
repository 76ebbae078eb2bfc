/*
 * Drives AppModel's publishing pass and SnapshotWriter through a ModelHarness with a fake clock
 * and timers. h.build makes the model, and drain or settle runs the work it queued; holdBackground
 * keeps background jobs in flight until runHeld. The tests show several rules: publish requests
 * made during a pass fold into one more pass. A failed summary read publishes nothing. A failed
 * snapshot write still publishes the summary, and a full disk is retried with doubling waits up to
 * five minutes. Snapshots list the enabled providers in the user's order. A retry waiting when the
 * writer goes never runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "TokvaneCore/Foundation/AtomicFile.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Model/SnapshotWriter.hpp"
#include "tests/engine/support/FakeEnv.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/engine/support/AppModelHarness.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ledgerSQL;
using testing::ModelHarness;
using testing::modelT0;
using testing::readFile;
using ::testing::SizeIs;
using ::testing::StartsWith;
using testing::writeFile;
using Property = AppModel::Property;

constexpr ProviderID claude = ProviderID::claude;
constexpr ProviderID codex = ProviderID::codex;
constexpr ProviderID grok = ProviderID::grok;
constexpr ProviderID cursor = ProviderID::cursor;
// One day in seconds, the unit the fake clock counts in.
constexpr double day = 86400;

// An hour before the fake clock's start: $3.00 of Claude and $1.00 of Codex
// at the bundled prices.
void seedUsage(ModelHarness& h) {
  // Both events fall an hour before the fake clock's start, and each has its own dedup key, so the
  // ingest is expected to accept both.
  auto event = [](ProviderID provider, const std::string& model, const std::string& key, int64_t input) {
    UsageEvent e;
    e.provider = provider;
    e.model = model;
    e.sessionID = key;
    e.dedupKey = key;
    e.timestamp = modelT0 - 3600;
    e.tokens.uncachedInput = input;
    return e;
  };
  // Claude gets 1,000,000 uncached input tokens and Codex 800,000, 1,800,000 in all, as the
  // write-failure test expects.
  ASSERT_EQ(h.store->ingest({event(claude, "claude-sonnet-4-5", "a", 1000000), event(codex, "gpt-5", "b", 800000)},
                            *h.calendar),
            2);
}

// Where the widget snapshot lands inside the app-group container.
fs::path snapshotFile(const ModelHarness& h) { return *h.container / "snapshot.json"; }

TEST(Publishing, RequestsDuringAPassCauseExactlyOneMorePass) {
  ModelHarness h;
  h.build();
  // Background work is held, so the first pass stays in flight while more requests arrive.
  h.env.holdBackground(true);

  h.model->schedulePublish();
  h.fake.drain();
  ASSERT_EQ(h.env.heldCount(), 1u);  // the first pass, in flight
  EXPECT_TRUE(h.model->isPublishing());
  for (int i = 0; i < 3; ++i) h.model->schedulePublish();
  h.fake.drain();
  // Three requests made during the pass start no pass of their own while it runs.
  EXPECT_EQ(h.env.heldCount(), 1u);

  h.env.runHeld();
  h.fake.drain();
  EXPECT_EQ(h.widgets.reloads, 1);
  // Finishing the first pass starts a single follow-up pass for the three requests.
  EXPECT_EQ(h.env.heldCount(), 1u) << "one more pass for the three requests";

  h.env.runHeld();
  h.fake.drain();
  EXPECT_EQ(h.widgets.reloads, 2);
  EXPECT_EQ(h.env.heldCount(), 0u);
  // Once the follow-up ends with nothing pending, the model is no longer publishing.
  EXPECT_FALSE(h.model->isPublishing());

  // A request after the loop ended starts a new one.
  h.model->schedulePublish();
  h.fake.drain();
  EXPECT_EQ(h.env.heldCount(), 1u);
  h.env.runHeld();
  h.fake.drain();
  EXPECT_EQ(h.widgets.reloads, 3);
  EXPECT_FALSE(h.model->isPublishing());
}

TEST(Publishing, FailingSummaryReadPublishesNothingAndLogsNothing) {
  ModelHarness h;
  seedUsage(h);
  h.build();
  h.model->schedulePublish();
  h.settle();
  const std::string written = readFile(snapshotFile(h));
  const UsageSummary shown = h.model->summary();
  ASSERT_EQ(h.widgets.reloads, 1);

  // Dropping the sessions table makes the next summary read fail.
  ASSERT_THAT(ledgerSQL(h.ledger(), "DROP TABLE sessions"), IsEmpty());
  h.fake.advance(60);
  h.model->schedulePublish();
  h.settle();

  // After the failed read, the snapshot file, the summary and lastUpdated all stay as they were,
  // even though the clock moved 60 seconds, and neither a reload nor a log line follows.
  EXPECT_EQ(readFile(snapshotFile(h)), written);
  EXPECT_EQ(h.model->summary(), shown);
  EXPECT_EQ(h.model->lastUpdated(), modelT0);
  EXPECT_EQ(h.count(Property::lastUpdated), 1);
  EXPECT_EQ(h.widgets.reloads, 1);
  EXPECT_THAT(h.fake.logLines(), IsEmpty());
  EXPECT_FALSE(h.model->isPublishing());
}

TEST(Publishing, SnapshotWriteFailuresStillPublishTheSummary) {
  struct Case {
    const char* name;
    // A regular file written at the container's path stops the folder from being made.
    bool blocked;  // a file stands where the container should be
    bool noContainer;
    bool logs;
  };
  const Case cases[] = {
      {"no app-group container", false, true, false},
      {"container cannot be made", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelHarness h;
    // Without a container there is nowhere to write, which is not logged.
    if (c.noContainer) h.container.reset();
    if (c.blocked) writeFile(*h.container, "in the way");
    seedUsage(h);
    h.build();
    h.model->schedulePublish();
    h.settle();

    EXPECT_EQ(h.model->summary().tokens.processed(), 1800000);
    EXPECT_EQ(h.count(Property::summary), 1);
    EXPECT_EQ(h.model->lastUpdated(), modelT0);
    EXPECT_EQ(h.widgets.reloads, 1);
    if (c.logs) {
      EXPECT_THAT(h.fake.logLines(), ElementsAre(StartsWith("Tokvane: writing the widget snapshot failed: ")));
      // The blocking file is left untouched.
      EXPECT_EQ(readFile(*h.container), "in the way");
    } else {
      EXPECT_THAT(h.fake.logLines(), IsEmpty());
    }
  }
}

TEST(Publishing, UnchangedLedgerStillStampsAndReloads) {
  ModelHarness h;
  seedUsage(h);
  h.build();
  h.model->schedulePublish();
  h.settle();
  EXPECT_EQ(h.count(Property::summary), 1);
  EXPECT_EQ(h.model->lastUpdated(), modelT0);

  h.fake.advance(60);
  h.model->schedulePublish();
  h.settle();
  // An equal summary is not reassigned, but the pass still stamps lastUpdated with the new time
  // and has the widgets reload.
  EXPECT_EQ(h.count(Property::summary), 1) << "an equal summary is not assigned";
  EXPECT_EQ(h.model->lastUpdated(), modelT0 + 60);
  EXPECT_EQ(h.count(Property::lastUpdated), 2);
  EXPECT_EQ(h.widgets.reloads, 2);
}

TEST(Publishing, SnapshotShowsEnabledProvidersWithSomethingToShowInTheUsersOrder) {
  ModelHarness h;
  seedUsage(h);
  // Codex has usage but no files in this home; Grok only limits; Cursor
  // nothing at all; Claude usage but it is disabled.
  h.preferences.setProviderOrder({codex, grok, cursor, claude});
  h.preferences.setDisabledProviders({claude});
  h.build();
  ProviderLimits grokLimits;
  grokLimits.status = ProviderStatus::unavailable;
  grokLimits.fetchedAt = modelT0;
  // A limits update alone publishes here; no schedulePublish call is made.
  h.model->limitsDidUpdate(grok, grokLimits);
  h.settle();

  const auto snapshot = SnapshotStore(h.container).read();
  ASSERT_TRUE(snapshot.has_value());
  ASSERT_EQ(snapshot->providers.size(), 2u);
  const auto& first = snapshot->providers[0];
  EXPECT_EQ(first.id, codex);
  EXPECT_EQ(first.tokens30d, 800000);
  EXPECT_NEAR(first.cost30dUSD, 1.0, 1e-9);
  EXPECT_EQ(first.status, ProviderStatus::unavailable);
  const auto& second = snapshot->providers[1];
  EXPECT_EQ(second.id, grok);
  EXPECT_EQ(second.tokens30d, 0);
  EXPECT_EQ(second.status, ProviderStatus::unavailable);
  // The totals are the whole summary's.
  EXPECT_NEAR(snapshot->cost30dUSD, 4.0, 1e-9);
  EXPECT_EQ(snapshot->cost30dUSD, h.model->summary().totalCostUSD);
  EXPECT_EQ(snapshot->dailyCost30.size(), 30u);
  EXPECT_EQ(snapshot->generatedAt, modelT0);
}

// Gives the provider ids in the current snapshot, or none when there is no snapshot.
std::vector<ProviderID> snapshotProviders(const ModelHarness& h) {
  std::vector<ProviderID> ids;
  if (const auto snapshot = SnapshotStore(h.container).read()) {
    for (const auto& provider : snapshot->providers) ids.push_back(provider.id);
  }
  return ids;
}

// The widgets show a provider switched off or on, or moved, at once: the
// change itself publishes, with no limits change or index run behind it,
// and the clock does not move.
TEST(Publishing, AChangeOfTheEnabledProvidersOrTheirOrderIsPublishedAtOnce) {
  ModelHarness h;
  seedUsage(h);
  h.build();
  h.model->start();
  h.settle();
  ASSERT_EQ(snapshotProviders(h), (std::vector<ProviderID>{claude, codex}));

  struct Step {
    const char* name;
    std::function<void(Preferences&)> change;
    std::vector<ProviderID> shown;
    int reloads;  // asked for by the change
  };
  const Step steps[] = {
      {"Codex switched off", [](Preferences& p) { p.setDisabledProviders({codex}); }, {claude}, 1},
      {"Codex switched on again", [](Preferences& p) { p.setDisabledProviders({}); }, {claude, codex}, 1},
      {"Codex moved first",
       [](Preferences& p) {
         p.setProviderOrder({codex, claude, grok, cursor});
       },
       {codex, claude},
       1},
      {"the same providers set again", [](Preferences& p) { p.setDisabledProviders({}); }, {codex, claude}, 0},
      {"another setting", [](Preferences& p) { p.setSummaryUnit(SummaryUnit::tokens); }, {codex, claude}, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const int before = h.widgets.reloads;
    step.change(h.preferences);
    h.fake.drain();
    h.settle();
    EXPECT_EQ(snapshotProviders(h), step.shown);
    EXPECT_EQ(h.widgets.reloads - before, step.reloads);
  }
}

// Moving the clock a day on every reading shows that the summary's window end and the snapshot's
// time come from one reading, while lastUpdated is read later, when the pass comes back.
TEST(Publishing, SummaryAndSnapshotOfAPassShareOneInstant) {
  ModelHarness h;
  seedUsage(h);
  h.build();
  // Every reading of the clock is a day after the one before.
  std::atomic<int> readings{0};
  h.env.setClock([&] { return modelT0 + day * readings++; });

  h.model->schedulePublish();
  h.settle();

  const auto snapshot = SnapshotStore(h.container).read();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(h.calendar->startOfDay(snapshot->generatedAt), h.model->summary().windowEnd);
  ASSERT_TRUE(h.model->lastUpdated().has_value());
  EXPECT_GT(*h.model->lastUpdated(), snapshot->generatedAt);  // stamped when the pass came back
}

// A disk that can be filled and emptied: while full, every snapshot write
// fails as a full disk does; otherwise it is written as the program does.
struct FillableDisk {
  std::atomic<bool> full{false};

  SnapshotStore::FileWriter layer() {
    return [this](const fs::path& path, std::string_view bytes) {
      // While full, each write throws the errno a full disk gives; otherwise it writes through
      // AtomicFile as normal.
      if (full) throw std::system_error(ENOSPC, std::generic_category(), "write " + path.string());
      AtomicFile::write(path, bytes);
    };
  }
};

Date writtenAt(const ModelHarness& h) {
  const auto snapshot = SnapshotStore(h.container).read();
  // A default Date stands for no readable snapshot.
  return snapshot ? snapshot->generatedAt : Date{};
}

TEST(Publishing, AFailedSnapshotWriteIsRetriedUntilSpaceComesBack) {
  ModelHarness h;
  FillableDisk disk;
  h.snapshotFileLayer = disk.layer();
  seedUsage(h);
  h.build();
  h.model->schedulePublish();
  h.settle();
  ASSERT_EQ(writtenAt(h), modelT0);
  ASSERT_EQ(h.fake.pendingTimers(), 0u);

  disk.full = true;
  h.fake.advance(60);
  h.model->schedulePublish();
  h.settle();
  EXPECT_EQ(writtenAt(h), modelT0) << "the old file stays";
  EXPECT_THAT(h.fake.logLines(), ElementsAre(StartsWith("Tokvane: writing the widget snapshot failed: write ")));
  EXPECT_EQ(h.widgets.reloads, 2) << "the summary is still published";
  // A single pending retry, due in 5 seconds.
  EXPECT_THAT(h.fake.pendingTimerDelays(), ElementsAre(5));

  // Tries in vain, each after twice the wait, logged once.
  h.fake.advance(5);
  EXPECT_THAT(h.fake.pendingTimerDelays(), ElementsAre(10));
  h.fake.advance(10);
  EXPECT_THAT(h.fake.pendingTimerDelays(), ElementsAre(20));
  // A newer snapshot takes the place of the waiting one; its failed write
  // neither logs nor hurries the retry.
  h.model->schedulePublish();
  h.settle();
  // The newer snapshot's failed write keeps the retry due in 20 seconds and adds no log line.
  EXPECT_THAT(h.fake.pendingTimerDelays(), ElementsAre(20));
  EXPECT_THAT(h.fake.logLines(), SizeIs(1));
  EXPECT_EQ(writtenAt(h), modelT0);

  // Space comes back: the next retry lands the newest snapshot, says so,
  // has the widgets reload and stops.
  disk.full = false;
  const int reloads = h.widgets.reloads;
  h.fake.advance(20);
  // The newest snapshot was made at modelT0 + 75, that is 60 + 5 + 10 seconds of advances before
  // it.
  EXPECT_EQ(writtenAt(h), modelT0 + 75);
  EXPECT_THAT(h.fake.logLines(), ElementsAre(StartsWith("Tokvane: writing the widget snapshot failed: "),
                                             "Tokvane: the widget snapshot is written again"));
  EXPECT_EQ(h.widgets.reloads, reloads + 1);
  EXPECT_EQ(h.fake.pendingTimers(), 0u);
  h.fake.advance(3600);
  // An hour later there is still no retry or reload, so the retries stopped after the success.
  EXPECT_EQ(h.widgets.reloads, reloads + 1);
}

TEST(Publishing, SnapshotRetriesBackOffToFiveMinutesAndStartOverAfterASuccess) {
  ModelHarness h;
  FillableDisk disk;
  h.snapshotFileLayer = disk.layer();
  seedUsage(h);
  h.build();
  disk.full = true;
  h.model->schedulePublish();
  h.settle();

  std::vector<double> waits;
  for (int i = 0; i < 9; ++i) {
    const std::vector<double> delays = h.fake.pendingTimerDelays();
    ASSERT_THAT(delays, SizeIs(1));
    waits.push_back(delays[0]);
    h.fake.advance(delays[0]);
  }
  // The waits double from 5 seconds and stop growing at 300; the whole streak logs once and never
  // leaves a snapshot.
  EXPECT_THAT(waits, ElementsAre(5, 10, 20, 40, 80, 160, 300, 300, 300));
  EXPECT_THAT(h.fake.logLines(), SizeIs(1));
  EXPECT_FALSE(SnapshotStore(h.container).read().has_value());

  // A publish whose own write lands ends the retries too.
  disk.full = false;
  h.fake.advance(1);
  h.model->schedulePublish();
  h.settle();
  EXPECT_TRUE(SnapshotStore(h.container).read().has_value());
  EXPECT_EQ(h.fake.pendingTimers(), 0u);
  // The successful write adds a second log line and leaves no pending timer.
  EXPECT_THAT(h.fake.logLines(), SizeIs(2));

  // The next streak starts from the shortest wait and is logged again.
  disk.full = true;
  h.model->schedulePublish();
  h.settle();
  // After the success a new failure starts again at 5 seconds and is logged once more.
  EXPECT_THAT(h.fake.pendingTimerDelays(), ElementsAre(5));
  EXPECT_THAT(h.fake.logLines(), SizeIs(3));
}

TEST(SnapshotWriter, RetriesOnlyWhatTheFileSystemRefused) {
  struct Case {
    const char* name;
    bool container;
    bool fullDisk;
    bool encodable;
    int logLines;  // after two writes
    size_t retries;
  };
  // A full disk logs once across both writes and keeps one retry; a missing container logs nothing
  // and retries nothing; an infinite cost logs on each write but is never retried.
  const Case cases[] = {
      {"written", true, false, true, 0, 0},
      {"full disk", true, true, true, 1, 1},
      {"no container", false, false, true, 0, 0},
      {"a number that is not finite", true, false, false, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;
    testing::FakeEnv env(modelT0);
    FillableDisk disk;
    disk.full = c.fullDisk;
    const std::optional<fs::path> directory = c.container ? std::optional(folder.path()) : std::nullopt;
    auto writer = SnapshotWriter::create(env, SnapshotStore(directory, disk.layer()));
    Snapshot snapshot = Snapshot::placeholder();
    if (!c.encodable) snapshot.cost30dUSD = std::numeric_limits<double>::infinity();
    writer->write(snapshot);
    writer->write(snapshot);
    env.drain();
    EXPECT_THAT(env.logLines(), SizeIs(c.logLines));
    EXPECT_EQ(env.pendingTimers(), c.retries);
    EXPECT_EQ(writer->isRetrying(), c.retries > 0);
    // A snapshot is readable only when there was a container, room on the disk and an encodable
    // snapshot.
    EXPECT_EQ(SnapshotStore(folder.path()).read().has_value(), c.container && !c.fullDisk && c.encodable);
  }
}

TEST(SnapshotWriter, ARetryWaitingWhenTheWriterGoesNeverRuns) {
  testing::TempDir folder;
  testing::FakeEnv env(modelT0);
  FillableDisk disk;
  disk.full = true;
  auto writer = SnapshotWriter::create(env, SnapshotStore(folder.path(), disk.layer()));
  writer->write(Snapshot::placeholder());
  ASSERT_EQ(env.pendingTimers(), 1u);
  // Releasing the writer removes its pending retry timer.
  writer.reset();
  disk.full = false;
  EXPECT_EQ(env.pendingTimers(), 0u);
  env.advance(60);
  // Even with space back and time passing, the cancelled retry writes nothing.
  EXPECT_FALSE(SnapshotStore(folder.path()).read().has_value());
}

}  // namespace
}  // namespace tokvane
