#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"

namespace tokvane::cli {

// A day of the proleptic Gregorian calendar, as the ledger's day keys name
// them, with the arithmetic the reports group by: weeks (from Monday, as
// ISO 8601 counts them) and months.
struct CivilDay {
  int64_t year = 1970;
  int month = 1;
  int day = 1;

  // "YYYY-MM-DD" with a real month and day; none otherwise.
  static std::optional<CivilDay> fromKey(std::string_view key);
  static int daysInMonth(int64_t year, int month);
  // Days since 1970-01-01 (negative before it).
  int64_t serial() const;
  static CivilDay fromSerial(int64_t serial);

  // "YYYY-MM-DD", "YYYY-MM".
  std::string key() const;
  std::string monthKey() const;
  // The Monday of its week.
  CivilDay weekStart() const;

  // The start of this local day in `calendar`, reached from the local day of
  // `reference` by whole days; none when the calendar cannot form it.
  std::optional<Date> start(const Calendar& calendar, Date reference) const;

  friend bool operator==(const CivilDay&, const CivilDay&) = default;
};

}  // namespace tokvane::cli
