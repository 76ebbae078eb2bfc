#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"

namespace tokvane {

// The local days a summary covers, oldest first, each with its day key. A
// day key may repeat only in a calendar that forms two dates of one local
// day; both dates then share that key's sums, as a lookup by key gives.
struct SummaryWindow {
  int days = 1;  // the days asked for (a date the calendar cannot form still counts)
  Date start;    // the start of the window's last day (the summary's windowEnd)
  std::vector<Date> dates;
  std::vector<std::size_t> daySlots;  // dates[i]'s index into the per-day sums
  std::unordered_map<std::string, std::size_t> slotOfKey;
  std::string firstKey;
  std::string lastKey;

  // The last n days (at least one) up to the local day of `now`, today
  // included; a date the calendar cannot form is left out.
  static SummaryWindow lastDays(int n, Date now, const Calendar& calendar);
  // The given days, each the start of a local day, oldest first; the last
  // one is the window's end (at least one day).
  static SummaryWindow ofDays(const std::vector<Date>& dates, const Calendar& calendar);

  // How many day sums the window keeps (one per distinct key).
  std::size_t slotCount() const { return slotOfKey.size(); }
  // Whether the day key lies between the window's first and last day.
  bool holds(const std::string& day) const { return firstKey <= day && day <= lastKey; }
};

}  // namespace tokvane
