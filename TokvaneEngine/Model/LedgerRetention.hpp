#pragma once

#include <optional>
#include <string>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"

namespace tokvane {

// How much history the ledger keeps: the one rule of every program that
// writes it (the tray program's and the headless engine's model, and the
// command line's first index).
struct LedgerRetention {
  // A prune drops the rows of the days before this many calendar days ago,
  // and before this many days before the newest day of usage the ledger
  // holds: no clock, however far ahead, deletes the days of history up to
  // the newest usage.
  static constexpr int retainedDays = 90;

  // The first day a prune at `now` keeps, given the ledger's newest day of
  // usage (none: a ledger without any); none when the calendar cannot form
  // the day.
  static std::optional<std::string> firstKeptDay(Date now, const Calendar& calendar,
                                                 const std::optional<std::string>& newestUsageDay);

  // Prunes `store` by that rule; false when the calendar could not form the
  // day (nothing was deleted). Throws what the store throws.
  static bool prune(UsageStore& store, Date now, const Calendar& calendar);
};

}  // namespace tokvane
