#include "TokvaneCore/Machines/MachineUsage.hpp"

#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Machines/MachineFolder.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"

namespace tokvane {

MachineUsage MachineUsage::make(const UsageRows& own, const MachineRoster& roster, int days, Date now,
                                const Calendar& calendar, const PriceTable& prices) {
  MachineUsage usage;
  UsageRows all = own;
  for (const MachineRoster::Machine& machine : roster.machines) {
    const bool thisMachine = machine.standing == MachineRoster::Standing::thisMachine;
    if (!thisMachine && !machine.file) continue;
    const UsageRows& rows = thisMachine ? own : machine.file->rows;
    const UsageSummary alone = rows.summarize(days, now, calendar, prices);
    usage.totals.push_back(
        Total{machine.machineID, machine.name, machine.standing, alone.totalCostUSD, alone.tokens.processed()});
    if (!thisMachine && machine.isCounted()) all.append(rows);
  }
  usage.allMachines = all.summarize(days, now, calendar, prices);
  return usage;
}

int MachineUsage::countedMachines() const {
  int count = 0;
  for (const Total& total : totals) {
    if (total.standing == MachineRoster::Standing::thisMachine || total.standing == MachineRoster::Standing::counted ||
        total.standing == MachineRoster::Standing::stale) {
      ++count;
    }
  }
  return count;
}

MachineUsage::Report MachineUsage::read(UsageStore& store, const std::filesystem::path& folder,
                                        const std::string& thisID, const std::string& thisName, int days, Date now,
                                        const Calendar& calendar, const PriceTable& prices) {
  const UsageRows::DayRange range = UsageRows::window(days, now, calendar);
  const UsageRows own = store.rows(range.first, range.last);
  const std::vector<uint64_t> ownHashes = KeyFingerprint::hashes(store.newestKeys(KeyFingerprint::keysRecognised));
  MachineFolder reader;
  const MachineFolder::Scan scan = reader.scan(folder, now, calendar);
  Report report;
  report.thisMachine = own.summarize(days, now, calendar, prices);
  report.roster = MachineRoster::assess(scan, thisID, thisName, ownHashes, true, now);
  report.usage = make(own, report.roster, days, now, calendar, prices);
  return report;
}

}  // namespace tokvane
