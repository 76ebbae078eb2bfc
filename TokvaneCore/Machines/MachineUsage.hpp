#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Machines/MachineRoster.hpp"
#include "TokvaneCore/Machines/OwnFileRecord.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Summary/LedgerRows.hpp"
#include "TokvaneCore/Summary/SummaryWindow.hpp"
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
    int64_t tokens = 0;    // processed tokens
    std::string fileName;  // the roster's file name (empty for this machine): two files may share an id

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

  // `own` is this machine's rows; the summary covers the days of `window`,
  // priced with `prices`. The rows of a machine whose clock runs days ahead
  // of this one's (MachineRoster::Machine::daysAhead) are counted on this
  // machine's days. A machine's rows are priced by this machine's
  // price list, so every row of a model costs the same whichever machine
  // counted it.
  static MachineUsage make(const LedgerRows& own, const MachineRoster& roster, const SummaryWindow& window,
                           const PriceTable& prices);

  // The rows allMachines sums, in one list: this machine's, then those of
  // each machine the roster counts, in its order. For a reader that sums
  // them by other periods (the command line's reports per day, week or
  // month); UsageSummary::make of them over a window is make()'s summary.
  static LedgerRows countedRows(const LedgerRows& own, const MachineRoster& roster);

  // The machines of `folder` as this machine counts them, read now by a
  // program without the engine's watch (the command line): the folder is
  // scanned and this machine's newest keys are read from `store` to tell a
  // machine that reads the same logs, and `written` (OwnFileRecord::read)
  // tells its own file from a copy, as the engine does
  // (MachineRoster::judge). Nothing is written.
  static MachineRoster readRoster(UsageStore& store, const std::filesystem::path& folder, const std::string& thisID,
                                  const std::string& thisName, const std::optional<OwnFileRecord::Written>& written,
                                  Date now, const Calendar& calendar);
};

}  // namespace tokvane
