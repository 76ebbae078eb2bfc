// The modes of the files the program writes: what the umask allows and no
// more, and the user's own files (the ledger, the snapshot, the settings)
// for the user alone.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TokvaneCore/Foundation/AtomicFile.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Store/LedgerFile.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "tests/support/FileModes.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::fileMode;
using testing::TempDir;
using testing::UmaskScope;

// Each case writes one file under its own umask and expects the asked mode with the umask's bits
// cleared. The umask-0 rows show the shared mode is 0666 and the private mode 0600. So shared
// under 027 gives 0640, and private under 0277 gives 0400.
TEST(AtomicFile, WritesTheModeAskedLessTheUmask) {
  struct Case {
    mode_t umask;
    fs::perms mode;
    int expected;
  };
  const Case cases[] = {
      {022, AtomicFile::sharedMode, 0644}, {077, AtomicFile::sharedMode, 0600},   {027, AtomicFile::sharedMode, 0640},
      {0, AtomicFile::sharedMode, 0666},   {022, AtomicFile::privateMode, 0600},  {077, AtomicFile::privateMode, 0600},
      {0, AtomicFile::privateMode, 0600},  {0277, AtomicFile::privateMode, 0400},
  };
  TempDir dir;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("umask " + std::to_string(c.umask) + ", mode " + std::to_string(int(c.mode)));
    const fs::path path = dir / ("file" + std::to_string(index++));
    {
      const UmaskScope umask(c.umask);
      AtomicFile::write(path, "bytes", c.mode);
    }
    EXPECT_EQ(fileMode(path), c.expected);
    EXPECT_EQ(testing::readFile(path), "bytes");
  }
  // The one-argument form is the shared mode.
  const UmaskScope umask(022);
  AtomicFile::write(dir / "plain", "x");
  EXPECT_EQ(fileMode(dir / "plain"), 0644);
}

// Replacing a 0644 file must both change its mode to 0600 and leave the folder with exactly one
// entry, so no temporary file may remain beside the target.
TEST(AtomicFile, ReplacingAFileGivesItTheNewModeAndLeavesNoTemporary) {
  TempDir dir;
  const UmaskScope umask(022);
  const fs::path path = dir / "settings.json";
  AtomicFile::write(path, "old");
  ASSERT_EQ(fileMode(path), 0644);
  AtomicFile::write(path, "new", AtomicFile::privateMode);
  EXPECT_EQ(fileMode(path), 0600);
  EXPECT_EQ(testing::readFile(path), "new");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(LedgerFile, ANewLedgerAndItsLogAndIndexArePrivateWhateverTheUmask) {
  // Umask 0 would let a plain create be readable and writable by everyone, so both masks must
  // still give 0600.
  for (const mode_t mask : {mode_t(0), mode_t(022)}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    TempDir dir;
    const UmaskScope umask(mask);
    const fs::path ledger = dir / "usage.sqlite";
    UsageStore store(ledger);
    EXPECT_EQ(fileMode(ledger), 0600);
    // A write makes the log beside it, in its mode, as the index.
    const UsageEvent event{ProviderID::claude, "claude-sonnet-4-5", "s1", "k1", Date{1.7e9}, {1, 2, 3, 4, 5, 6}, {}};
    ASSERT_EQ(store.ingest({event}, FixedOffsetCalendar()), 1);
    ASSERT_TRUE(fs::exists(ledger.string() + "-wal"));
    ASSERT_TRUE(fs::exists(ledger.string() + "-shm"));
    EXPECT_EQ(fileMode(ledger.string() + "-wal"), 0600);
    EXPECT_EQ(fileMode(ledger.string() + "-shm"), 0600);
  }
}

TEST(LedgerFile, AnExistingLedgerLosesOnlyTheOthersBits) {
  struct Case {
    int before;
    int after;
  };
  // The owner's bits are kept and the group's and others' are cleared: 0644 becomes 0600, and 0444
  // becomes 0400, so no write bit is added.
  const Case cases[] = {{0644, 0600}, {0666, 0600}, {0600, 0600}, {0640, 0600}, {0444, 0400}, {0400, 0400}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.before));
    TempDir dir;
    const fs::path ledger = dir / "usage.sqlite";
    // All three files start in the same mode, so makePrivate must reach the log and index as well
    // as the ledger.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      testing::writeFile(ledger.string() + suffix, "");
      ASSERT_EQ(::chmod((ledger.string() + suffix).c_str(), mode_t(c.before)), 0);
    }
    LedgerFile::makePrivate(ledger.string());
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(fileMode(ledger.string() + suffix), c.after) << suffix;
  }
  // An older ledger still opens and is private from then on.
  TempDir dir;
  const fs::path ledger = dir / "usage.sqlite";
  { UsageStore first(ledger); }
  ASSERT_EQ(::chmod(ledger.c_str(), 0644), 0);
  UsageStore reopened(ledger);
  EXPECT_EQ(fileMode(ledger), 0600);
}

// makePrivate must not create a file named ":memory:", nor the folder of a path that does not
// exist.
TEST(LedgerFile, LeavesMemoryAndUnreachablePathsToSQLite) {
  TempDir dir;
  LedgerFile::makePrivate(":memory:");
  EXPECT_FALSE(fs::exists(":memory:"));
  LedgerFile::makePrivate((dir / "missing-folder" / "usage.sqlite").string());
  EXPECT_FALSE(fs::exists(dir / "missing-folder"));
}

}  // namespace
}  // namespace tokvane
