// The shared folder: which names a scan reads, and that it reads a file
// again only once it changed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Machines/MachineFolder.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

using testing::TempDir;
using testing::writeFile;

const FixedOffsetCalendar utc;
const Date now = *ISO8601::parse("2026-12-13T12:00:00Z");

MachineFile machine(const std::string& id, const std::string& name) {
  MachineFile file;
  file.machineID = id;
  file.name = name;
  file.madeAt = now - 60;
  file.rows.daily = {{ProviderID::codex, "gpt-5", "2026-12-13", TokenCounts{5, 0, 0, 0, 1, 0}, std::nullopt}};
  return file;
}

const std::string idA = std::string(32, 'a');

TEST(MachineFolder, NamesLeftBehindBySyncEnginesAreNotRead) {
  struct Case {
    const char* name;
    bool read;
  };
  const Case cases[] = {
      {"aaaa.tokvane-machine", true},
      {"aaaa.sync-conflict-20261213-120000-ABCDEFG.tokvane-machine", false},
      {"aaaa (conflicted copy 2026-12-13).tokvane-machine", false},
      {"aaaa (Ann's conflicted copy 2026-12-13).tokvane-machine", false},
      {".syncthing.aaaa.tokvane-machine.tmp", false},
      {"~syncthing~aaaa.tokvane-machine.tmp", false},
      {".aaaa.tokvane-machine.Xy12Ab", false},
      {"aaaa.tokvane-machine.part", false},
      {"aaaa.tokvane-machine~", false},
      {".tokvane-machine", false},
      {"notes.txt", false},
      {"aaaa.tokvane-machine.json", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MachineFolder::isMachineFileName(c.name), c.read) << c.name;
  EXPECT_EQ(MachineFolder::fileName(idA), idA + ".tokvane-machine");
}

TEST(MachineFolder, ScanReadsMachineFilesAndNamesTheOnesItRefuses) {
  TempDir dir;
  writeFile(dir / MachineFolder::fileName(idA), machine(idA, "Laptop").encoded());
  writeFile(dir / "bbbb.tokvane-machine", "not ours");
  writeFile(dir / (idA + ".sync-conflict-20261213-120000-ABCDEFG.tokvane-machine"), "ignored");
  writeFile(dir / "readme.txt", "ignored");
  ASSERT_EQ(::symlink((dir / "readme.txt").c_str(), (dir / "cccc.tokvane-machine").c_str()), 0);

  MachineFolder folder;
  const MachineFolder::Scan scan = folder.scan(dir.path(), now, utc);
  EXPECT_TRUE(scan.folderFound);
  ASSERT_EQ(scan.entries.size(), 3u);
  EXPECT_EQ(scan.entries[0].fileName, idA + ".tokvane-machine");
  ASSERT_TRUE(scan.entries[0].file);
  EXPECT_EQ(scan.entries[0].file->name, "Laptop");
  EXPECT_EQ(scan.entries[1].refusal->problem, MachineFile::Problem::notOurs);
  // A link is never followed.
  EXPECT_EQ(scan.entries[2].fileName, "cccc.tokvane-machine");
  EXPECT_EQ(scan.entries[2].refusal->problem, MachineFile::Problem::unreadable);
}

TEST(MachineFolder, AFileIsReadAgainOnlyOnceItChanged) {
  TempDir dir;
  const auto path = dir / MachineFolder::fileName(idA);
  writeFile(path, machine(idA, "Laptop").encoded());
  MachineFolder folder;
  // The same MachineFolder object scans twice, so the second scan can hand back the shared pointer
  // it kept from the first rather than decoding the file again.
  const auto first = folder.scan(dir.path(), now, utc);
  const auto second = folder.scan(dir.path(), now, utc);
  ASSERT_EQ(second.entries.size(), 1u);
  // The same object: not read again.
  EXPECT_EQ(first.entries[0].file.get(), second.entries[0].file.get());

  // Rewriting the file with a new name changes it, so the third scan must decode it again, and the
  // new name shows that it did.
  writeFile(path, machine(idA, "Laptop, renamed").encoded());
  const auto third = folder.scan(dir.path(), now, utc);
  ASSERT_TRUE(third.entries[0].file);
  EXPECT_EQ(third.entries[0].file->name, "Laptop, renamed");
}

TEST(MachineFolder, AFileOverTheBoundIsRefusedUnread) {
  TempDir dir;
  // The file is one byte past maxBytes. Its bytes would not decode anyway, so getting tooLarge
  // rather than a decoding problem shows the size is checked before the file is read.
  writeFile(dir / "dddd.tokvane-machine", std::string(MachineFile::maxBytes + 1, 'x'));
  MachineFolder folder;
  const auto scan = folder.scan(dir.path(), now, utc);
  ASSERT_EQ(scan.entries.size(), 1u);
  EXPECT_EQ(scan.entries[0].refusal->problem, MachineFile::Problem::tooLarge);
}

TEST(MachineFolder, AMissingFolderIsSaidSo) {
  TempDir dir;
  MachineFolder folder;
  // This path under the temporary folder is never created. The scan reports folderFound as false
  // with no entries instead of failing.
  const auto scan = folder.scan(dir / "none", now, utc);
  EXPECT_FALSE(scan.folderFound);
  EXPECT_TRUE(scan.entries.empty());
}

}  // namespace
}  // namespace tokvane
