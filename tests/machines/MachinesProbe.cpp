// tokvane-machines-probe: what the view of every machine holds for one
// machine, read the way the engine reads it (the ledger's own rows, the
// shared folder's files, MachineUsage), for the end-to-end test of the
// shared folder:
//
//   tokvane-machines-probe LEDGER FOLDER MACHINE-ID MACHINE-NAME
//
// prints "total <processed tokens> <cost>" of every machine counted, one
// "machine <file name, "-" for this machine>\t<name>\t<standing>" per
// machine, and one
// "row <provider> <model> <day> <processed tokens>" per provider, model and
// day of the last 30 days over every machine counted.

#include <cstdio>
#include <map>
#include <string>
#include <tuple>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Machines/MachineUsage.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneCore/Summary/SummaryWindow.hpp"

using namespace tokvane;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: tokvane-machines-probe LEDGER FOLDER MACHINE-ID MACHINE-NAME\n");
    return 2;
  }
  try {
    UsageStore::Options options;
    options.access = UsageStore::Access::readOnly;
    UsageStore store(argv[1], options);
    const LocalCalendar calendar;
    const PriceTable prices = PriceTable::bundled();
    const Date now = Date::now();
    const int days = 30;
    const MachineUsage::Report report =
        MachineUsage::read(store, argv[2], argv[3], argv[4], days, now, calendar, prices);

    std::printf("total %lld %.6f\n", static_cast<long long>(report.usage.allMachines.tokens.processed()),
                report.usage.allMachines.totalCostUSD);
    for (const auto& machine : report.roster.machines) {
      std::printf("machine %s\t%s\t%s\n", machine.fileName.empty() ? "-" : machine.fileName.c_str(),
                  machine.name.c_str(), machine.standingText().c_str());
    }
    const SummaryWindow window = SummaryWindow::lastDays(days, now, calendar);
    std::map<std::tuple<std::string, std::string, std::string>, long long> rows;
    const auto add = [&](const LedgerRows& some) {
      for (const auto& row : some.daily) {
        if (!window.holds(row.day)) continue;
        rows[{std::string(rawValue(row.provider)), row.model, row.day}] += row.tokens.processed();
      }
    };
    add(store.rows(window.firstKey, window.lastKey));
    for (const auto& file : report.roster.countedFiles()) add(file->rows);
    for (const auto& [key, tokens] : rows) {
      std::printf("row %s %s %s %lld\n", std::get<0>(key).c_str(), std::get<1>(key).c_str(), std::get<2>(key).c_str(),
                  tokens);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tokvane-machines-probe: %s\n", error.what());
    return 1;
  }
  return 0;
}
