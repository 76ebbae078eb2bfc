/*
 * Computes the first day a prune keeps and prunes the store by it.
 */
#include "TokvaneEngine/Model/LedgerRetention.hpp"

namespace tokvane {

std::optional<std::string> LedgerRetention::firstKeptDay(Date now, const Calendar& calendar,
                                                         const std::optional<std::string>& newestUsageDay) {
  const std::optional<Date> cutoff = calendar.addingDays(now, -retainedDays);
  if (!cutoff) return std::nullopt;
  std::string first = dayKey(*cutoff, calendar);
  // The days up to the newest usage stay whatever the clock says.
  if (newestUsageDay) {
    // When the clock runs 30 days past the newest usage, the clock's cutoff falls 30 days after
    // the newest usage day minus 90. The earlier bound then wins, so those 30 days stay.
    if (const auto bound = dayKeyAdding(*newestUsageDay, -retainedDays); bound && *bound < first) first = *bound;
  }
  return first;
}

bool LedgerRetention::prune(UsageStore& store, Date now, const Calendar& calendar) {
  const std::optional<std::string> first = firstKeptDay(now, calendar, store.newestUsageDay());
  // The calendar could not shift the date, so the store is left untouched.
  if (!first) return false;
  store.prune(*first);
  return true;
}

}  // namespace tokvane
