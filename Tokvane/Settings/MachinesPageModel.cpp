/*
 * Turns the machine roster, the per-file usage totals and the paths into the strings the Machines
 * page shows, with no widgets involved. rows() walks the roster once, listing counted and stale
 * machines up to maxMachineRows, counting the rest, and grouping refused files by their reason
 * text; the "more" row and the refused groups are appended after the listed machines. folderText
 * and the two footer functions pick their text from plain arguments, so each can be checked on its
 * own.
 */
#include "Tokvane/Settings/MachinesPageModel.hpp"

#include <map>

#include "Tokvane/Popover/SummaryDisplay.hpp"
#include "TokvaneCore/Format/MeterFormat.hpp"

namespace tokvane::MachinesPageModel {

std::vector<Row> rows(const MachineRoster& roster, const std::optional<MachineUsage>& usage, double thisMachineCostUSD,
                      Date now, const Calendar& calendar) {
  using Standing = MachineRoster::Standing;
  std::vector<Row> result;
  // Keyed by file name; emplace keeps the first total when a file name repeats.
  std::map<std::string, double> costs;  // by file name
  if (usage) {
    for (const MachineUsage::Total& total : usage->totals) costs.emplace(total.fileName, total.costUSD);
  }
  // The files refused, by reason in the order first met.
  struct Refused {
    std::string reason;
    std::vector<const MachineRoster::Machine*> files;
  };
  std::vector<Refused> refused;
  std::map<std::string, std::size_t> refusedIndex;
  std::size_t listed = 0;
  std::size_t more = 0;
  for (const MachineRoster::Machine& machine : roster.machines) {
    if (machine.standing == Standing::refused) {
      // A refused machine without a refusal takes the default Refusal's problem text; files whose
      // text matches share one group.
      const std::string reason(MachineFile::problemText(machine.refusal.value_or(MachineFile::Refusal{}).problem));
      // emplace returns the existing index for a reason met before, or stores the next free slot
      // of refused for a new one.
      const auto [at, added] = refusedIndex.emplace(reason, refused.size());
      if (added) refused.push_back(Refused{reason, {}});
      refused[at->second].files.push_back(&machine);
      continue;
    }
    // This machine is never capped and never counts toward maxMachineRows: with 100 others listed,
    // the 101st other machine and each after it only raise more.
    if (machine.standing != Standing::thisMachine && listed >= maxMachineRows) {
      ++more;
      continue;
    }
    if (machine.standing != Standing::thisMachine) ++listed;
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
    // The status is filled for a machine that is not counted, is stale, or whose clock runs ahead.
    if (!row.counted || machine.standing == Standing::stale || machine.clockAhead > 0) {
      row.status = machine.standingText();
    }
    // A machine other than this one keeps an empty cost when usage has no total for its file.
    if (const auto cost = costs.find(machine.fileName); cost != costs.end()) row.cost = MeterFormat::usd(cost->second);
    if (self && row.cost.empty()) row.cost = MeterFormat::usd(thisMachineCostUSD);
    result.push_back(std::move(row));
  }
  if (more > 0) {
    Row row;
    row.id = "more";
    // For example more = 1 gives "1 more machine", more = 20000 "20,000 more machines".
    row.title =
        MeterFormat::groupedInteger(static_cast<int64_t>(more)) + (more == 1 ? " more machine" : " more machines");
    row.subtitle = "Every machine: tokvane report machines";
    result.push_back(std::move(row));
  }
  for (const Refused& group : refused) {
    Row row;
    // A reason met by one file shows that file like a machine row, titled by name or file name.
    if (group.files.size() == 1) {
      const MachineRoster::Machine& machine = *group.files.front();
      row.id = machine.fileName;
      row.title = machine.name.empty() ? machine.fileName : machine.name;
      row.status = machine.standingText();
    } else {
      // The reason is part of the id, so each group's id differs from every other group's.
      row.id = "refused:" + group.reason;
      row.title = MeterFormat::groupedInteger(static_cast<int64_t>(group.files.size())) + " files";
      // Here the group holds at least two files; with five files named a, b, c, d, e the subtitle
      // is "a, b and 3 more".
      row.subtitle = group.files[0]->fileName + ", " + group.files[1]->fileName;
      if (group.files.size() > 2) {
        row.subtitle += " and " + MeterFormat::groupedInteger(static_cast<int64_t>(group.files.size() - 2)) + " more";
      }
      row.status = group.reason;
    }
    result.push_back(std::move(row));
  }
  return result;
}

std::string folderText(const std::string& folder, const std::string& home) {
  // An empty or root home is not shortened, since every absolute path starts under "/".
  if (home.empty() || home == "/") return folder;
  std::string prefix = home;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (folder == prefix) return "~";
  // The slash after the prefix keeps "/home/uv/x" from being shortened under home "/home/u";
  // "/home/u/Sync" becomes "~/Sync".
  if (folder.size() > prefix.size() && folder.compare(0, prefix.size(), prefix) == 0 && folder[prefix.size()] == '/') {
    return "~" + folder.substr(prefix.size());
  }
  return folder;
}

std::string machinesFooter(const std::vector<Row>& rows) {
  // Exactly one row gives the hint; an empty list (not sharing) or several rows give none.
  if (rows.size() != 1) return {};
  return "No other machine has written into this folder yet. On each of them, share this folder with your sync "
         "engine and turn on sharing here.";
}

std::string folderFooter(bool sharing, bool folderFound, const std::string& folder, const std::string& fileProblem) {
  // A missing folder is reported before a file problem; while not sharing the text is always
  // sharedText.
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
