#include "TokvaneCore/Machines/MachineUsage.hpp"

#include <cstddef>

#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Machines/MachineFolder.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneCore/Summary/SummaryWindow.hpp"

namespace tokvane {

MachineUsage MachineUsage::make(const LedgerRows& own, const MachineRoster& roster, int days, Date now,
                                const Calendar& calendar, const PriceTable& prices) {
  // One pass over every machine's rows: the counted ones make the summary,
  // and each gets its own figures on the way.
  std::vector<UsageSummary::Part> parts;
  std::vector<const MachineRoster::Machine*> machines;
  for (const MachineRoster::Machine& machine : roster.machines) {
    const bool thisMachine = machine.standing == MachineRoster::Standing::thisMachine;
    if (!thisMachine && !machine.file) continue;
    parts.push_back(UsageSummary::Part{thisMachine ? &own : &machine.file->rows, thisMachine || machine.isCounted()});
    machines.push_back(&machine);
  }
  // Without this machine in the roster (nothing read yet), its rows alone.
  if (machines.empty() || machines.front()->standing != MachineRoster::Standing::thisMachine) {
    parts.insert(parts.begin(), UsageSummary::Part{&own, true});
    machines.insert(machines.begin(), nullptr);
  }
  std::vector<UsageSummary::PartTotal> figures;
  MachineUsage usage;
  usage.allMachines = UsageSummary::make(parts, SummaryWindow::lastDays(days, now, calendar), prices, &figures);
  for (std::size_t i = 0; i < machines.size(); ++i) {
    if (!machines[i]) continue;
    usage.totals.push_back(
        Total{machines[i]->machineID, machines[i]->name, machines[i]->standing, figures[i].costUSD, figures[i].tokens});
  }
  return usage;
}

int MachineUsage::countedMachines() const {
  int count = 0;
  for (const Total& total : totals) {
    if (MachineRoster::isCounted(total.standing)) ++count;
  }
  return count;
}

MachineUsage::Report MachineUsage::read(UsageStore& store, const std::filesystem::path& folder,
                                        const std::string& thisID, const std::string& thisName, int days, Date now,
                                        const Calendar& calendar, const PriceTable& prices) {
  const SummaryWindow window = SummaryWindow::lastDays(days, now, calendar);
  const LedgerRows own = store.rows(window.firstKey, window.lastKey);
  const std::vector<uint64_t> ownHashes = KeyFingerprint::hashes(store.newestKeys(KeyFingerprint::keysRecognised));
  MachineFolder reader;
  const MachineFolder::Scan scan = reader.scan(folder, now, calendar);
  Report report;
  report.thisMachine = UsageSummary::make(own, window, prices);
  report.roster = MachineRoster::assess(scan, thisID, thisName, ownHashes, true, now);
  report.usage = make(own, report.roster, days, now, calendar, prices);
  return report;
}

}  // namespace tokvane
