#include "Tokvane/Settings/MachinesPageModel.hpp"

#include "Tokvane/Popover/SummaryDisplay.hpp"
#include "TokvaneCore/Format/MeterFormat.hpp"

namespace tokvane::MachinesPageModel {

std::vector<Row> rows(const MachineRoster& roster, const std::optional<MachineUsage>& usage, double thisMachineCostUSD,
                      Date now, const Calendar& calendar) {
  using Standing = MachineRoster::Standing;
  std::vector<Row> result;
  for (const MachineRoster::Machine& machine : roster.machines) {
    Row row;
    const bool self = machine.standing == Standing::thisMachine;
    row.id = self ? "this" : machine.fileName;
    row.title = machine.name.empty() ? machine.fileName : machine.name;
    row.counted = machine.isCounted();
    if (self) {
      row.subtitle = "This machine";
    } else if (machine.standing == Standing::stale && machine.madeAt) {
      row.subtitle = "Not updated since " +
                     SummaryDisplay::formatDate(*machine.madeAt, SummaryDisplay::DatePattern::monthDay, calendar);
    } else if (machine.madeAt) {
      row.subtitle = "Updated " + MachineRoster::updatedText(*machine.madeAt, now);
    }
    if (!row.counted || machine.standing == Standing::stale) row.status = machine.standingText();
    if (usage) {
      for (const MachineUsage::Total& total : usage->totals) {
        if (total.fileName == machine.fileName) {
          row.cost = MeterFormat::usd(total.costUSD);
          break;
        }
      }
    }
    if (self && row.cost.empty()) row.cost = MeterFormat::usd(thisMachineCostUSD);
    result.push_back(std::move(row));
  }
  return result;
}

std::string folderText(const std::string& folder, const std::string& home) {
  if (home.empty() || home == "/") return folder;
  std::string prefix = home;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (folder == prefix) return "~";
  if (folder.size() > prefix.size() && folder.compare(0, prefix.size(), prefix) == 0 && folder[prefix.size()] == '/') {
    return "~" + folder.substr(prefix.size());
  }
  return folder;
}

std::string machinesFooter(const std::vector<Row>& rows) {
  if (rows.size() != 1) return {};
  return "No other machine has written into this folder yet. On each of them, share this folder with your sync "
         "engine and turn on sharing here.";
}

std::string folderFooter(bool sharing, bool folderFound, const std::string& folder, const std::string& fileProblem) {
  if (sharing && !folderFound) {
    return "The folder " + folder + " does not exist yet: create it, or share it with Syncthing first.";
  }
  if (sharing && !fileProblem.empty()) {
    return "This machine's file could not be written: " + fileProblem +
           ". It is tried again when the folder changes, and every minute.";
  }
  return sharedText;
}

}  // namespace tokvane::MachinesPageModel
