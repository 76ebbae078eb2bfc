// The engine as the programs build it, over a ledger that cannot be saved
// to: one that reads but cannot be written shows its history (in the model
// and in the widget snapshot) and is taken up once it can be written; one
// that cannot be read at all is kept aside and begins anew; and a
// temporary ledger never overwrites the widgets' snapshot.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneEngine/Model/EngineComposition.hpp"
#include "platform/linux/LinuxEnv.hpp"
#include "tests/engine/support/AppModelHarness.hpp"
#include "tests/engine/support/LinuxLoop.hpp"
#include "tests/support/EngineWorld.hpp"
#include "tests/support/FailingWritesVFS.hpp"
#include "tests/support/LogLines.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::appendFile;
using testing::engineIsIdle;
using testing::EngineWorld;
using testing::ledgerSQL;
using testing::pumpUntil;
using testing::readFile;
using testing::writeFile;
using Rows = std::vector<std::string>;

// The Linux runtime, keeping the lines it logs.
class LoggingLinuxEnv final : public LinuxEnv {
 public:
  ~LoggingLinuxEnv() override { stopProducers(); }
  void log(std::string_view line) override {
    {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    }
    LinuxEnv::log(line);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A test's engine over its world, started as the programs start it.
struct Start {
  LoggingLinuxEnv env;
  EngineWorld world{env};
  std::unique_ptr<Engine> engine;
  fs::path ledger = world.data / "Tokvane" / "usage.sqlite";

  void build(UsageStore::WritingRefused refused = {}) {
    EngineConfiguration configuration = world.configuration();
    configuration.ledgerWritingRefused = std::move(refused);
    engine = buildModel(world.surroundings(), configuration);
  }
  AppModel& model() { return *engine->model; }
  // Lets the first run end and every publish settle.
  bool settle() {
    return pumpUntil(env, [&] { return engineIsIdle(*engine) && model().lastUpdated().has_value(); });
  }
  ~Start() {
    if (!engine) return;
    pumpUntil(env, [&] { return engineIsIdle(*engine); });
    env.mainLoop().runUntil([] { return false; }, std::chrono::milliseconds(50));
    engine.reset();
    env.mainLoop().drain();
  }
};

std::string claudeLine(const std::string& id, Date at, int64_t input) {
  return testing::claudeLine(
      id, {.timestamp = ISO8601::format(at), .model = "claude-sonnet-4-5", .input = input, .output = 0});
}

UsageEvent storedEvent(const std::string& key, Date at, int64_t input) {
  UsageEvent event;
  event.provider = ProviderID::claude;
  event.model = "claude-sonnet-4-5";
  event.sessionID = "gone";
  event.dedupKey = key;
  event.timestamp = at;
  event.tokens.uncachedInput = input;
  return event;
}

int64_t claudeTokens(const UsageSummary& summary) {
  for (const auto& tool : summary.tools) {
    if (tool.provider == ProviderID::claude) return tool.tokens;
  }
  return 0;
}

std::optional<int64_t> snapshotTokens(const fs::path& container) {
  const auto snapshot = SnapshotStore(container).read();
  if (!snapshot) return std::nullopt;
  for (const auto& provider : snapshot->providers) {
    if (provider.id == ProviderID::claude) return provider.tokens30d;
  }
  return 0;
}

bool logged(const std::vector<std::string>& lines, const std::string& start) {
  for (const auto& line : lines) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

TEST(UnsavedHistory, UnwritableLedgerShowsItsHistoryAndIsTakenUpOnceWritable) {
  Start start;
  const Date at = Date::now() - 1800;
  // The ledger holds a day whose log the tool has since deleted.
  {
    fs::create_directories(start.ledger.parent_path());
    UsageStore store(start.ledger);
    store.ingest({storedEvent("gone-1", at, 700000)}, LocalCalendar());
  }
  const fs::path log = start.world.home / ".claude" / "projects" / "p" / "a.jsonl";
  writeFile(log, claudeLine("new-1", at, 1000));
  std::atomic<bool> refused = true;
  start.build([&] { return refused.load(); });

  ASSERT_TRUE(start.settle());
  // The stored history shows, in the model and in the widgets' snapshot;
  // the new log is not counted, and nothing failed file by file.
  EXPECT_FALSE(start.model().savesHistory());
  EXPECT_EQ(claudeTokens(start.model().summary()), 700000);
  EXPECT_EQ(snapshotTokens(*start.world.container), 700000);
  const auto lines = start.env.lines();
  EXPECT_TRUE(logged(lines, "Tokvane: the usage store " + start.ledger.string() + " cannot be written"));
  EXPECT_FALSE(logged(lines, "Tokvane: indexing "));
  EXPECT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(ledgerSQL(start.ledger, "SELECT count(*) FROM seen"), Rows{"1"});

  // Once it can be written, the next index run takes it up and counts what
  // the logs hold.
  refused = false;
  appendFile(log, claudeLine("new-2", at, 20));
  ASSERT_TRUE(pumpUntil(start.env, [&] {
    return start.model().savesHistory() && claudeTokens(start.model().summary()) == 701020 &&
           snapshotTokens(*start.world.container) == 701020;
  })) << claudeTokens(start.model().summary());
  EXPECT_TRUE(logged(start.env.lines(), "Tokvane: the usage store can be written again"));
  EXPECT_EQ(ledgerSQL(start.ledger, "SELECT key FROM seen ORDER BY key"), (Rows{"gone-1", "new-1", "new-2"}));
}

// A ledger that opens but whose writes fail (the disk filled up) while
// the engine runs: the footer says history is not being saved, one line
// goes to the log, and once the disk has room again the logs are counted
// within a minute with no change to them and no new start.
TEST(UnsavedHistory, WritesRefusedByAFullDiskAreCountedOnceTheDiskHasRoomAgain) {
  Start start;
  const Date at = Date::now() - 1800;
  {
    fs::create_directories(start.ledger.parent_path());
    UsageStore store(start.ledger);
  }
  for (const char* name : {"a", "b", "c"}) {
    const std::string n = name;
    writeFile(start.world.home / ".claude" / "projects" / "p" / (n + ".jsonl"),
              claudeLine(n + "-1", at, 1000) + claudeLine(n + "-2", at, 20));
  }
  testing::FailingWritesVFS disk(1 << 30);
  start.build();
  ASSERT_TRUE(start.settle());
  ASSERT_TRUE(start.model().savesHistory());
  disk.allowWrites(0);
  appendFile(start.world.home / ".claude" / "projects" / "p" / "a.jsonl", claudeLine("a-3", at, 300000));
  ASSERT_TRUE(pumpUntil(start.env, [&] { return !start.model().savesHistory(); }));
  EXPECT_EQ(claudeTokens(start.model().summary()), 3060);

  disk.allowWrites(1 << 30);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(pumpUntil(start.env, [&] {
    return start.model().savesHistory() && claudeTokens(start.model().summary()) == 303060;
  })) << claudeTokens(start.model().summary());
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
  const auto lines = start.env.lines();
  EXPECT_EQ(std::count_if(
                lines.begin(), lines.end(),
                [](const std::string& line) { return line.starts_with("Tokvane: writing the usage store failed"); }),
            1)
      << ::testing::PrintToString(lines);
  EXPECT_TRUE(logged(lines, "Tokvane: the usage store can be written again"));
}

TEST(UnsavedHistory, DamagedLedgerIsKeptAsideAndASecondStartKeepsWhatTheFirstStored) {
  const Date at = Date::now() - 1800;
  testing::TempDir shared;
  const fs::path home = shared / "home";
  const fs::path data = shared / "data";
  const fs::path log = home / ".claude" / "projects" / "p" / "a.jsonl";
  writeFile(data / "Tokvane" / "usage.sqlite", "these are not the pages of a ledger");
  writeFile(log, claudeLine("one", at, 1000) + claudeLine("two", at, 2000));

  for (int launch = 0; launch < 2; ++launch) {
    SCOPED_TRACE(launch);
    LoggingLinuxEnv env;
    EngineWorld world{env};
    EngineConfiguration configuration = testing::engineConfiguration(
        home, data, world.container, std::string(testing::unreachableProviders), data / "no-such-tool");
    std::unique_ptr<Engine> engine = buildModel(world.surroundings(), configuration);
    ASSERT_TRUE(pumpUntil(env, [&] { return engineIsIdle(*engine) && engine->model->lastUpdated().has_value(); }));
    EXPECT_TRUE(engine->model->savesHistory());
    EXPECT_EQ(claudeTokens(engine->model->summary()), 3000);
    const auto lines = env.lines();
    if (launch == 0) {
      ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
      EXPECT_THAT(lines[0], ::testing::StartsWith("Tokvane: the usage store was damaged ("));
      // Kept aside as it was; the new ledger was filled from the log.
      std::vector<fs::path> aside;
      for (const auto& entry : fs::directory_iterator(data / "Tokvane")) {
        if (entry.path().filename().string().starts_with("usage.sqlite.damaged-")) aside.push_back(entry.path());
      }
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(readFile(aside[0]), "these are not the pages of a ledger");
      EXPECT_THAT(lines[0], ::testing::HasSubstr("; it was moved to " + aside[0].string()));
      // The tool deletes its log; the ledger is now all that holds it.
      fs::remove(log);
    } else {
      EXPECT_THAT(lines, ::testing::IsEmpty());
    }
    pumpUntil(env, [&] { return engineIsIdle(*engine); });
    env.mainLoop().runUntil([] { return false; }, std::chrono::milliseconds(50));
    engine.reset();
    env.mainLoop().drain();
  }
}

// A temporary ledger lacks the stored history: the snapshot the widgets
// hold stays as it is, while the popover still shows what the logs hold.
TEST(UnsavedHistory, NoSnapshotIsWrittenFromATemporaryLedger) {
  Start start;
  const Date at = Date::now() - 1800;
  {
    fs::create_directories(start.ledger.parent_path());
    UsageStore store(start.ledger);
  }
  ledgerSQL(start.ledger, "PRAGMA user_version = " + std::to_string(UsageStore::schemaVersion + 1));
  const fs::path snapshot = *start.world.container / "snapshot.json";
  writeFile(snapshot, "{\"the widgets'\": \"last good snapshot\"}");
  writeFile(start.world.home / ".claude" / "projects" / "p" / "a.jsonl", claudeLine("one", at, 1000));
  start.build();

  ASSERT_TRUE(start.settle());
  EXPECT_TRUE(start.engine->temporaryLedger);
  EXPECT_FALSE(start.model().savesHistory());
  EXPECT_EQ(claudeTokens(start.model().summary()), 1000);
  EXPECT_EQ(readFile(snapshot), "{\"the widgets'\": \"last good snapshot\"}");
}

}  // namespace
}  // namespace tokvane
