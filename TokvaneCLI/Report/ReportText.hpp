#pragma once

#include <string>

#include "TokvaneCLI/Report/UsageReport.hpp"

namespace tokvane::cli {

// A report as text in the three formats `tokvane report` writes.
struct ReportText {
  // The JSON form's version: raised when a key changes meaning or goes.
  static constexpr int jsonVersion = 1;

  // Aligned columns with a header and a total line; with `colour`, the
  // header and the total in bold and rows without a price dimmed.
  static std::string table(const UsageReport& report, bool colour);
  // {"version", "report", "since", "until", "providers", "rows", "total"}:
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
};

}  // namespace tokvane::cli
