// This machine's side of the folder it shares with the user's other
// machines, on a runtime under the test's control: when its file is written
// (after a publish that changed something, at most once a minute), that
// nothing at all happens while sharing is off, that its file goes when
// sharing is turned off, and that the folder is read when the watcher tells
// of a change.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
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
#include "TokvaneEngine/Runtime/EnvWrapper.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneEngine/Settings/UserDefaults.hpp"
#include "tests/engine/support/FakeEnv.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

using testing::FakeEnv;
using Standing = MachineRoster::Standing;

// The test's runtime, whose background work waits while `holding` until
// the test runs it, so that a job can be caught halfway.
class HoldingEnv final : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  void runInBackground(std::function<void()> work) override {
    if (holding) {
      held.push_back(std::move(work));
    } else {
      EnvWrapper::runInBackground(std::move(work));
    }
  }
  bool holding = false;
  std::vector<std::function<void()>> held;
};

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
        .env = holdingEnv,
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
  HoldingEnv holdingEnv{env};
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

// Turned off while a write is under way: the file goes after the write,
// never before it.
TEST(MachineExchange, TurnedOffDuringAWriteItsFileStillGoes) {
  Exchange x;
  x.add("a");
  x.published();
  x.holdingEnv.holding = true;
  x.env.advance(MachineExchange::exportInterval);
  x.add("b");
  x.exchange->ledgerMayHaveChanged();
  ASSERT_EQ(x.holdingEnv.held.size(), 1u);
  x.preferences.setShareUsage(false);
  x.env.drain();
  // Whatever runs first, nothing of this machine is left in the folder.
  while (!x.holdingEnv.held.empty()) {
    auto work = std::move(x.holdingEnv.held.back());
    x.holdingEnv.held.pop_back();
    work();
    x.env.drain();
  }
  EXPECT_TRUE(x.files().empty());
}

// Another folder chosen: the file moves with it.
TEST(MachineExchange, AnotherFolderChosenTakesTheFileAlong) {
  Exchange x;
  x.add("a");
  x.published();
  const std::filesystem::path before = x.ownFile();
  ASSERT_TRUE(std::filesystem::exists(before));
  const std::filesystem::path other = x.dir / "other";
  std::filesystem::create_directories(other);
  x.folder = other;
  x.preferences.setShareFolder(other.string());
  x.env.drain();
  EXPECT_FALSE(std::filesystem::exists(before));
  EXPECT_TRUE(x.read());
}

// A run killed while writing leaves its temporary file: the next run
// removes those of its own id, and nobody else's.
TEST(MachineExchange, TemporaryFilesOfItsOwnLeftByAKilledRunGo) {
  Exchange x(false);
  const std::string id(32, 'a');
  x.defaults.set(MachineExchange::machineIDKey, id);
  const std::string own = MachineFolder::fileName(id);
  const std::string others[] = {"." + MachineFolder::fileName(std::string(32, 'b')) + ".Xy12zW",
                                "." + own + ".longer-than-ours", own + ".Xy12zW", "." + own};
  for (const std::string& name : others) testing::writeFile(x.folder / name, "kept");
  testing::writeFile(x.folder / ("." + own + ".Xy12zW"), "left by a killed run");
  testing::writeFile(x.folder / ("." + own + ".000000"), "left by a killed run");
  x.preferences.setShareUsage(true);
  x.env.drain();
  std::vector<std::filesystem::path> expected;
  for (const std::string& name : others) expected.push_back(x.folder / name);
  std::vector<std::filesystem::path> found = x.files();
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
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

// What this machine last wrote is recorded beside its ledger (the command
// line judges the folder by it); an older copy restored into the folder is
// written over, in this run and, once it may write, in the next.
TEST(MachineExchange, ItsLastWriteIsRecordedAndAnOlderCopyIsWrittenOver) {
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
  EXPECT_EQ(copies(), 0);
  EXPECT_GE(x.read()->madeAt, file->madeAt);
  AtomicFile::write(x.ownFile(), older.encoded());
  // The next run judges it by the record, as the command line does, until
  // it has published and may write.
  x.begin();
  EXPECT_EQ(copies(), 1);
  x.published();
  EXPECT_EQ(copies(), 0);
  EXPECT_GE(x.read()->madeAt, file->madeAt);
}

// The watcher tells of a change of `path`, as a real one would.
void tell(Exchange& x, const std::filesystem::path& path, uint32_t flags = FileEventFlags::itemModified) {
  x.env.lastStream()->onBatch({FileEvent{path.string(), flags | FileEventFlags::itemIsFile}});
  x.env.drain();
}

// Whatever happened to this machine's file in the folder, the next read of
// the folder makes it whole again: the file this machine last wrote, or a
// newer one.
TEST(MachineExchange, ItsOwnFileIsMadeWholeAgainWhenTheFolderChanges) {
  struct Case {
    const char* name;
    // Does it to the folder; `older` holds the bytes of an earlier file.
    std::function<void(Exchange&, const std::string& older)> damage;
  };
  const Case cases[] = {
      {"deleted", [](Exchange& x, const std::string&) { std::filesystem::remove(x.ownFile()); }},
      {"cut short",
       [](Exchange& x, const std::string&) {
         const std::string bytes = testing::readFile(x.ownFile());
         AtomicFile::write(x.ownFile(), bytes.substr(0, bytes.size() / 2));
       }},
      {"not a machine file", [](Exchange& x, const std::string&) { AtomicFile::write(x.ownFile(), "junk"); }},
      {"an older copy put back", [](Exchange& x, const std::string& older) { AtomicFile::write(x.ownFile(), older); }},
      {"the folder deleted and made again",
       [](Exchange& x, const std::string&) {
         std::filesystem::remove_all(x.folder);
         std::filesystem::create_directories(x.folder);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange x;
    x.add("a");
    x.published();
    const std::string older = testing::readFile(x.ownFile());
    x.env.advance(MachineExchange::exportInterval);
    x.add("b");
    x.published();
    const std::string written = testing::readFile(x.ownFile());
    ASSERT_NE(written, older);

    x.env.advance(5);
    c.damage(x, older);
    tell(x, x.ownFile());
    std::error_code error;
    ASSERT_TRUE(std::filesystem::exists(x.ownFile(), error));
    const auto file = x.read();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->rows.daily.at(0).tokens.uncachedInput, 200);
    EXPECT_EQ(x.exchange->lastExport(), file->madeAt);
    EXPECT_FALSE(x.exchange->fileProblem());
    // Taken as this machine's own, not as a copy of it.
    ASSERT_EQ(x.exchange->roster().machines.size(), 1u);
    EXPECT_EQ(x.files().size(), 1u);
  }
}

// A file of this machine's id that holds more than it wrote (another
// machine under the same id, reading the same logs) is written over, but
// at most once a minute, so that two such machines do not take turns at the
// sync engine's pace.
TEST(MachineExchange, ANewerFileUnderItsIdIsWrittenOverAtMostOnceAMinute) {
  Exchange x;
  x.add("a");
  x.published();
  auto twin = x.read();
  ASSERT_TRUE(twin);
  x.env.advance(10);
  twin->madeAt = Date{std::floor(x.env.now().secondsSinceReferenceDate)};
  twin->name = "twin";
  AtomicFile::write(x.ownFile(), twin->encoded());
  tell(x, x.ownFile());
  EXPECT_EQ(x.read()->name, "twin");
  ASSERT_EQ(x.env.pendingTimerDelays().size(), 1u);
  EXPECT_NEAR(x.env.pendingTimerDelays()[0], MachineExchange::exportInterval - 10, 1);
  x.env.advance(MachineExchange::exportInterval - 10);
  EXPECT_EQ(x.read()->name, "laptop");
  EXPECT_EQ(x.env.pendingTimers(), 0u);
}

// A copied settings folder: another machine writes under this machine's id
// from logs of its own. This machine takes a new id and writes under it;
// the other's file stays, and both count.
TEST(MachineExchange, AnotherMachineUnderItsIdMakesItTakeANewOne) {
  Exchange x;
  x.add("a");
  x.published();
  const std::string id = x.exchange->machineID();
  auto copy = x.read();
  ASSERT_TRUE(copy);
  x.env.advance(10);
  copy->name = "desk";
  copy->madeAt = Date{std::floor(x.env.now().secondsSinceReferenceDate)};
  copy->fingerprint = KeyFingerprint::of({"desk key"});
  const std::string desk = copy->encoded();
  AtomicFile::write(x.ownFile(), desk);
  tell(x, x.ownFile());

  EXPECT_NE(x.exchange->machineID(), id);
  EXPECT_EQ(x.defaults.stringValue(MachineExchange::machineIDKey), x.exchange->machineID());
  EXPECT_EQ(testing::readFile(x.folder / MachineFolder::fileName(id)), desk);
  ASSERT_TRUE(x.read());
  EXPECT_EQ(x.read()->name, "laptop");
  const MachineRoster& roster = x.exchange->roster();
  ASSERT_EQ(roster.machines.size(), 2u);
  EXPECT_EQ(roster.machines[1].name, "desk");
  EXPECT_EQ(roster.machines[1].standing, Standing::counted);
}

// A write that fails says why, in the exchange and in the settings the
// command line reads, and is tried again when the folder changes or once a
// minute has passed.
TEST(MachineExchange, AWriteThatFailsIsShownAndTriedAgain) {
  struct Case {
    const char* name;
    std::function<void(Exchange&)> fail;
    std::function<void(Exchange&)> mend;
    std::string problem;  // part of what fileProblem() says
    bool toldOfTheMend;   // the mend is a change the watcher tells of
  };
  const Case cases[] = {
      {"no folder", [](Exchange& x) { std::filesystem::remove_all(x.folder); },
       [](Exchange& x) { std::filesystem::create_directories(x.folder); }, "does not exist", true},
      // Root may write anywhere: a folder in the file's place stops the rename.
      {"the file's name taken",
       [](Exchange& x) {
         std::filesystem::remove(x.ownFile());
         std::filesystem::create_directories(x.ownFile() / "in the way");
       },
       [](Exchange& x) { std::filesystem::remove_all(x.ownFile()); }, "renaming", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange x;
    x.add("a");
    x.published();
    const int changes = x.changes;
    c.fail(x);
    tell(x, x.ownFile(), FileEventFlags::itemRemoved);
    ASSERT_TRUE(x.exchange->fileProblem());
    EXPECT_NE(x.exchange->fileProblem()->find(c.problem), std::string::npos) << *x.exchange->fileProblem();
    EXPECT_EQ(x.defaults.stringValue(MachineExchange::fileProblemKey), x.exchange->fileProblem());
    EXPECT_EQ(MachineExchange::sharing(x.preferences, x.defaults).fileProblem, *x.exchange->fileProblem());
    EXPECT_GT(x.changes, changes);
    ASSERT_EQ(x.env.pendingTimerDelays().size(), 1u);
    EXPECT_LE(x.env.pendingTimerDelays()[0], MachineExchange::exportInterval);

    // Still failing a minute later: tried, and timed again.
    x.env.advance(MachineExchange::exportInterval);
    EXPECT_TRUE(x.exchange->fileProblem());
    EXPECT_EQ(x.env.pendingTimers(), 1u);

    c.mend(x);
    if (c.toldOfTheMend) {
      tell(x, x.folder, FileEventFlags::itemCreated | FileEventFlags::itemIsDir);
    } else {
      x.env.advance(MachineExchange::exportInterval);
    }
    EXPECT_TRUE(x.read());
    EXPECT_FALSE(x.exchange->fileProblem());
    EXPECT_FALSE(x.defaults.stringValue(MachineExchange::fileProblemKey));
    EXPECT_TRUE(MachineExchange::sharing(x.preferences, x.defaults).fileProblem.empty());
  }
}

// The file is its owner's alone, unless the folder is one its group writes
// into (shared between user ids): then its group's too, less the umask.
TEST(MachineExchange, TheFileFollowsAFolderItsGroupWritesInto) {
  using std::filesystem::perms;
  const mode_t umask = ::umask(0);
  ::umask(umask);
  const perms group = perms::group_read | perms::group_write;
  const struct {
    perms folder;
    perms file;
  } cases[] = {
      {perms(0700), AtomicFile::privateMode},
      {perms(0755), AtomicFile::privateMode},
      {perms(02770), (AtomicFile::privateMode | group) & ~perms(umask)},
      {perms(0775), (AtomicFile::privateMode | group) & ~perms(umask)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.folder));
    Exchange x;
    std::filesystem::permissions(x.folder, c.folder);
    x.add("a");
    x.published();
    EXPECT_EQ(std::filesystem::status(x.ownFile()).permissions() & perms::all, c.file);
  }
}

// Turned on before the folder exists: the file is there once the folder is.
TEST(MachineExchange, SharingTurnedOnBeforeTheFolderExistsWritesOnceItIs) {
  Exchange x;
  std::filesystem::remove_all(x.folder);
  x.add("a");
  x.published();
  EXPECT_TRUE(x.exchange->fileProblem());
  std::filesystem::create_directories(x.folder);
  tell(x, x.folder, FileEventFlags::itemCreated | FileEventFlags::itemIsDir);
  EXPECT_TRUE(x.read());
  EXPECT_FALSE(x.exchange->fileProblem());
}

// Only the folder's own entries are watched, and only a machine file or the
// folder itself asks for a read.
TEST(MachineExchange, OnlyTheTopLevelIsWatchedAndOnlyMachineFilesAskForARead) {
  Exchange x;
  EXPECT_EQ(x.env.lastStream()->depth, WatchDepth::topLevel);
  const std::vector<std::string> folders{"/home/a/Sync", "/data/Sync"};
  const struct {
    std::vector<std::string> paths;
    bool read;
  } cases[] = {
      {{"/home/a/Sync/d.tokvane-machine"}, true},
      {{"/data/Sync/d.tokvane-machine"}, true},
      {{"/home/a/Sync"}, true},  // made, removed, or to be read whole
      {{"/home/a"}, true},       // above it, while it is waited for
      {{"/home/a/Sync/photo.jpg", "/home/a/Sync/notes"}, false},
      {{"/home/a/Sync/.syncthing.d.tokvane-machine.tmp"}, false},
      {{"/home/a/Sync/.d.tokvane-machine.Xy12zW"}, false},
      {{"/home/a/Sync/d.tokvane-machine.sync-conflict-20250101-000000-ABCDEFG"}, false},
      {{"/home/a/Sync/photo.jpg", "/home/a/Sync/e.tokvane-machine"}, true},
      {{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paths.empty() ? "none" : c.paths.back());
    EXPECT_EQ(MachineExchange::asksForRead(c.paths, folders), c.read);
  }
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
