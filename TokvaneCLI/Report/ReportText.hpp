#pragma once

#include <cstddef>
#include <string>

#include "TokvaneCLI/Report/MachinesReport.hpp"
#include "TokvaneCLI/Report/UsageReport.hpp"
#include "TokvaneCore/Foundation/Date.hpp"

namespace tokvane::cli {

// A report as text in the three formats `tokvane report` writes.
struct ReportText {
  // The JSON form's version: raised when a key changes meaning or goes.
  static constexpr int jsonVersion = 1;

  // Aligned columns with a header and a total line; with `colour`, the
  // header and the total in bold and rows without a price dimmed. With
  // every machine's rows, a last line says how many machines they come from.
  // In `width` columns of a terminal (0: no limit): the model's names are
  // cut, then the counts that make up the total left out (a line says so).
  static std::string table(const UsageReport& report, bool colour, std::size_t width = 0);
  // {"version", "report", "since", "until", "providers", "machines",
  // "partial", "rows", "total"}: "machines" is "this" or "all" (then
  // "countedMachines" follows), "partial" whether a first index was still
  // filling the ledger;
  // each row an object with "day", "week" (its Monday) or "month" (none for
  // models), "provider", "model", the six counts "uncachedInput",
  // "cacheRead", "cacheWrite5m", "cacheWrite1h", "output", "reasoning",
  // "totalTokens" (all but reasoning), "costUSD" (null without a price) and
  // "approximate"; a sessions row has "day", "provider", "sessions",
  // "totalTokens", "costUSD" and "approximate".
  static std::string json(const UsageReport& report);
  // RFC 4180: a header line, then one record per row, the JSON form's keys
  // as the columns; CRLF line ends, fields quoted where they need it; an
  // absent cost is an empty field; costs in the shortest text that reads
  // back as the same number.
  static std::string csv(const UsageReport& report);

  // The machines: name, status, last update (as the app words it: "3m ago"
  // at `now`), tokens and cost, a total line of the machines counted, and a
  // line when sharing is off or the folder is not there; with `colour`, the
  // header and the total in bold and the machines not counted dimmed.
  // In `width` columns (0: no limit), the machines' names cut to fit.
  static std::string table(const MachinesReport& report, bool colour, Date now, std::size_t width = 0);
  // {"version", "report": "machines", "since", "until", "providers",
  // "sharing", "folder", "folderFound", "partial", "machines", "total"}: each machine an
  // object with "name", "machineID", "file" (null for this machine),
  // "status" (MachinesReport::standingKey), "statusText" (the page's
  // words), "counted", "updated" (ISO 8601, UTC; null for this machine),
  // "totalTokens" and "costUSD" (null for a file that could not be read);
  // the total has "machines" (those counted), "totalTokens", "costUSD" and
  // "hasUnknownPrices".
  static std::string json(const MachinesReport& report);
  // RFC 4180, as csv() above: the machines' keys as the columns, empty
  // fields where the JSON form has null.
  static std::string csv(const MachinesReport& report);
};

}  // namespace tokvane::cli
