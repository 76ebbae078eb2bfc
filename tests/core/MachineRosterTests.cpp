// Which machines of the shared folder add to the totals, and why the others
// do not; and the view of every machine put together from their rows.

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Machines/MachineRoster.hpp"
#include "TokvaneCore/Machines/MachineUsage.hpp"
#include "TokvaneCore/Machines/OwnFileRecord.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Summary/SummaryWindow.hpp"
#include "TokvaneCore/Summary/UsageSummary.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

using Standing = MachineRoster::Standing;

const FixedOffsetCalendar utc;
const Date now = *ISO8601::parse("2026-12-13T12:00:00Z");
const std::string thisID(32, '0');

std::string id(char c) { return std::string(32, c); }

std::vector<std::string> keys(const std::string& prefix, int n) {
  std::vector<std::string> result;
  result.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) result.push_back(prefix + std::to_string(i));
  return result;
}

MachineFolder::Entry entry(char c, const std::string& name, const std::vector<std::string>& eventKeys,
                           int64_t tokens = 100, double ageSeconds = 60, std::string fileName = "") {
  auto file = std::make_shared<MachineFile>();
  file->machineID = id(c);
  file->name = name;
  file->madeAt = now - ageSeconds;
  file->rows.daily = {{ProviderID::claude, "flat", "2026-12-13", TokenCounts{tokens, 0, 0, 0, 0, 0}, std::nullopt}};
  file->fingerprint = KeyFingerprint::of(eventKeys);
  if (fileName.empty()) fileName = MachineFolder::fileName(file->machineID);
  return MachineFolder::Entry{fileName, file, std::nullopt};
}

std::map<std::string, Standing> standings(const MachineRoster& roster) {
  std::map<std::string, Standing> result;
  for (const auto& machine : roster.machines)
    result[machine.name.empty() ? machine.fileName : machine.name] = machine.standing;
  return result;
}

TEST(KeyFingerprint, TheSameKeysInAnotherOrderGiveTheSameFingerprint) {
  std::vector<std::string> forward = keys("msg_", 1000);
  std::vector<std::string> backward(forward.rbegin(), forward.rend());
  EXPECT_EQ(KeyFingerprint::of(forward), KeyFingerprint::of(backward));
  EXPECT_EQ(KeyFingerprint::of(forward).size(), KeyFingerprint::size);
  EXPECT_TRUE(KeyFingerprint::overlaps(KeyFingerprint::of(forward), KeyFingerprint::hashes(backward)));
  EXPECT_FALSE(KeyFingerprint::overlaps(KeyFingerprint::of(forward), KeyFingerprint::hashes(keys("resp_", 1000))));
  // A machine that read half of the same events still overlaps.
  const std::vector<std::string> half(forward.begin(), forward.begin() + 500);
  EXPECT_TRUE(KeyFingerprint::overlaps(KeyFingerprint::of(half), KeyFingerprint::hashes(forward)));
  EXPECT_TRUE(KeyFingerprint::of({}).empty());
}

TEST(MachineRoster, EachFileGetsItsStanding) {
  const std::vector<std::string> ownKeys = keys("own_", 300);
  MachineFolder::Scan scan;
  scan.folderFound = true;
  scan.entries = {
      entry('a', "Desk", keys("desk_", 300)),
      entry('b', "Old box", keys("old_", 300), 100, MachineRoster::staleAfter + 1),
      entry('c', "Synced home", ownKeys),
      entry('0', "Clone of this", keys("clone_", 10), 100, 60, "copy.tokvane-machine"),
      entry('d', "Renamed", keys("ren_", 10), 100, 60, "renamed.tokvane-machine"),
      MachineFolder::Entry{"broken.tokvane-machine", nullptr,
                           MachineFile::Refusal{MachineFile::Problem::newerFormat, {}}},
      // This machine's own file is passed over.
      entry('0', "This", ownKeys),
  };
  const MachineRoster roster =
      MachineRoster::assess(scan, thisID, "This", KeyFingerprint::hashes(ownKeys), /*ownFileIsOurs=*/true, now);
  const std::map<std::string, Standing> expected = {
      {"This", Standing::thisMachine},
      {"Desk", Standing::counted},
      {"Old box", Standing::stale},
      {"Synced home", Standing::sameLogsAsThis},
      {"Clone of this", Standing::copyOfThis},
      {"Renamed", Standing::refused},
      {"broken.tokvane-machine", Standing::refused},
  };
  EXPECT_EQ(standings(roster), expected);
  // This machine, those counted, those left out, the files not read.
  std::vector<std::string> order;
  for (const auto& machine : roster.machines) order.push_back(machine.name.empty() ? machine.fileName : machine.name);
  EXPECT_EQ(order, (std::vector<std::string>{"This", "Desk", "Old box", "Clone of this", "Synced home",
                                             "broken.tokvane-machine", "Renamed"}));
  EXPECT_TRUE(roster.hasOtherCounted());
  EXPECT_EQ(roster.countedFiles().size(), 2u);
}

TEST(MachineRoster, OwnFileWrittenByAnotherMachineIsACopy) {
  MachineFolder::Scan scan;
  scan.entries = {entry('0', "Other writer", keys("x_", 10))};
  const auto roster = MachineRoster::assess(scan, thisID, "This", {}, /*ownFileIsOurs=*/false, now);
  ASSERT_EQ(roster.machines.size(), 2u);
  EXPECT_EQ(roster.machines[1].standing, Standing::copyOfThis);
  EXPECT_FALSE(roster.hasOtherCounted());
}

TEST(MachineRoster, OfOtherMachinesReadingTheSameLogsOneCounts) {
  const std::vector<std::string> shared = keys("shared_", 500);
  const std::vector<std::string> behind(shared.begin(), shared.begin() + 400);
  struct Case {
    const char* name;
    MachineFolder::Entry first, second;
    std::string counted;
  };
  const Case cases[] = {
      {"the one with more tokens", entry('a', "A", behind, 80), entry('b', "B", shared, 100), "B"},
      {"on equal tokens the one made last", entry('a', "A", shared, 100, 30), entry('b', "B", shared, 100, 90), "A"},
      {"on a full tie the smaller id", entry('b', "B", shared, 100), entry('a', "A", shared, 100), "A"},
  };
  for (const Case& c : cases) {
    MachineFolder::Scan scan;
    scan.entries = {c.first, c.second};
    const auto roster = MachineRoster::assess(scan, thisID, "This", {}, true, now);
    for (const auto& machine : roster.machines) {
      if (machine.standing == Standing::thisMachine) continue;
      if (machine.name == c.counted) {
        EXPECT_EQ(machine.standing, Standing::counted) << c.name;
      } else {
        EXPECT_EQ(machine.standing, Standing::sameLogsAs) << c.name;
        EXPECT_EQ(machine.sameAs, c.counted) << c.name;
      }
    }
  }
}

// Sameness is transitive: A shares keys with B and B with C, so one of the
// three counts even though A and C share none. Judged by the hashes the
// files hold, not by comparing every pair.
TEST(MachineRoster, MachinesJoinedThroughAThirdAreOneGroup) {
  std::vector<std::string> first = keys("ab_", 300);
  std::vector<std::string> second = keys("bc_", 300);
  std::vector<std::string> bKeys = first;
  bKeys.insert(bKeys.end(), second.begin(), second.end());
  MachineFolder::Scan scan;
  scan.entries = {entry('a', "A", first, 100), entry('b', "B", bKeys, 300), entry('c', "C", second, 200),
                  entry('d', "D", keys("d_", 300), 50)};
  ASSERT_FALSE(KeyFingerprint::overlaps(scan.entries[0].file->fingerprint, scan.entries[2].file->fingerprint));
  const auto roster = MachineRoster::assess(scan, thisID, "This", {}, true, now);
  const std::map<std::string, Standing> expected = {
      {"This", Standing::thisMachine}, {"A", Standing::sameLogsAs}, {"B", Standing::counted},
      {"C", Standing::sameLogsAs},     {"D", Standing::counted},
  };
  EXPECT_EQ(standings(roster), expected);

  // A file that reads this machine's logs too, listed between two that
  // read each other's, keeps them one group all the same.
  const std::vector<std::string> ownKeys = keys("own_", 300);
  std::vector<std::string> both = first;
  both.insert(both.end(), ownKeys.begin(), ownKeys.end());
  scan.entries = {entry('a', "A", first, 100), entry('b', "X", both, 900), entry('c', "C", first, 200)};
  const auto withOwn = MachineRoster::assess(scan, thisID, "This", KeyFingerprint::hashes(ownKeys), true, now);
  const std::map<std::string, Standing> expectedWithOwn = {
      {"This", Standing::thisMachine},
      {"A", Standing::sameLogsAs},
      {"X", Standing::sameLogsAsThis},
      {"C", Standing::counted},
  };
  EXPECT_EQ(standings(withOwn), expectedWithOwn);
}

// The engine and the command line judge this machine's own file alike: by
// what it recorded of its last write beside its ledger.
TEST(MachineRoster, OwnFileIsOursOnlyAsRecorded) {
  MachineFolder::Scan scan;
  scan.entries = {entry('0', "This", keys("x_", 10), 100, 600)};
  const Date madeAt = now - 600;
  const struct {
    const char* what;
    std::optional<OwnFileRecord::Written> record;
    bool copy;
  } cases[] = {
      {"nothing recorded", std::nullopt, false},
      {"the time last written", OwnFileRecord::Written{thisID, madeAt}, false},
      {"an older copy restored", OwnFileRecord::Written{thisID, madeAt + 120}, true},
      {"another machine wrote under this id", OwnFileRecord::Written{thisID, madeAt - 120}, true},
      {"a record of an id given up", OwnFileRecord::Written{id('9'), madeAt + 120}, false},
  };
  for (const auto& c : cases) {
    const auto roster = MachineRoster::judge(scan, thisID, "This", {}, c.record, now);
    EXPECT_EQ(roster.machines.size(), c.copy ? 2u : 1u) << c.what;
    if (c.copy && roster.machines.size() == 2) {
      EXPECT_EQ(roster.machines[1].standing, Standing::copyOfThis) << c.what;
    }
  }
}

TEST(OwnFileRecord, ReadsBackWhatWasWrittenAndNothingElse) {
  const testing::TempDir dir;
  const auto path = OwnFileRecord::in(dir.path());
  EXPECT_EQ(OwnFileRecord::read(path), std::nullopt);
  OwnFileRecord::write(path, {thisID, now});
  EXPECT_EQ(OwnFileRecord::read(path), (OwnFileRecord::Written{thisID, now}));
  for (const std::string& bytes : {std::string(), std::string("tokvane-written ") + thisID + " 2026-12-13T12:00:00Z",
                                   std::string("tokvane-written x 2026-12-13T12:00:00Z\n"),
                                   std::string("tokvane-written ") + thisID + " yesterday\n", std::string(300, 'a')}) {
    testing::writeFile(path, bytes);
    EXPECT_EQ(OwnFileRecord::read(path), std::nullopt) << bytes;
  }
}

TEST(MachineRoster, UpdatedTextCountsWholeMinutesHoursAndDays) {
  const struct {
    double age;
    const char* text;
  } cases[] = {
      {0, "just now"},
      {59.9, "just now"},
      {-7200, "just now"},  // written by a clock ahead of this one
      {60, "1 min ago"},
      {3 * 60 + 59, "3 min ago"},
      {3599, "59 min ago"},
      {3600, "1 h ago"},
      {23 * 3600 + 3599, "23 h ago"},
      {86400, "1 day ago"},
      {6 * 86400 + 86399, "6 days ago"},
      {400 * 86400, "400 days ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(MachineRoster::updatedText(now - c.age, now), c.text) << c.age;
}

// A machine whose clock runs ahead is counted, and the page says by how much.
TEST(MachineRoster, AClockAheadIsCountedAndNamed) {
  const struct {
    double ahead;  // seconds its file's time is ahead of this clock
    const char* text;
  } cases[] = {
      {30, "Counted"},
      {3599, "Counted"},
      {3601, "Counted, clock 1 h ahead"},
      {5 * 3600 + 1800, "Counted, clock 5 h ahead"},
      {86400 + 7260, "Counted, clock 1 day ahead"},
      {3 * 86400 + 60, "Counted, clock 3 days ahead"},
  };
  for (const auto& c : cases) {
    MachineFolder::Scan scan;
    scan.entries = {entry('a', "Fast", keys("fast_", 10), 100, -c.ahead)};
    const auto roster = MachineRoster::assess(scan, thisID, "This", {}, true, now);
    ASSERT_EQ(roster.machines.size(), 2u);
    EXPECT_EQ(roster.machines[1].standing, Standing::counted) << c.ahead;
    EXPECT_EQ(roster.machines[1].standingText(), c.text) << c.ahead;
    // This clock moving on a little does not change the roster.
    EXPECT_EQ(MachineRoster::assess(scan, thisID, "This", {}, true, now + 1), roster) << c.ahead;
  }
}

PriceTable prices() {
  ModelPrice flat;
  flat.input = 1;
  return PriceTable({{"flat", flat}});
}

TEST(MachineUsage, EveryMachineSumsAsIfOneLedgerHeldTheirRows) {
  LedgerRows own;
  own.daily = {{ProviderID::claude, "flat", "2026-12-13", TokenCounts{1'000'000, 0, 0, 0, 0, 0}, std::nullopt},
               {ProviderID::codex, "gpt-x", "2026-12-01", TokenCounts{7, 0, 0, 0, 0, 0}, std::nullopt}};
  own.sessions = {{ProviderID::claude, "2026-12-13", 2}};
  MachineFolder::Scan scan;
  scan.entries = {entry('a', "Desk", keys("desk_", 10), 2'000'000), entry('c', "Same", keys("own_", 10), 5'000'000)};
  // An old row of another machine, outside 30 days, is not in the window.
  std::const_pointer_cast<MachineFile>(scan.entries[0].file)
      ->rows.daily.push_back({ProviderID::claude, "flat", "2026-10-01", TokenCounts{9, 0, 0, 0, 0, 0}, std::nullopt});
  std::const_pointer_cast<MachineFile>(scan.entries[0].file)->rows.sessions = {{ProviderID::claude, "2026-12-12", 1}};
  const auto roster = MachineRoster::assess(scan, thisID, "This", KeyFingerprint::hashes(keys("own_", 10)), true, now);

  const SummaryWindow window = SummaryWindow::lastDays(30, now, utc);
  const MachineUsage usage = MachineUsage::make(own, roster, window, prices());

  LedgerRows union_ = own;
  const LedgerRows& desk = scan.entries[0].file->rows;
  union_.daily.insert(union_.daily.end(), desk.daily.begin(), desk.daily.end());
  union_.sessions.insert(union_.sessions.end(), desk.sessions.begin(), desk.sessions.end());
  EXPECT_EQ(usage.allMachines, UsageSummary::make(union_, window, prices()));
  // The rows it sums, as one list for a reader that sums them otherwise:
  // this machine's and the counted machine's, not those of the one reading
  // the same logs.
  EXPECT_EQ(MachineUsage::countedRows(own, roster), union_);
  EXPECT_DOUBLE_EQ(usage.allMachines.totalCostUSD, 3.0);
  EXPECT_EQ(usage.allMachines.sessions, 3);

  ASSERT_EQ(usage.totals.size(), 3u);
  EXPECT_EQ(usage.totals[0], (MachineUsage::Total{thisID, "This", Standing::thisMachine, 1.0, 1'000'007}));
  EXPECT_EQ(usage.totals[1], (MachineUsage::Total{id('a'), "Desk", Standing::counted, 2.0, 2'000'000,
                                                  MachineFolder::fileName(id('a'))}));
  // Listed with its figures, left out of the sum.
  EXPECT_EQ(usage.totals[2], (MachineUsage::Total{id('c'), "Same", Standing::sameLogsAsThis, 5.0, 5'000'000,
                                                  MachineFolder::fileName(id('c'))}));
}

// A machine whose clock runs days ahead writes its usage on its own days:
// every sum puts them back on this machine's, so its usage of today counts
// today, not in three days.
TEST(MachineUsage, AClockDaysAheadCountsOnThisMachinesDays) {
  const struct {
    double ahead;  // seconds its file's time is ahead of this clock
    const char* writtenOn;
    const char* countedOn;
  } cases[] = {
      {3 * 86400 + 120, "2026-12-16", "2026-12-13"},
      {3 * 86400 - 7200, "2026-12-16", "2026-12-13"},  // written two hours ago
      {9 * 86400 + 60, "2026-12-22", "2026-12-13"},
      {5 * 3600, "2026-12-13", "2026-12-13"},  // hours ahead: the same days
      {-600, "2026-12-13", "2026-12-13"},
  };
  const SummaryWindow window = SummaryWindow::lastDays(30, now, utc);
  for (const auto& c : cases) {
    MachineFolder::Scan scan;
    scan.entries = {entry('a', "Fast", keys("fast_", 10), 2'000'000, -c.ahead)};
    auto file = std::const_pointer_cast<MachineFile>(scan.entries[0].file);
    file->rows.daily[0].day = c.writtenOn;
    file->rows.sessions = {{ProviderID::claude, c.writtenOn, 1}};
    const auto roster = MachineRoster::assess(scan, thisID, "This", {}, true, now);
    const LedgerRows counted = MachineUsage::countedRows({}, roster);
    ASSERT_EQ(counted.daily.size(), 1u) << c.ahead;
    EXPECT_EQ(counted.daily[0].day, c.countedOn) << c.ahead;
    ASSERT_EQ(counted.sessions.size(), 1u) << c.ahead;
    EXPECT_EQ(counted.sessions[0].day, c.countedOn) << c.ahead;
    const MachineUsage usage = MachineUsage::make({}, roster, window, prices());
    EXPECT_EQ(usage.allMachines.tokens.processed(), 2'000'000) << c.ahead;
    ASSERT_EQ(usage.totals.size(), 2u) << c.ahead;
    EXPECT_EQ(usage.totals[1].tokens, 2'000'000) << c.ahead;
  }
}

}  // namespace
}  // namespace tokvane
