// How the engine opens its ledger by what the file allows: a file that
// cannot be read as a ledger is kept aside and a new ledger begins, one that
// reads but cannot be written is read as it is, and one of a newer version
// is left alone for a temporary ledger.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Store/LedgerOpeningLock.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneEngine/Model/LedgerOpening.hpp"
#include "tests/engine/support/FakeEnv.hpp"
#include "tests/support/LedgerQuery.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/UnprivilegedUser.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::asUnprivilegedUser;
using testing::FakeEnv;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// FakeEnv's clock, 2026-01-01 00:00:00 UTC, as the name of a copy aside gives it.
constexpr const char* stamp = "20260101-000000";

ProviderLimits marker() {
  ProviderLimits limits;
  limits.plan = "stored before";
  limits.status = ProviderStatus::ok;
  limits.fetchedAt = Date::fromUnix(1767225600);
  return limits;
}

UsageEvent event(const std::string& key) {
  UsageEvent made;
  made.provider = ProviderID::claude;
  made.model = "m";
  made.sessionID = "s";
  made.dedupKey = key;
  made.timestamp = Date::fromUnix(1767225600.0);
  made.tokens.uncachedInput = 5;
  return made;
}

// A closed ledger of some pages: the marker limits, a few thousand keys.
void writeLedger(const fs::path& ledger) {
  fs::create_directories(ledger.parent_path());
  UsageStore store(ledger);
  store.setLimits(marker(), ProviderID::codex);
  std::vector<UsageEvent> events;
  events.reserve(3000);
  for (int i = 0; i < 3000; ++i) events.push_back(event("key-" + std::to_string(i)));
  ASSERT_EQ(store.ingest(events, FixedOffsetCalendar()), 3000);
}

void runSQL(const fs::path& ledger, const std::string& sql) {
  testing::LedgerQuery(ledger, testing::LedgerQuery::Access::readWrite).exec(sql);
}

int64_t pageSize(const fs::path& ledger) { return std::stoll(testing::LedgerQuery(ledger).scalar("PRAGMA page_size")); }

void overwrite(const fs::path& path, int64_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

std::string randomBytes(size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  for (char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 16);
  }
  return bytes;
}

// Every file of a folder with its size and a digest of its bytes (equal
// bytes, equal texts; short enough to read in a failure). A shared-memory
// file is SQLite's index of the log, rebuilt by whoever reads: only that it
// is there counts.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().string().ends_with("-shm")) {
      files[entry.path().filename()] = "shared memory";
      continue;
    }
    const std::string bytes = readFile(entry.path());
    uint64_t digest = 14695981039346656037u;
    for (const char byte : bytes) digest = (digest ^ static_cast<unsigned char>(byte)) * 1099511628211u;
    files[entry.path().filename()] = std::to_string(bytes.size()) + " bytes, " + std::to_string(digest);
  }
  return files;
}

// Sets or clears a file's immutable flag (which even root cannot write
// through); false where the file system or the user may not.
bool setImmutable(const fs::path& path, bool immutable) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// Clears the immutable flag of a file when it goes, so that its folder can go.
struct ImmutableFile {
  fs::path path;
  ~ImmutableFile() {
    if (!path.empty()) setImmutable(path, false);
  }
};

enum class Outcome { writable, readOnly, temporary };

TEST(LedgerOpening, EachKindOfFileIsOpenedAsItAllows) {
  const std::string ledgerName = "usage.sqlite";
  const std::string aside = ledgerName + ".damaged-" + stamp;
  struct Case {
    const char* name;
    // Lays out the ledger's folder (which exists) around `ledger`.
    std::function<void(const fs::path& ledger)> layOut;
    Outcome outcome;
    // Whether the stored history is read (the marker limits).
    bool keepsHistory;
    // The files of the folder after opening and closing, as the names they
    // move to from the names laid out (a name missing here: the file stays);
    // none for a ledger that begins anew in place.
    std::map<std::string, std::string> moves;
    // Opening runs as a user who may write nothing but what the folder's
    // permission bits allow.
    bool unprivileged = false;
    // Refuses writing whatever the file's permissions say.
    bool refuseWriting = false;
    // The ledger is made immutable once laid out.
    bool immutable = false;
  };
  const Case cases[] = {
      {"random bytes, with a log and shared memory beside it",
       [](const fs::path& ledger) {
         writeFile(ledger, randomBytes(40000, 1));
         writeFile(ledger.string() + "-wal", randomBytes(5000, 2));
         writeFile(ledger.string() + "-shm", randomBytes(32768, 3));
       },
       Outcome::writable,
       false,
       {{ledgerName, aside}, {ledgerName + "-wal", aside + "-wal"}, {ledgerName + "-shm", aside + "-shm"}}},
      {"a ledger cut in half",
       [](const fs::path& ledger) {
         writeLedger(ledger);
         const std::string bytes = readFile(ledger);
         writeFile(ledger, bytes.substr(0, bytes.size() / 2));
       },
       Outcome::writable,
       false,
       {{ledgerName, aside}}},
      {"a ledger without its seen table",
       [](const fs::path& ledger) {
         writeLedger(ledger);
         runSQL(ledger, "DROP TABLE seen");
       },
       Outcome::writable,
       false,
       {{ledgerName, aside}}},
      {"a ledger with a damaged page",
       [](const fs::path& ledger) {
         writeLedger(ledger);
         // The third page of the file: a page of the seen keys.
         overwrite(ledger, 2 * pageSize(ledger) + 8, std::string(64, '\x5a'));
       },
       Outcome::writable,
       false,
       {{ledgerName, aside}}},
      {"a damaged ledger beside copies kept earlier",
       [](const fs::path& ledger) {
         writeFile(ledger, randomBytes(9000, 4));
         const std::string earlier = ledger.string() + ".damaged-" + stamp;
         writeFile(earlier, "the first copy");
         writeFile(earlier + "-2-wal", "the log of the second copy");
       },
       Outcome::writable,
       false,
       {{ledgerName, aside + "-3"}}},
      // Nothing to keep: SQLite makes a new ledger of it.
      {"an empty file", [](const fs::path& ledger) { writeFile(ledger, ""); }, Outcome::writable, false, {}},
      {"a ledger whose writing is refused",
       [](const fs::path& ledger) { writeLedger(ledger); },
       Outcome::readOnly,
       true,
       {},
       false,
       true},
      {"a write-protected ledger",
       [](const fs::path& ledger) {
         writeLedger(ledger);
         fs::permissions(ledger, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       Outcome::readOnly,
       true,
       {},
       true},
      {"a ledger in a write-protected folder",
       [](const fs::path& ledger) {
         writeLedger(ledger);
         fs::permissions(ledger, fs::perms::all, fs::perm_options::add);
         fs::permissions(ledger.parent_path(),
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       },
       Outcome::readOnly,
       true,
       {},
       true},
      {"an immutable ledger",
       [](const fs::path& ledger) { writeLedger(ledger); },
       Outcome::readOnly,
       true,
       {},
       false,
       false,
       true},
      // An older ledger is read as it is: reading it needs no migration.
      {"a write-protected ledger of the first version",
       [](const fs::path& ledger) {
         writeLedger(ledger);
         runSQL(ledger, "PRAGMA user_version = 1");
       },
       Outcome::readOnly,
       true,
       {},
       false,
       true},
      {"a ledger of a newer version",
       [](const fs::path& ledger) {
         writeLedger(ledger);
         runSQL(ledger, "PRAGMA user_version = " + std::to_string(UsageStore::schemaVersion + 1));
       },
       Outcome::temporary,
       false,
       {}},
      {"a damaged ledger in a write-protected folder",
       [](const fs::path& ledger) {
         writeFile(ledger, randomBytes(9000, 5));
         fs::permissions(ledger.parent_path(),
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       },
       Outcome::temporary,
       false,
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path dataHome = dir / "share";
    const fs::path folder = dataHome / "Tokvane";
    const fs::path ledger = folder / ledgerName;
    fs::create_directories(folder);
    // The unprivileged user may reach the folder and write in it, unless the
    // case says otherwise.
    for (const fs::path& up : {dir.path(), dataHome, folder}) {
      fs::permissions(up, fs::perms::all, fs::perm_options::add);
    }
    c.layOut(ledger);
    ImmutableFile immutable;
    if (c.immutable) {
      if (!setImmutable(ledger, true)) {
        std::cout << "[ SKIPPED  ] " << c.name << ": files cannot be made immutable here\n";
        continue;
      }
      immutable.path = ledger;
    }
    const auto before = filesIn(folder);

    FakeEnv env;
    OpenedLedger opened;
    std::optional<ProviderLimits> history;
    auto open = [&] {
      opened = openLedger(env, dataHome, [&] { return c.refuseWriting; });
      ASSERT_TRUE(opened.store);
      history = opened.store->limits(ProviderID::codex);
    };
    if (c.unprivileged) {
      asUnprivilegedUser(open);
    } else {
      open();
    }
    ASSERT_TRUE(opened.store);
    EXPECT_EQ(opened.temporary, c.outcome == Outcome::temporary);
    EXPECT_EQ(opened.store->isReadOnly(), c.outcome == Outcome::readOnly);
    EXPECT_EQ(history, c.keepsHistory ? std::optional(marker()) : std::nullopt);

    const std::vector<std::string> lines = env.logLines();
    if (c.outcome == Outcome::readOnly) {
      // Nothing is written: a write fails, and nothing changes on disk.
      EXPECT_THROW(opened.store->ingest({event("new")}, FixedOffsetCalendar()), UsageStoreError);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_THAT(lines[0],
                  ::testing::StartsWith("Tokvane: the usage store " + ledger.string() + " cannot be written ("));
      EXPECT_THAT(lines[0], ::testing::EndsWith("trying again at each index run"));
    } else {
      // What is counted now stays for as long as the store lives.
      EXPECT_EQ(opened.store->ingest({event("new")}, FixedOffsetCalendar()), 1);
      EXPECT_EQ(opened.store->ingest({event("new")}, FixedOffsetCalendar()), 0);
    }
    if (c.outcome == Outcome::temporary) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_THAT(lines[0], ::testing::StartsWith("Tokvane: opening the usage store failed ("));
      EXPECT_THAT(lines[0], ::testing::EndsWith("); using a temporary one"));
    }
    if (c.outcome == Outcome::writable && !c.moves.empty()) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_THAT(lines[0], ::testing::StartsWith("Tokvane: the usage store was damaged ("));
      EXPECT_THAT(lines[0], ::testing::EndsWith("; it was moved to " + (folder / c.moves.at(ledgerName)).string() +
                                                " and a new one is started"));
    }
    if (c.outcome == Outcome::writable && c.moves.empty()) {
      EXPECT_THAT(lines, ::testing::IsEmpty());
    }
    opened.store.reset();

    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    std::map<std::string, std::string> expected;
    for (const auto& [name, bytes] : before) {
      const auto move = c.moves.find(name);
      expected[move == c.moves.end() ? name : move->second] = bytes;
    }
    auto after = filesIn(folder);
    if (c.outcome == Outcome::readOnly && !before.count(ledgerName + "-wal")) {
      // SQLite reads a ledger in write-ahead-log mode through a log and its
      // index beside it, made empty where there were none.
      if (after.count(ledgerName + "-wal")) {
        EXPECT_THAT(after[ledgerName + "-wal"], ::testing::StartsWith("0 bytes"));
      }
      after.erase(ledgerName + "-wal");
      after.erase(ledgerName + "-shm");
    }
    if (c.outcome == Outcome::writable) {
      // A new ledger in place of the old one, beside every copy byte for byte.
      ASSERT_EQ(after.count(ledgerName), 1u);
      if (!c.moves.empty()) {
        EXPECT_EQ(expected.count(ledgerName), 0u);
      }
      after.erase(ledgerName);
      expected.erase(ledgerName);
    }
    EXPECT_EQ(after, expected);
  }
}

// A ledger read because it could not be written is taken up, in the same
// store, once it can be.
TEST(LedgerOpening, ReadOnlyLedgerIsTakenUpForWritingInPlace) {
  TempDir dir;
  const fs::path dataHome = dir / "share";
  writeLedger(dataHome / "Tokvane" / "usage.sqlite");
  bool refused = true;
  FakeEnv env;
  OpenedLedger opened = openLedger(env, dataHome, [&] { return refused; });
  UsageStore& store = *opened.store;
  ASSERT_TRUE(store.isReadOnly());

  // Still refused: the store reads on as before.
  EXPECT_THROW(store.reopenForWriting(), UsageStoreError);
  EXPECT_TRUE(store.isReadOnly());
  EXPECT_EQ(store.limits(ProviderID::codex), marker());

  refused = false;
  EXPECT_TRUE(store.reopenForWriting());
  EXPECT_FALSE(store.isReadOnly());
  EXPECT_EQ(store.ingest({event("key-1"), event("fresh")}, FixedOffsetCalendar()), 1);
  EXPECT_EQ(store.limits(ProviderID::codex), marker());
  EXPECT_TRUE(store.reopenForWriting());
}

// The tray program and tokvane-headless started together on a new ledger:
// the later one finds the file the first is making half written. It waits
// for that opening, opens the finished ledger and moves nothing aside (the
// first program would go on writing into the file moved aside).
TEST(LedgerOpening, ALedgerAnotherProgramIsMakingIsWaitedForAndNeverMovedAside) {
  TempDir source;
  writeLedger(source / "usage.sqlite");
  const std::string bytes = readFile(source / "usage.sqlite");
  TempDir dir;
  const fs::path dataHome = dir / "share";
  const fs::path folder = dataHome / "Tokvane";
  const fs::path ledger = folder / "usage.sqlite";
  fs::create_directories(folder);
  std::optional<LedgerOpeningLock> other(std::in_place, ledger.string(), LedgerOpeningLock::Mode::exclusive);
  ASSERT_TRUE(other->held());
  writeFile(ledger, bytes.substr(0, bytes.size() / 2));

  FakeEnv env;
  OpenedLedger opened;
  std::thread opener([&] { opened = openLedger(env, dataHome); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  writeFile(ledger, bytes);
  other.reset();
  opener.join();
  ASSERT_TRUE(opened.store);
  EXPECT_FALSE(opened.temporary);
  EXPECT_FALSE(opened.store->isReadOnly());
  EXPECT_EQ(opened.store->limits(ProviderID::codex), marker());
  EXPECT_THAT(env.logLines(), ::testing::IsEmpty());
  opened.store.reset();
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos) << entry.path();
  }
}

// A ledger that cannot be read as one, but that a connection holds open
// (another program that opened it before it broke, or one still writing
// it): moved aside, that program's counts would go on into the copy, out of
// view for good. It stays where it is, the engine goes on with a temporary
// ledger and says why; once nobody holds it, it is moved aside as always.
TEST(LedgerOpening, ADamagedLedgerAnotherConnectionHoldsOpenStaysWhereItIs) {
  TempDir dir;
  const fs::path dataHome = dir / "share";
  const fs::path folder = dataHome / "Tokvane";
  const std::string ledgerName = "usage.sqlite";
  const fs::path ledger = folder / ledgerName;
  writeLedger(ledger);
  overwrite(ledger, 2 * pageSize(ledger) + 8, std::string(64, '\x5a'));
  const auto before = filesIn(folder);
  {
    // Its first pages still read: the holder keeps SQLite's locks on it.
    testing::LedgerQuery holder(ledger);
    ASSERT_EQ(holder.scalar("PRAGMA user_version"), std::to_string(UsageStore::schemaVersion));
    FakeEnv env;
    const OpenedLedger opened = openLedger(env, dataHome);
    ASSERT_TRUE(opened.store);
    EXPECT_TRUE(opened.temporary);
    ASSERT_EQ(env.logLines().size(), 1u);
    EXPECT_THAT(env.logLines()[0], ::testing::StartsWith("Tokvane: opening the usage store failed ("));
    EXPECT_THAT(env.logLines()[0],
                ::testing::EndsWith("; left where it is: another program has it open); using a temporary one"));
  }
  // The ledger as it was; nothing beside it but the log and its index the
  // holder's reading made.
  auto after = filesIn(folder);
  EXPECT_THAT(after[ledgerName + "-wal"], ::testing::StartsWith("0 bytes"));
  after.erase(ledgerName + "-wal");
  after.erase(ledgerName + "-shm");
  EXPECT_EQ(after, before);

  FakeEnv env;
  const OpenedLedger opened = openLedger(env, dataHome);
  ASSERT_TRUE(opened.store);
  EXPECT_FALSE(opened.temporary);
  ASSERT_EQ(env.logLines().size(), 1u);
  EXPECT_THAT(env.logLines()[0], ::testing::StartsWith("Tokvane: the usage store was damaged ("));
  EXPECT_TRUE(fs::exists(folder / (std::string("usage.sqlite.damaged-") + stamp)));
}

}  // namespace
}  // namespace tokvane
