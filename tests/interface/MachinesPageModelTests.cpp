// The Machines page's rows and the summary tabs' choice of whose usage they
// show, as pure values.

#include <gtest/gtest.h>

#include <memory>

#include "Tokvane/Popover/SummaryTabPage.hpp"
#include "Tokvane/Settings/MachinesPageModel.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"

namespace tokvane {
namespace {

using Standing = MachineRoster::Standing;

// A zero-offset calendar, so dates such as "Dec 3" are written in UTC.
const FixedOffsetCalendar utc;
const Date now = *ISO8601::parse("2026-12-13T12:00:00Z");

// An empty name gives an empty file name, as this machine's own entry has none; its id and title
// are the same as the name.
MachineRoster::Machine machine(const std::string& name, Standing standing, std::optional<Date> madeAt) {
  MachineRoster::Machine m;
  m.fileName = name.empty() ? "" : name + ".tokvane-machine";
  m.machineID = name;
  m.name = name;
  m.standing = standing;
  m.madeAt = madeAt;
  return m;
}

// Checks every standing in one roster. Rows come out in roster order, with this machine first and
// the refused file last.
TEST(MachinesPageModel, EachMachineSaysWhenItWroteWhatItCostAndWhyItIsNotCounted) {
  MachineRoster roster;
  MachineRoster::Machine self = machine("", Standing::thisMachine, std::nullopt);
  self.name = "laptop";
  MachineRoster::Machine fast = machine("fast", Standing::counted, now + 3 * 86400.0);
  // Its file claims to be made three days ahead of now. It is still counted and reads "just now",
  // and the clock lead is given separately in the row's note.
  fast.clockAhead = 3 * 86400.0;
  roster.machines = {self, machine("desk", Standing::counted, now - 180), fast,
                     machine("old", Standing::stale, *ISO8601::parse("2026-12-03T10:00:00Z")),
                     machine("twin", Standing::sameLogsAsThis, now - 30)};
  // Two copies of this machine's file: one id, one standing, each its own figures.
  for (const char* copy : {"copy1", "copy2"}) {
    // Both copies share the id "laptop-id" but keep their own file names and totals, so each gets
    // a row with its own cost.
    roster.machines.push_back(machine(copy, Standing::copyOfThis, now - 600));
    roster.machines.back().machineID = "laptop-id";
  }
  // A refused file has no name, so its file name stands in as the row's title and it gets no time
  // or cost.
  MachineRoster::Machine refused;
  refused.fileName = "x.tokvane-machine";
  refused.refusal = MachineFile::Refusal{MachineFile::Problem::newerFormat, {}};
  roster.machines.push_back(refused);
  MachineUsage usage;
  // Totals are matched to machines; the twin and the copies carry costs but are shown as not
  // counted.
  usage.totals = {{"", "laptop", Standing::thisMachine, 12.5, 100, ""},
                  {"desk", "desk", Standing::counted, 3.25, 10, "desk.tokvane-machine"},
                  {"fast", "fast", Standing::counted, 2, 2, "fast.tokvane-machine"},
                  {"old", "old", Standing::stale, 1, 1, "old.tokvane-machine"},
                  {"twin", "twin", Standing::sameLogsAsThis, 12.5, 100, "twin.tokvane-machine"},
                  {"laptop-id", "copy1", Standing::copyOfThis, 4, 4, "copy1.tokvane-machine"},
                  {"laptop-id", "copy2", Standing::copyOfThis, 7, 7, "copy2.tokvane-machine"}};

  // Here the this-machine row takes its $12.50 from the usage totals, not from the own cost of 99
  // passed in.
  const auto rows = MachinesPageModel::rows(roster, usage, 99, now, utc);
  using Row = MachinesPageModel::Row;
  const std::vector<Row> expected = {
      {"this", "laptop", "This machine", "$12.50", "", true},
      {"desk.tokvane-machine", "desk", "Updated 3 min ago", "$3.25", "", true},
      // Counted, and the page names how far its clock is ahead.
      {"fast.tokvane-machine", "fast", "Updated just now", "$2.00", "Counted, clock 3 days ahead", true},
      {"old.tokvane-machine", "old", "Not updated since Dec 3", "$1.00", "Stale, still counted", true},
      {"twin.tokvane-machine", "twin", "Updated just now", "$12.50", "Same logs as this machine", false},
      {"copy1.tokvane-machine", "copy1", "Updated 10 min ago", "$4.00", "Copy of this machine's file", false},
      {"copy2.tokvane-machine", "copy2", "Updated 10 min ago", "$7.00", "Copy of this machine's file", false},
      {"x.tokvane-machine", "x.tokvane-machine", "", "", "Needs a newer Tokvane", false},
  };
  EXPECT_EQ(rows, expected);
  // An empty footer when other machines are present.
  EXPECT_EQ(MachinesPageModel::machinesFooter(rows), "");

  // Alone in the folder: no figures of every machine were made; this
  // machine's cost is its own summary's, and the footer says what to do.
  MachineRoster alone;
  alone.machines = {self};
  // Without usage figures the this-machine row shows the own cost that is passed in.
  const auto own = MachinesPageModel::rows(alone, std::nullopt, 12.5, now, utc);
  EXPECT_EQ(own, (std::vector<Row>{{"this", "laptop", "This machine", "$12.50", "", true}}));
  EXPECT_NE(MachinesPageModel::machinesFooter(own).find("No other machine"), std::string::npos);
}

// A folder full of junk is a few rows a person can read: the machines up to
// the limit and a count of the rest, then one row per reason of refusal.
TEST(MachinesPageModel, AFullFolderIsAFewRows) {
  MachineRoster roster;
  MachineRoster::Machine self = machine("", Standing::thisMachine, std::nullopt);
  self.name = "laptop";
  roster.machines = {self};
  // Fifty more machines than the row cap allows, to check the overflow row's count.
  const std::size_t machines = MachinesPageModel::maxMachineRows + 50;
  for (std::size_t i = 0; i < machines; ++i) {
    roster.machines.push_back(machine("m" + std::to_string(i), Standing::counted, now - 60));
  }
  const auto refuse = [&](const std::string& file, MachineFile::Problem problem, const std::string& detail = {}) {
    MachineRoster::Machine refused;
    refused.fileName = file;
    refused.refusal = MachineFile::Refusal{problem, detail};
    roster.machines.push_back(refused);
  };
  for (int i = 0; i < 20000; ++i)
    refuse("junk" + std::to_string(i) + ".tokvane-machine", MachineFile::Problem::notOurs);
  refuse("a.tokvane-machine", MachineFile::Problem::absurd, "a day in 2099");
  refuse("b.tokvane-machine", MachineFile::Problem::absurd, "a negative count");
  refuse("new.tokvane-machine", MachineFile::Problem::newerFormat);

  const auto rows = MachinesPageModel::rows(roster, std::nullopt, 1, now, utc);
  // This machine, the capped machines, one "more" row, then three refusal rows: two groups and one
  // single file.
  ASSERT_EQ(rows.size(), 1 + MachinesPageModel::maxMachineRows + 1 + 3);
  EXPECT_EQ(rows[0].id, "this");
  // The last listed machine is m99; the rest are only counted in the "more" row.
  EXPECT_EQ(rows[MachinesPageModel::maxMachineRows].title, "m99");
  using Row = MachinesPageModel::Row;
  const std::vector<Row> tail(rows.end() - 4, rows.end());
  // Refusals of one kind are grouped into one row. It names the first two files and counts the
  // rest with thousands separators. A newer-format file keeps a row of its own.
  const std::vector<Row> expected = {
      {"more", "50 more machines", "Every machine: tokvane report machines", "", "", false},
      {"refused:Not a Tokvane file", "20,000 files", "junk0.tokvane-machine, junk1.tokvane-machine and 19,998 more", "",
       "Not a Tokvane file", false},
      {"refused:Impossible values", "2 files", "a.tokvane-machine, b.tokvane-machine", "", "Impossible values", false},
      {"new.tokvane-machine", "new.tokvane-machine", "", "", "Needs a newer Tokvane", false},
  };
  EXPECT_EQ(tail, expected);
}

TEST(MachinesPageModel, TheFooterSaysWhatLeavesTheMachineOrThatTheFolderIsMissing) {
  // With the second flag true and no write error the footer is the fixed shared text. When it is
  // false the footer says the path does not exist. A write error is appended after "could not be
  // written:".
  EXPECT_EQ(MachinesPageModel::folderFooter(true, true, "/home/a/Sync"), MachinesPageModel::sharedText);
  EXPECT_NE(MachinesPageModel::folderFooter(true, false, "/home/a/Sync").find("/home/a/Sync does not exist"),
            std::string::npos);
  EXPECT_NE(MachinesPageModel::folderFooter(true, true, "/home/a/Sync", "writing: No space left on device")
                .find("could not be written: writing: No space left on device"),
            std::string::npos);
}

TEST(MachinesPageModel, AFolderUnderTheHomeIsShownFromTilde) {
  const struct {
    const char* folder;
    const char* home;
    const char* shown;
  } cases[] = {
      {"/home/a/Sync", "/home/a", "~/Sync"},
      {"/home/a/Sync", "/home/a/", "~/Sync"},
      {"/home/a", "/home/a", "~"},
      {"/home/ab/Sync", "/home/a", "/home/ab/Sync"},  // another user's home
      {"/srv/sync", "/home/a", "/srv/sync"},
      {"/home/a/Sync", "", "/home/a/Sync"},
      {"/Sync", "/", "/Sync"},
  };
  for (const auto& c : cases) EXPECT_EQ(MachinesPageModel::folderText(c.folder, c.home), c.shown) << c.folder;
}

// The all-machines summary is shown, and the scope offered, only when usage figures count some
// other machine. A twin with the same logs does not count. When the scope is thisMachine, the own
// summary is shown while the choice is still offered.
TEST(SummaryTabPageScope, AllMachinesOnlyWhileAnotherIsCountedAndChosen) {
  UsageSummary own;
  own.totalCostUSD = 1;
  MachineUsage alone;
  alone.totals = {{"", "laptop", Standing::thisMachine, 1, 1}, {"t", "twin", Standing::sameLogsAsThis, 1, 1}};
  MachineUsage two = alone;
  two.totals.push_back({"d", "desk", Standing::counted, 2, 2});
  two.allMachines.totalCostUSD = 3;
  struct Case {
    const char* name;
    std::optional<MachineUsage> usage;
    MachineScope scope;
    double shown;
    bool offered;
  };
  const Case cases[] = {
      {"sharing off", std::nullopt, MachineScope::all, 1, false},
      {"no other machine counted", alone, MachineScope::all, 1, false},
      {"all machines", two, MachineScope::all, 3, true},
      {"this machine chosen", two, MachineScope::thisMachine, 1, true},
  };
  for (const Case& c : cases) {
    const auto shown = SummaryTabPage::shownSummary(own, c.usage, c.scope);
    EXPECT_EQ(shown.summary->totalCostUSD, c.shown) << c.name;
    EXPECT_EQ(shown.offersScope, c.offered) << c.name;
  }
}

}  // namespace
}  // namespace tokvane
