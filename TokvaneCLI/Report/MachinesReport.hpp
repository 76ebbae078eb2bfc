#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Machines/MachineRoster.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Summary/LedgerRows.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"

namespace tokvane::cli {

// `tokvane report machines` as values: the machines of the shared folder as
// the Machines page lists them (this machine first, then those counted,
// those left out and the files that could not be read), each with its
// standing and its figures over the range, made by the popover's own
// function for every machine (MachineUsage::make).
struct MachinesReport {
  struct Machine {
    std::string name;       // empty for a file that could not be read
    std::string fileName;   // empty for this machine
    std::string machineID;  // this machine's may be empty (sharing never ran)
    MachineRoster::Standing standing = MachineRoster::Standing::refused;
    std::string status;  // the page's words: "Counted", "Same logs as this machine", "Needs a newer Tokvane", ...
    bool counted = false;
    std::optional<Date> updated;  // when its file was made; none for this machine
    // Its processed tokens and cost over the range; none for a file that
    // could not be read.
    std::optional<int64_t> totalTokens;
    std::optional<double> costUSD;

    friend bool operator==(const Machine&, const Machine&) = default;
  };

  bool sharing = false;  // whether this machine shares its usage (the settings)
  std::string folder;    // the shared folder
  bool folderFound = false;
  // Whether a first index was still filling this machine's ledger.
  bool partial = false;
  // Why the sharing program could not write this machine's file when it
  // last tried; empty when it could.
  std::string fileProblem;
  std::string firstDay;  // the range's day keys, both included
  std::string lastDay;
  std::vector<ProviderID> providers;  // whose rows are counted, in the order asked; empty: all
  std::vector<Machine> machines;
  // Of the machines counted, over the range.
  int countedMachines = 0;
  int64_t totalTokens = 0;
  double totalCostUSD = 0;  // priced rows only
  bool hasUnknownPrices = false;

  // The report of `roster` (this machine's rows are `own`) over the days
  // from `firstDay` to `lastDay` (day keys), counting only `providers` (all
  // when empty), the days placed by `calendar` from the local day of `now`.
  static MachinesReport make(const MachineRoster& roster, const LedgerRows& own, const std::string& firstDay,
                             const std::string& lastDay, const std::vector<ProviderID>& providers,
                             const PriceTable& prices, const Calendar& calendar, Date now);

  // "thisMachine", "counted", "stale", "sameLogsAsThis", "sameLogsAs",
  // "copyOfThis", "refused": a standing as the JSON and CSV forms name it.
  static std::string_view standingKey(MachineRoster::Standing standing);

  friend bool operator==(const MachinesReport&, const MachinesReport&) = default;
};

}  // namespace tokvane::cli
