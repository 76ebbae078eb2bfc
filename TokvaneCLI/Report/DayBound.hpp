#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TokvaneCLI/Report/CivilDay.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"

namespace tokvane::cli {

// One end of a report's range (--since, --until): a local calendar day as
// the command line names it, a date ("2025-03-01") or "Nd", the first day of
// the last N days, today included ("1d" is today, "7d" six days ago, so
// "--since 30d" is the popover's window).
struct DayBound {
  // The date, when given as one.
  std::optional<CivilDay> date;
  // N of "Nd", when given so (at least 1).
  int lastDays = 0;

  // The text as a day, or none when it is neither a real date written
  // YYYY-MM-DD nor a whole number of days from 1 (at most six digits)
  // followed by "d".
  static std::optional<DayBound> parse(std::string_view text);

  // The day's key ("YYYY-MM-DD", as the ledger keys its rows), counting
  // "Nd" back from the local day of `now`; none when that day falls outside
  // what a date can be (years 1 to 9999) or the calendar cannot tell today.
  std::optional<std::string> dayKey(Date now, const Calendar& calendar) const;
  // How the command line wrote it: "2025-03-01", "7d".
  std::string text() const;

  friend bool operator==(const DayBound&, const DayBound&) = default;
};

}  // namespace tokvane::cli
