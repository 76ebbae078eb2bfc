/*
 * Builds the window a summary covers: its dates, a slot for each date, and the first and last day
 * keys that bound the ledger read. lastDays counts back from the start of now's day, while ofDays
 * takes the dates it is given. Both call add, so each distinct day key gets one slot.
 */
#include "TokvaneCore/Summary/SummaryWindow.hpp"

#include <algorithm>
#include <optional>

namespace tokvane {

namespace {

void add(SummaryWindow& window, Date date, const Calendar& calendar) {
  // A repeated key keeps its first slot, and a new key takes the map's size; the third distinct
  // key gets slot 2.
  const auto [it, inserted] = window.slotOfKey.try_emplace(dayKey(date, calendar), window.slotOfKey.size());
  window.dates.push_back(date);
  window.daySlots.push_back(it->second);
}

}  // namespace

SummaryWindow SummaryWindow::lastDays(int n, Date now, const Calendar& calendar) {
  n = std::max(n, 1);
  SummaryWindow window;
  window.days = n;
  // A date the calendar cannot place in a day (beyond its range) stands as
  // its own start; the days around it are then not formed either.
  window.start = calendar.startOfDay(now).value_or(now);
  // The cap keeps a huge n from reserving memory up front.
  window.dates.reserve(static_cast<std::size_t>(std::min(n, 1 << 12)));
  window.daySlots.reserve(window.dates.capacity());
  // n = 3 gives start−2, start−1 and start. Days the calendar cannot form are skipped, so there
  // may be fewer than n dates.
  for (int k = 1 - n; k <= 0; ++k) {
    const std::optional<Date> date = calendar.addingDays(window.start, k);
    if (date) add(window, *date, calendar);
  }
  window.lastKey = dayKey(window.start, calendar);
  window.firstKey = window.dates.empty() ? window.lastKey : dayKey(window.dates.front(), calendar);
  return window;
}

SummaryWindow SummaryWindow::ofDays(const std::vector<Date>& dates, const Calendar& calendar) {
  SummaryWindow window;
  // An empty list still counts as one day, and start and both keys keep their defaults.
  window.days = std::max(static_cast<int>(dates.size()), 1);
  window.dates.reserve(dates.size());
  window.daySlots.reserve(dates.size());
  for (const Date date : dates) add(window, date, calendar);
  if (!dates.empty()) {
    window.start = dates.back();
    // The keys come from the first and last dates as given, which are not sorted here.
    window.firstKey = dayKey(dates.front(), calendar);
    window.lastKey = dayKey(dates.back(), calendar);
  }
  return window;
}

}  // namespace tokvane
