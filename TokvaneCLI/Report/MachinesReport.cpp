/*
 * Builds the machines report from a roster and this machine's rows. Each machine's rows, and this
 * machine's own, are narrowed to the providers asked for. They are handed, with the range's
 * window, to MachineUsage::make, the function the popover uses. One report row is then made for
 * each roster machine, in the roster's order, with that machine's figures looked up by file name.
 */
#include "TokvaneCLI/Report/MachinesReport.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "TokvaneCLI/Report/CivilDay.hpp"
#include "TokvaneCLI/Report/UsageReport.hpp"
#include "TokvaneCore/Machines/MachineUsage.hpp"

namespace tokvane::cli {

namespace {

// The rows of the providers asked for (all when none is named).
LedgerRows ofProviders(const LedgerRows& rows, const std::vector<ProviderID>& providers) {
  // With no providers named, the rows are returned as they are, every provider kept.
  if (providers.empty()) return rows;
  const auto asked = [&](ProviderID provider) {
    return std::find(providers.begin(), providers.end(), provider) != providers.end();
  };
  LedgerRows kept;
  for (const auto& row : rows.daily) {
    if (asked(row.provider)) kept.daily.push_back(row);
  }
  for (const auto& group : rows.sessions) {
    if (asked(group.provider)) kept.sessions.push_back(group);
  }
  return kept;
}

// Every day key from `first` to `last`, both included.
std::set<std::string> daysFrom(const std::string& first, const std::string& last) {
  std::set<std::string> days;
  const std::optional<CivilDay> from = CivilDay::fromKey(first);
  const std::optional<CivilDay> to = CivilDay::fromKey(last);
  // A key that does not read as a day gives no days; a first day after the last gives none either,
  // as the loop never runs.
  if (!from || !to) return days;
  for (int64_t serial = from->serial(); serial <= to->serial(); ++serial) {
    // Serials rise one by one, so each key sorts after those already in the set, and the end hint
    // places it at once.
    days.insert(days.end(), CivilDay::fromSerial(serial).key());
  }
  return days;
}

}  // namespace

std::string_view MachinesReport::standingKey(MachineRoster::Standing standing) {
  using Standing = MachineRoster::Standing;
  switch (standing) {
    case Standing::thisMachine: return "thisMachine";
    case Standing::counted: return "counted";
    case Standing::stale: return "stale";
    case Standing::sameLogsAsThis: return "sameLogsAsThis";
    case Standing::sameLogsAs: return "sameLogsAs";
    case Standing::copyOfThis: return "copyOfThis";
    case Standing::refused: return "refused";
  }
  // Reached only for a value outside the enumerators.
  return "refused";
}

MachinesReport MachinesReport::make(const MachineRoster& roster, const LedgerRows& own, const std::string& firstDay,
                                    const std::string& lastDay, const std::vector<ProviderID>& providers,
                                    const PriceTable& prices, const Calendar& calendar, Date now) {
  MachinesReport report;
  report.folderFound = roster.folderFound;
  report.firstDay = firstDay;
  report.lastDay = lastDay;
  report.providers = providers;

  // Only the providers asked for: each machine's rows without the others.
  MachineRoster counted = roster;
  if (!providers.empty()) {
    for (MachineRoster::Machine& machine : counted.machines) {
      // A machine with no file (this machine, or a file that could not be read) has no rows to
      // narrow.
      if (!machine.file) continue;
      // A new file for the copy, so the file that the caller's roster points to keeps all its
      // rows.
      auto file = std::make_shared<MachineFile>(*machine.file);
      file->rows = ofProviders(file->rows, providers);
      machine.file = std::move(file);
    }
  }
  const MachineUsage usage = MachineUsage::make(
      ofProviders(own, providers), counted, UsageReport::windowOf(daysFrom(firstDay, lastDay), calendar, now), prices);
  report.countedMachines = usage.countedMachines();
  report.totalTokens = usage.allMachines.tokens.processed();
  report.totalCostUSD = usage.allMachines.totalCostUSD;
  report.hasUnknownPrices = usage.allMachines.hasUnknownPrices;

  // Each machine's figures by its file name (this machine's is empty), found
  // at once however many files the folder holds.
  std::unordered_map<std::string_view, const MachineUsage::Total*> totals;
  // The string_view keys point into `usage`, which outlives the map. Should two totals share a
  // file name, try_emplace keeps the first.
  for (const MachineUsage::Total& total : usage.totals) totals.try_emplace(total.fileName, &total);
  report.machines.reserve(roster.machines.size());
  for (const MachineRoster::Machine& machine : roster.machines) {
    Machine row;
    row.name = machine.name;
    row.fileName = machine.fileName;
    row.machineID = machine.machineID;
    row.standing = machine.standing;
    row.status = machine.standingText();
    row.counted = machine.isCounted();
    row.updated = machine.madeAt;
    // A machine with no total, such as a file that could not be read, keeps none for tokens and
    // cost.
    if (const auto total = totals.find(machine.fileName); total != totals.end()) {
      row.totalTokens = total->second->tokens;
      row.costUSD = total->second->costUSD;
    }
    report.machines.push_back(std::move(row));
  }
  return report;
}

}  // namespace tokvane::cli
