#include "TokvaneCore/Machines/MachineUsage.hpp"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Machines/MachineFolder.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneCore/Summary/SummaryWindow.hpp"

namespace tokvane {

namespace {

// Every machine whose rows were read, this machine first, each with its
// rows and whether they count: the one rule of what every machine's view
// adds up. `machines` gets the roster's machine of each part (none for
// this machine's rows while the roster lacks it).
// A machine's rows with each day moved `days` earlier: the days of a machine
// whose clock runs that many days ahead, put on this machine's.
LedgerRows movedBack(const LedgerRows& rows, int days) {
  static const FixedOffsetCalendar utc;
  const auto move = [&](const std::string& day) {
    const std::optional<Date> noon = ISO8601::parse(day + "T12:00:00Z");
    const std::optional<Date> moved = noon ? utc.addingDays(*noon, -days) : std::nullopt;
    return moved ? dayKey(*moved, utc) : day;
  };
  LedgerRows result = rows;
  for (LedgerRows::Daily& row : result.daily) row.day = move(row.day);
  for (LedgerRows::Sessions& group : result.sessions) group.day = move(group.day);
  return result;
}

// Every machine whose rows were read, this machine first, each with its
// rows (those of a machine whose clock runs days ahead moved back onto this
// machine's days, kept in `moved`) and whether they count: the one rule of
// what every machine's view adds up. `machines` gets the roster's machine
// of each part (none for this machine's rows while the roster lacks it).
std::vector<UsageSummary::Part> partsOf(const LedgerRows& own, const MachineRoster& roster,
                                        std::deque<LedgerRows>& moved,
                                        std::vector<const MachineRoster::Machine*>* machines = nullptr) {
  std::vector<UsageSummary::Part> parts;
  std::vector<const MachineRoster::Machine*> of;
  for (const MachineRoster::Machine& machine : roster.machines) {
    const bool thisMachine = machine.standing == MachineRoster::Standing::thisMachine;
    if (!thisMachine && !machine.file) continue;
    const LedgerRows* rows = thisMachine ? &own : &machine.file->rows;
    if (!thisMachine && machine.daysAhead() > 0) rows = &moved.emplace_back(movedBack(*rows, machine.daysAhead()));
    parts.push_back(UsageSummary::Part{rows, machine.isCounted()});
    of.push_back(&machine);
  }
  // Without this machine in the roster (nothing read yet), its rows alone.
  if (of.empty() || of.front()->standing != MachineRoster::Standing::thisMachine) {
    parts.insert(parts.begin(), UsageSummary::Part{&own, true});
    of.insert(of.begin(), nullptr);
  }
  if (machines) *machines = std::move(of);
  return parts;
}

}  // namespace

MachineUsage MachineUsage::make(const LedgerRows& own, const MachineRoster& roster, const SummaryWindow& window,
                                const PriceTable& prices) {
  // One pass over every machine's rows: the counted ones make the summary,
  // and each gets its own figures on the way.
  std::vector<const MachineRoster::Machine*> machines;
  std::deque<LedgerRows> moved;
  const std::vector<UsageSummary::Part> parts = partsOf(own, roster, moved, &machines);
  std::vector<UsageSummary::PartTotal> figures;
  MachineUsage usage;
  usage.allMachines = UsageSummary::make(parts, window, prices, &figures);
  for (std::size_t i = 0; i < machines.size(); ++i) {
    if (!machines[i]) continue;
    usage.totals.push_back(Total{machines[i]->machineID, machines[i]->name, machines[i]->standing, figures[i].costUSD,
                                 figures[i].tokens, machines[i]->fileName});
  }
  return usage;
}

LedgerRows MachineUsage::countedRows(const LedgerRows& own, const MachineRoster& roster) {
  LedgerRows rows;
  std::deque<LedgerRows> moved;
  for (const UsageSummary::Part& part : partsOf(own, roster, moved)) {
    if (!part.counted) continue;
    rows.daily.insert(rows.daily.end(), part.rows->daily.begin(), part.rows->daily.end());
    rows.sessions.insert(rows.sessions.end(), part.rows->sessions.begin(), part.rows->sessions.end());
  }
  return rows;
}

int MachineUsage::countedMachines() const {
  int count = 0;
  for (const Total& total : totals) {
    if (MachineRoster::isCounted(total.standing)) ++count;
  }
  return count;
}

MachineRoster MachineUsage::readRoster(UsageStore& store, const std::filesystem::path& folder,
                                       const std::string& thisID, const std::string& thisName,
                                       const std::optional<OwnFileRecord::Written>& written, Date now,
                                       const Calendar& calendar) {
  const std::vector<uint64_t> ownHashes = KeyFingerprint::hashes(store.newestKeys(KeyFingerprint::keysRecognised));
  MachineFolder reader;
  return MachineRoster::judge(reader.scan(folder, now, calendar), thisID, thisName, ownHashes, written, now);
}

}  // namespace tokvane
