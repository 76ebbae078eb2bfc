/*
 * Runs `tokvane report` end to end. It resolves the range to day keys and reads the settings to
 * learn whose rows are wanted and whether the shared folder must be read. With no ledger yet, it
 * first makes one by a first index. It then reads the rows, and the roster when needed, from a
 * read-only store. Finally it builds a MachinesReport or a UsageReport and writes it to `out` in
 * the format asked. Exit statuses: 1 for a failure, UsageError::exitStatus for a bad range; a note
 * on `err` follows a report made from a ledger still being filled.
 */
#include "TokvaneCLI/Report/ReportCommand.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <tuple>

#include "TokvaneCLI/Arguments/UsageError.hpp"
#include "TokvaneCLI/Report/FirstIndex.hpp"
#include "TokvaneCLI/Report/MachinesReport.hpp"
#include "TokvaneCLI/Report/ReportText.hpp"
#include "TokvaneCLI/Report/UsageReport.hpp"
#include "TokvaneCore/Machines/MachineUsage.hpp"
#include "TokvaneCore/Machines/OwnFileRecord.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneCore/Store/UsageStoreError.hpp"
#include "TokvaneEngine/Machines/MachineExchange.hpp"
#include "TokvaneEngine/Model/LedgerOpening.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "platform/linux/JSONFileUserDefaults.hpp"

namespace tokvane::cli {

namespace {

// The ledger, opened for reading alone: its pages are not read ahead (a
// damaged page fails the read that reaches it), and a lock that another
// program holds fails the read at once instead of being waited for.
std::unique_ptr<UsageStore> openForReading(const std::filesystem::path& ledger) {
  UsageStore::Options options;
  options.access = UsageStore::Access::readOnly;
  // A zero busy timeout: a lock held by another program fails the read at once.
  options.busyTimeout = std::chrono::milliseconds(0);
  options.checkPages = false;
  return std::make_unique<UsageStore>(ledger, std::move(options));
}

// The one line that says why the ledger could not be read; the file itself
// is always left as it is.
std::string refusal(const std::filesystem::path& ledger, const UsageStoreError& error) {
  std::string why = error.message;
  // Newlines become spaces, so the refusal stays on one line.
  std::replace(why.begin(), why.end(), '\n', ' ');
  if (error.code == UsageStore::newerVersionCode) {
    return "the ledger " + ledger.string() + " was written by a newer version of Tokvane (" + why +
           "); it was left as it is";
  }
  if (UsageStore::isDamage(error)) {
    return "the ledger " + ledger.string() + " is damaged (" + why +
           "); it was left as it is (the tray program keeps it aside and starts a new one)";
  }
  return "cannot read the ledger " + ledger.string() + ": " + why;
}

}  // namespace

int ReportCommand::run(const ReportRequest& request, const Surroundings& surroundings) {
  // Each failure prints one line, prefixed "tokvane: ", and gives status 1.
  const auto fail = [&](const std::string& message) {
    std::fprintf(surroundings.err, "tokvane: %s\n", message.c_str());
    return 1;
  };
  const DayBound since = request.since.value_or(ReportRequest::defaultSince(request.kind));
  // Without --until, "1d": today.
  const DayBound until = request.until.value_or(DayBound{std::nullopt, 1});
  const std::optional<std::string> first = since.dayKey(surroundings.now, surroundings.calendar);
  const std::optional<std::string> last = until.dayKey(surroundings.now, surroundings.calendar);
  // Both bounds are checked alike, and the message names the option and the text as written.
  for (const auto& [option, bound, key] :
       {std::tuple("--since", &since, &first), std::tuple("--until", &until, &last)}) {
    if (!*key) {
      std::fprintf(surroundings.err,
                   "tokvane: report: %s %s falls outside the days a date can name (0001-01-01 to "
                   "9999-12-31)\n",
                   option, bound->text().c_str());
      return UsageError::exitStatus;
    }
  }
  const std::string& firstDay = *first;
  const std::string& lastDay = *last;
  // Day keys are fixed-width "YYYY-MM-DD", so comparing them as text compares the dates:
  // "2025-03-01" > "2025-02-28".
  if (firstDay > lastDay) {
    std::fprintf(surroundings.err, "tokvane: report: --since %s is after --until %s\n", firstDay.c_str(),
                 lastDay.c_str());
    return UsageError::exitStatus;
  }

  // Whose rows: as asked, else as the user chose while sharing is on.
  // Read alone: a damaged settings file is the tray program's to set aside.
  JSONFileUserDefaults defaults(surroundings.settingsFile, {}, JSONFileUserDefaults::Access::readOnly);
  const Preferences preferences(defaults);
  const MachineExchange::Sharing sharing = MachineExchange::sharing(preferences, defaults);
  const bool machinesReport = request.kind == ReportRequest::Kind::machines;
  // An explicit --machines wins; otherwise the choice in the settings counts only while sharing is
  // on.
  const MachineScope scope =
      request.machines.value_or(sharing.on ? preferences.machineScope() : MachineScope::thisMachine);
  // Only reports of rows refuse every machine without sharing; the machines report goes on and
  // lists this machine alone.
  if (!machinesReport && scope == MachineScope::all && !sharing.on) {
    return fail(
        "report: --machines all: this machine does not share its usage with other machines (turn it on in "
        "Settings → Machines, or with `tokvane share on --folder DIR`)");
  }
  // Without sharing, or for this machine's rows alone, the folder is never read and the roster
  // below stays this machine alone.
  const bool readsFolder = sharing.on && (machinesReport || scope == MachineScope::all);

  const std::filesystem::path ledger = ledgerFile(surroundings.dataHome);
  std::error_code missing;
  // Indexes only when the ledger is surely missing. When the check itself fails (its error set),
  // nothing is created, and opening the ledger below reports the problem.
  if (!std::filesystem::exists(ledger, missing) && !missing) {
    const FirstIndex::Result indexed = FirstIndex::run(ledger, surroundings.home, surroundings.calendar,
                                                       surroundings.err, surroundings.progressOnTerminal);
    if (!indexed.ok) return fail(indexed.message);
  }

  LedgerRows rows;
  bool partial = false;
  // This machine alone until the folder is read.
  MachineRoster roster = MachineRoster::assess({}, sharing.machineID, sharing.name, {}, true, surroundings.now);
  try {
    // The store is closed when the try block ends, before the report is made and written.
    const std::unique_ptr<UsageStore> store = openForReading(ledger);
    // Asked before the rows: a fill that ends in between leaves the note
    // on complete rows at worst, never partial rows without it.
    partial = store->beingFilled();
    rows = store->rows(firstDay, lastDay);
    // The roster is read from the shared folder only when readsFolder is set; otherwise it stays
    // as assessed above.
    if (readsFolder) {
      roster = MachineUsage::readRoster(*store, sharing.folder, sharing.machineID, sharing.name,
                                        OwnFileRecord::read(OwnFileRecord::in(ledger.parent_path())), surroundings.now,
                                        surroundings.calendar);
    }
  } catch (const UsageStoreError& error) {
    // Store errors get the worded refusal of `refusal`; any other exception gets its own message.
    return fail(refusal(ledger, error));
  } catch (const std::exception& error) {
    return fail("cannot read the ledger " + ledger.string() + ": " + error.what());
  }

  std::string text;
  if (machinesReport) {
    MachinesReport report = MachinesReport::make(roster, rows, firstDay, lastDay, request.providers,
                                                 PriceTable::bundled(), surroundings.calendar, surroundings.now);
    report.sharing = sharing.on;
    report.folder = sharing.folder.string();
    report.partial = partial;
    report.fileProblem = sharing.fileProblem;
    switch (request.format) {
      case ReportRequest::Format::table:
        text = ReportText::table(report, surroundings.colour, surroundings.now, surroundings.width);
        break;
      case ReportRequest::Format::json: text = ReportText::json(report); break;
      case ReportRequest::Format::csv: text = ReportText::csv(report); break;
    }
  } else {
    // Every machine's rows are those the popover's view of every machine
    // counts, summed here by the report's periods.
    std::optional<int> machines;
    if (scope == MachineScope::all) {
      // Every counted machine's rows replace this machine's alone. `machines` counts the machines
      // counted, for the report's "All machines" line and JSON field.
      rows = MachineUsage::countedRows(rows, roster);
      machines = static_cast<int>(std::count_if(roster.machines.begin(), roster.machines.end(),
                                                [](const MachineRoster::Machine& m) { return m.isCounted(); }));
    }
    UsageReport report = UsageReport::make(request.kind, std::move(rows), firstDay, lastDay, request.providers,
                                           PriceTable::bundled(), surroundings.calendar, surroundings.now);
    report.machines = machines;
    report.partial = partial;
    switch (request.format) {
      case ReportRequest::Format::table:
        text = ReportText::table(report, surroundings.colour, surroundings.width);
        break;
      case ReportRequest::Format::json: text = ReportText::json(report); break;
      case ReportRequest::Format::csv: text = ReportText::csv(report); break;
    }
  }
  // A short write or a failed flush, such as on a closed pipe or a full disk, fails the run even
  // though part of the text may be out.
  if (std::fwrite(text.data(), 1, text.size(), surroundings.out) != text.size() || std::fflush(surroundings.out) != 0) {
    return fail("cannot write the report");
  }
  // The note goes to `err`, after the report, so `out` holds the report alone.
  if (partial) {
    std::fprintf(surroundings.err,
                 "tokvane: note: these totals are partial: the tools' logs are still being read into the ledger for "
                 "the first time (or that reading was stopped before its end; the tray program finishes it)\n");
  }
  return 0;
}

}  // namespace tokvane::cli
