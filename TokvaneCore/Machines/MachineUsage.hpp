#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Machines/MachineRoster.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Summary/LedgerRows.hpp"
#include "TokvaneCore/Summary/UsageSummary.hpp"

namespace tokvane {

class UsageStore;

// Every machine in one view: this machine's rows and those of every machine
// the roster counts, summed into the same summary the views show of this
// machine alone, and each machine's own figures over the same days. The one
// place the figures of several machines are put together.
struct MachineUsage {
  // One machine's figures over the window.
  struct Total {
    std::string machineID;
    std::string name;
    MachineRoster::Standing standing = MachineRoster::Standing::counted;
    double costUSD = 0;
    int64_t tokens = 0;  // processed tokens

    friend bool operator==(const Total&, const Total&) = default;
  };

  // This machine and every counted machine.
  UsageSummary allMachines;
  // Every machine of the roster whose file was read (this machine first,
  // then the roster's order), counted or not.
  std::vector<Total> totals;

  friend bool operator==(const MachineUsage&, const MachineUsage&) = default;

  // How many machines allMachines counts, this one included.
  int countedMachines() const;

  // `own` is this machine's rows; the summary covers the last `days` local
  // days of `calendar` up to the day of `now`, priced with `prices`. A
  // machine's rows are priced by this machine's price list, so every row of
  // a model costs the same whichever machine counted it.
  static MachineUsage make(const LedgerRows& own, const MachineRoster& roster, int days, Date now,
                           const Calendar& calendar, const PriceTable& prices);

  // What a program without the engine's watch needs (the command line): this
  // machine's summary and the view of every machine, read now from the
  // ledger and the folder.
  struct Report;
  static Report read(UsageStore& store, const std::filesystem::path& folder, const std::string& thisID,
                     const std::string& thisName, int days, Date now, const Calendar& calendar,
                     const PriceTable& prices);
};

struct MachineUsage::Report {
  UsageSummary thisMachine;
  MachineRoster roster;
  MachineUsage usage;
};

}  // namespace tokvane
