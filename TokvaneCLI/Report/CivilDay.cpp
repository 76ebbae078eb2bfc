/*
 * Parses, formats and counts the days of the proleptic Gregorian calendar through a serial number
 * of days from 1970-01-01, so week and month grouping come down to integer arithmetic. start maps
 * a day onto a Calendar's local start of day by moving whole days from a reference date.
 */
#include "TokvaneCLI/Report/CivilDay.hpp"

#include <cstdio>

namespace tokvane::cli {

namespace {

// 2000 is a leap year, 1900 is not, and 2024 is.
bool isLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Returns -1 for anything but two ASCII digits, and -1 then fails the range checks in fromKey.
int twoDigits(std::string_view text) {
  if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return -1;
  return (text[0] - '0') * 10 + (text[1] - '0');
}

}  // namespace

int CivilDay::daysInMonth(int64_t year, int month) {
  static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Returns 0 for a month out of range, so every day fails a `day <= daysInMonth` check.
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeap(year) ? 29 : lengths[month - 1];
}

std::optional<CivilDay> CivilDay::fromKey(std::string_view key) {
  // Only the exact shape "YYYY-MM-DD" is accepted. "2024-2-05" fails on its size, and a year of
  // 0000 fails the year < 1 check below.
  if (key.size() != 10 || key[4] != '-' || key[7] != '-') return std::nullopt;
  int64_t year = 0;
  for (const char c : key.substr(0, 4)) {
    if (c < '0' || c > '9') return std::nullopt;
    year = year * 10 + (c - '0');
  }
  const int month = twoDigits(key.substr(5, 2));
  const int day = twoDigits(key.substr(8, 2));
  // For example, "2023-02-29" is rejected because 2023 is not a leap year.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  return CivilDay{year, month, day};
}

// Howard Hinnant's days_from_civil and civil_from_days.
int64_t CivilDay::serial() const {
  // Years are counted from March so that a leap day falls last. As a check, 1970-01-01 gives era
  // 4, yearOfEra 369 and dayOfYear 306, and 719468 minus 719468 is 0.
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CivilDay CivilDay::fromSerial(int64_t serial) {
  const int64_t z = serial + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDay{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::string CivilDay::key() const {
  char text[32];
  // The year is printed at least four wide, so a year below 1000 gets leading zeros and one above
  // 9999 makes a longer key.
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(year), month, day);
  return text;
}

// The first seven characters give "YYYY-MM" for four-digit years.
std::string CivilDay::monthKey() const { return key().substr(0, 7); }

CivilDay CivilDay::weekStart() const {
  // 1970-01-01 was a Thursday: day 3 of a week counted from Monday as 0.
  const int64_t n = serial();
  // The double modulo keeps the weekday in 0..6 even for negative serials. Serial 0, a Thursday,
  // gives 3, so the result is serial -3, Monday 1969-12-29.
  const int64_t weekday = ((n + 3) % 7 + 7) % 7;
  return fromSerial(n - weekday);
}

std::optional<Date> CivilDay::start(const Calendar& calendar, Date reference) const {
  const std::optional<Date> referenceDay = calendar.startOfDay(reference);
  const std::optional<DateComponents> parts = referenceDay ? calendar.components(*referenceDay) : std::nullopt;
  if (!parts) return std::nullopt;
  // A signed day count. A reference on 2024-03-10 and this day 2024-03-01 give -9.
  const int64_t distance = serial() - CivilDay{parts->year, parts->month, parts->day}.serial();
  // Checked because addingDays takes an int.
  if (distance < INT32_MIN || distance > INT32_MAX) return std::nullopt;
  const std::optional<Date> moved = calendar.addingDays(*referenceDay, static_cast<int>(distance));
  if (!moved) return std::nullopt;
  // Taken again so the result is the start of the day even when addingDays lands on another time
  // of that day.
  return calendar.startOfDay(*moved);
}

}  // namespace tokvane::cli
