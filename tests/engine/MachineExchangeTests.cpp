// This machine's side of the folder it shares with the user's other
// machines, on a runtime under the test's control: when its file is written
// (after a publish that changed something, at most once a minute), that
// nothing at all happens while sharing is off, that its file goes when
// sharing is turned off, and that the folder is read when the watcher tells
// of a change.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TokvaneCore/Foundation/AtomicFile.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"
#include "TokvaneCore/Machines/MachineFolder.hpp"
#include "TokvaneCore/Machines/OwnFileRecord.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneEngine/Machines/MachineExchange.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneEngine/Settings/UserDefaults.hpp"
#include "tests/engine/support/FakeEnv.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

using testing::FakeEnv;
using Standing = MachineRoster::Standing;

struct Exchange {
  // `keepRecord`: what it writes is recorded beside the ledger (record()).
  explicit Exchange(bool sharing = true, bool temporaryLedger = false, bool keepRecord = false)
      : temporaryLedger_(temporaryLedger), keepRecord_(keepRecord) {
    std::filesystem::create_directories(folder);
    preferences.setShareFolder(folder.string());
    preferences.setMachineName("laptop");
    preferences.setShareUsage(sharing);
    begin();
  }

  // A run of the exchange over the same ledger, settings and folder.
  void begin() {
    exchange.reset();
    exchange = MachineExchange::create(MachineExchange::Dependencies{
        .store = store,
        .env = env,
        .preferences = preferences,
        .defaults = defaults,
        .calendar = calendar,
        .overrides = {},
        .hostName = [] { return std::string("host"); },
        .temporaryLedger = temporaryLedger_,
        .ownFileRecord = keepRecord_ ? record() : std::filesystem::path(),
    });
    exchange->start([this] { ++changes; });
    env.drain();
  }
  std::filesystem::path record() const { return OwnFileRecord::in(dir.path()); }

  // One new event now.
  void add(const std::string& key) {
    store->ingest(
        {UsageEvent{ProviderID::claude, "flat", "s", key, env.now(), TokenCounts{100, 0, 0, 0, 10, 0}, std::nullopt}},
        *calendar);
  }
  // What the model does after each publish that changed the summary.
  void published() {
    exchange->ledgerMayHaveChanged();
    env.drain();
  }

  std::filesystem::path ownFile() const { return folder / MachineFolder::fileName(exchange->machineID()); }
  std::vector<std::filesystem::path> files() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path());
    return found;
  }
  // The own file as another machine reads it.
  std::optional<MachineFile> read() {
    std::error_code error;
    if (!std::filesystem::exists(ownFile(), error)) return std::nullopt;
    const MachineFile::Read decoded = MachineFile::decode(testing::readFile(ownFile()), env.now(), *calendar);
    const auto* file = std::get_if<MachineFile>(&decoded);
    EXPECT_NE(file, nullptr);
    return file ? std::optional<MachineFile>(*file) : std::nullopt;
  }
  // Each write replaces the file by another: its inode tells writes apart.
  uint64_t inode() const {
    struct stat status {};
    return ::stat(ownFile().c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_ino) : 0;
  }

  FakeEnv env;
  testing::TempDir dir;
  std::filesystem::path folder = dir / "share";
  std::shared_ptr<UsageStore> store = std::make_shared<UsageStore>(dir / "usage.sqlite");
  std::shared_ptr<const Calendar> calendar = std::make_shared<FixedOffsetCalendar>();
  InMemoryUserDefaults defaults;
  Preferences preferences{defaults};
  std::shared_ptr<MachineExchange> exchange;
  int changes = 0;

 private:
  bool temporaryLedger_;
  bool keepRecord_;
};

TEST(MachineExchange, WhileOffNothingIsMadeWatchedReadOrWritten) {
  Exchange x(false);
  x.add("a");
  x.published();
  x.env.advance(3 * MachineExchange::exportInterval);
  EXPECT_FALSE(x.exchange->isSharing());
  EXPECT_TRUE(x.files().empty());
  EXPECT_EQ(x.env.streamsMade(), 0);
  EXPECT_EQ(x.env.pendingTimers(), 0u);
  EXPECT_TRUE(x.exchange->machineID().empty());
  EXPECT_FALSE(x.defaults.stringValue(MachineExchange::machineIDKey));
  EXPECT_TRUE(x.exchange->roster().machines.empty());
  EXPECT_EQ(x.changes, 0);
}

TEST(MachineExchange, WritesAfterAPublishThatChangedSomethingAtMostOnceAMinute) {
  Exchange x;
  // The folder is watched, the id made and kept; nothing written before
  // the first publish (a first file would be an empty one).
  ASSERT_TRUE(x.exchange->isSharing());
  ASSERT_NE(x.env.lastStream(), nullptr);
  EXPECT_EQ(x.env.lastStream()->roots, (std::vector<std::string>{std::filesystem::canonical(x.folder).string()}));
  EXPECT_EQ(x.defaults.stringValue(MachineExchange::machineIDKey), x.exchange->machineID());
  x.add("a");
  EXPECT_TRUE(x.files().empty());

  x.published();
  auto file = x.read();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "laptop");
  EXPECT_EQ(file->machineID, x.exchange->machineID());
  ASSERT_EQ(file->rows.daily.size(), 1u);
  EXPECT_EQ(file->rows.daily[0].tokens.uncachedInput, 100);
  EXPECT_EQ(file->fingerprint, KeyFingerprint::of({"a"}));
  EXPECT_EQ(std::filesystem::status(x.ownFile()).permissions() & std::filesystem::perms::all, AtomicFile::privateMode);
  const uint64_t first = x.inode();

  // A publish that changed nothing of the ledger writes nothing, however late.
  x.env.advance(2 * MachineExchange::exportInterval);
  x.published();
  x.env.advance(2 * MachineExchange::exportInterval);
  EXPECT_EQ(x.inode(), first);

  // Two changes within a minute: the second waits for the minute to pass.
  x.add("b");
  x.published();
  const uint64_t second = x.inode();
  EXPECT_NE(second, first);
  x.env.advance(10);
  x.add("c");
  x.published();
  EXPECT_EQ(x.inode(), second);
  ASSERT_EQ(x.env.pendingTimerDelays().size(), 1u);
  EXPECT_NEAR(x.env.pendingTimerDelays()[0], MachineExchange::exportInterval - 10, 1);
  x.env.advance(MachineExchange::exportInterval - 11);
  EXPECT_EQ(x.inode(), second);
  x.env.advance(1);
  EXPECT_NE(x.inode(), second);
  file = x.read();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->rows.daily[0].tokens.uncachedInput, 300);
  EXPECT_EQ(x.exchange->lastExport(), file->madeAt);

  // A new name is written at once, without a change of the ledger.
  x.env.advance(5);
  x.preferences.setMachineName("work laptop");
  x.env.drain();
  file = x.read();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "work laptop");
  EXPECT_EQ(x.files().size(), 1u);  // no temporary file left behind
}

TEST(MachineExchange, TurnedOffItsFileGoesAndNothingMoreIsWrittenOrRead) {
  Exchange x;
  x.add("a");
  x.published();
  ASSERT_TRUE(std::filesystem::exists(x.ownFile()));
  const std::string id = x.exchange->machineID();
  const int changes = x.changes;

  x.preferences.setShareUsage(false);
  x.env.drain();
  EXPECT_FALSE(std::filesystem::exists(x.folder / MachineFolder::fileName(id)));
  EXPECT_FALSE(x.env.lastStream()->alive);
  EXPECT_TRUE(x.exchange->roster().machines.empty());
  EXPECT_GT(x.changes, changes);

  x.add("b");
  x.published();
  x.env.advance(3 * MachineExchange::exportInterval);
  EXPECT_TRUE(x.files().empty());
  EXPECT_EQ(x.env.pendingTimers(), 0u);

  // On again: the same id, a new watch, the file back after the next publish.
  x.preferences.setShareUsage(true);
  x.env.drain();
  EXPECT_EQ(x.exchange->machineID(), id);
  EXPECT_TRUE(x.env.lastStream()->alive);
  x.add("c");
  x.published();
  EXPECT_TRUE(std::filesystem::exists(x.ownFile()));
}

TEST(MachineExchange, TheFolderIsReadWhenTheWatcherTellsOfAChange) {
  Exchange x;
  ASSERT_EQ(x.exchange->roster().machines.size(), 1u);
  EXPECT_EQ(x.exchange->roster().machines[0].standing, Standing::thisMachine);

  MachineFile desk;
  desk.machineID = std::string(32, 'd');
  desk.name = "desk";
  desk.madeAt = Date{std::floor(x.env.now().secondsSinceReferenceDate)};
  desk.rows.daily = {
      {ProviderID::codex, "gpt-x", dayKey(x.env.now(), *x.calendar), TokenCounts{5, 0, 0, 0, 0, 0}, std::nullopt}};
  desk.fingerprint = KeyFingerprint::of({"desk key"});
  const auto path = x.folder / MachineFolder::fileName(desk.machineID);
  AtomicFile::write(path, desk.encoded());
  x.env.drain();
  // Nothing is polled: the file is not seen until the watcher tells.
  EXPECT_EQ(x.exchange->roster().machines.size(), 1u);

  const int changes = x.changes;
  x.env.lastStream()->onBatch({FileEvent{path.string(), FileEventFlags::itemCreated | FileEventFlags::itemIsFile}});
  x.env.drain();
  const MachineRoster& roster = x.exchange->roster();
  ASSERT_EQ(roster.machines.size(), 2u);
  EXPECT_EQ(roster.machines[1].name, "desk");
  EXPECT_EQ(roster.machines[1].standing, Standing::counted);
  EXPECT_TRUE(roster.hasOtherCounted());
  EXPECT_EQ(x.changes, changes + 1);

  // Gone from the folder: gone from the roster at the next event.
  std::filesystem::remove(path);
  x.env.lastStream()->onBatch({FileEvent{path.string(), FileEventFlags::itemRemoved | FileEventFlags::itemIsFile}});
  x.env.drain();
  EXPECT_EQ(x.exchange->roster().machines.size(), 1u);
}

// What this machine last wrote is recorded beside its ledger: this run and
// the next (and the command line, through the same judgement) tell its own
// file from an older copy restored into the folder.
TEST(MachineExchange, ItsLastWriteIsRecordedAndAnOlderCopyIsACopyInTheNextRunToo) {
  Exchange x(true, false, true);
  x.add("a");
  x.published();
  const auto file = x.read();
  ASSERT_TRUE(file);
  EXPECT_EQ(OwnFileRecord::read(x.record()), (OwnFileRecord::Written{x.exchange->machineID(), file->madeAt}));
  ASSERT_EQ(x.exchange->roster().machines.size(), 1u);

  MachineFile older = *file;
  older.madeAt = file->madeAt - 600;
  AtomicFile::write(x.ownFile(), older.encoded());
  const auto copies = [&x] {
    x.env.lastStream()->onBatch(
        {FileEvent{x.ownFile().string(), FileEventFlags::itemCreated | FileEventFlags::itemIsFile}});
    x.env.drain();
    int count = 0;
    for (const auto& machine : x.exchange->roster().machines) count += machine.standing == Standing::copyOfThis;
    return count;
  };
  EXPECT_EQ(copies(), 1);
  x.begin();
  EXPECT_EQ(copies(), 1);
}

TEST(MachineExchange, ATemporaryLedgerHandsNothingOverButReadsTheFolder) {
  Exchange x(true, true);
  x.add("a");
  x.published();
  x.env.advance(2 * MachineExchange::exportInterval);
  EXPECT_TRUE(x.files().empty());
  EXPECT_TRUE(x.exchange->roster().folderFound);
}

// What a program that only reads the folder goes by (the command line):
// the settings, any options over them, and the id the sharing program made,
// read without writing anything.
TEST(MachineExchangeSharing, TheSettingsOptionsAndIdAsAReaderSeesThem) {
  struct Case {
    const char* name;
    bool shareUsage;
    std::string folder;  // the settings' folder; empty: none chosen
    std::string machineName;
    std::string storedID;
    MachineExchange::Overrides overrides;
    MachineExchange::Sharing expected;
  };
  const std::string id(32, '7');
  const std::string sync = Preferences::defaultShareFolder();
  const Case cases[] = {
      {"off, nothing chosen", false, "", "", "", {}, {false, sync, "host", ""}},
      {"on, every choice made", true, "/srv/share", "desk", id, {}, {true, "/srv/share", "desk", id}},
      {"an id that is not one", true, "", "", "not-an-id", {}, {true, sync, "host", ""}},
      {"the options over the settings",
       false,
       "/srv/share",
       "desk",
       id,
       {std::filesystem::path("/mnt/other"), std::string("server")},
       {true, "/mnt/other", "server", id}},
      {"an empty name option", true, "", "desk", "", {std::nullopt, std::string()}, {true, sync, "desk", ""}},
      // A name other machines would refuse is never written: the next one is.
      {"a settings name with a line break",
       true,
       "",
       "desk\nb",
       "",
       {},
       {true, sync, "host", "", "machineName in the settings: " + *MachineFile::nameProblem("desk\nb")}},
      {"a name option of 300 bytes",
       true,
       "",
       "desk",
       "",
       {std::nullopt, std::string(300, 'n')},
       {true, sync, "desk", "", "--machine-name: " + *MachineFile::nameProblem(std::string(300, 'n'))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InMemoryUserDefaults defaults;
    Preferences preferences(defaults);
    preferences.setShareUsage(c.shareUsage);
    preferences.setShareFolder(c.folder);
    preferences.setMachineName(c.machineName);
    if (!c.storedID.empty()) defaults.set(MachineExchange::machineIDKey, c.storedID);
    EXPECT_EQ(MachineExchange::sharing(preferences, defaults, c.overrides, [] { return std::string("host"); }),
              c.expected);
    // Nothing made or kept by reading.
    EXPECT_EQ(defaults.stringValue(MachineExchange::machineIDKey),
              c.storedID.empty() ? std::nullopt : std::optional<std::string>(c.storedID));
  }
}

}  // namespace
}  // namespace tokvane
