/*
 * Turns instants into local calendar days and back, for the process's zone through localtime_r and
 * mktime and for a fixed UTC offset through ISO8601's civil-day arithmetic. Each calendar method
 * first passes the instant through split, which rejects values unfit for time_t and keeps the
 * sub-second part apart. The day-key helpers write and step "YYYY-MM-DD" keys.
 */
#include "TokvaneCore/Foundation/Calendar.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "TokvaneCore/Foundation/ISO8601.hpp"

namespace tokvane {

namespace {

// time_t keeps whole seconds; the fraction is carried separately so that
// arithmetic on dates keeps it.
bool split(Date date, time_t& whole, double& fraction) {
  const double unix = date.unixSeconds();
  // The bound keeps the cast to time_t and the later int64 arithmetic in range; NaN and infinities
  // fail here too.
  if (!std::isfinite(unix) || unix > 1e15 || unix < -1e15) return false;
  // Flooring keeps fraction in [0, 1) before 1970: -1.25 gives whole -2 and fraction 0.75.
  const double floored = std::floor(unix);
  whole = static_cast<time_t>(floored);
  fraction = unix - floored;
  return true;
}

DateComponents fromTm(const std::tm& tm) {
  return DateComponents{
      static_cast<int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

std::optional<DateComponents> LocalCalendar::components(Date date) const {
  time_t whole;
  double fraction;
  std::tm tm{};
  if (!split(date, whole, fraction) || !localtime_r(&whole, &tm)) return std::nullopt;
  return fromTm(tm);
}

std::optional<Date> LocalCalendar::startOfDay(Date date) const {
  time_t whole;
  double fraction;
  std::tm tm{};
  if (!split(date, whole, fraction) || !localtime_r(&whole, &tm)) return std::nullopt;
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  // Setting -1 lets mktime decide whether daylight saving applies at midnight of that day.
  tm.tm_isdst = -1;
  const time_t start = mktime(&tm);
  // -1 is mktime's failure value but also the real instant one second before 1970 UTC; a result
  // whose normalized tm lies in 1969 is kept as that instant.
  if (start == static_cast<time_t>(-1) && tm.tm_year != 69) return std::nullopt;
  return Date::fromUnix(static_cast<double>(start));
}

std::optional<Date> LocalCalendar::addingDays(Date date, int days) const {
  time_t whole;
  double fraction;
  std::tm tm{};
  if (!split(date, whole, fraction) || !localtime_r(&whole, &tm)) return std::nullopt;
  // mktime normalizes the day of month, so 31 January plus 1 becomes 1 February; across a
  // daylight-saving change the step is 23 or 25 hours, not 24.
  tm.tm_mday += days;
  tm.tm_isdst = -1;
  const time_t moved = mktime(&tm);
  if (moved == static_cast<time_t>(-1) && tm.tm_year != 69) return std::nullopt;
  return Date::fromUnix(static_cast<double>(moved) + fraction);
}

void LocalCalendar::reloadZone() const {
  // tzset() looks at TZ and, without it, at /etc/localtime again (it reads
  // the file anew when it changed); the C library's lock makes it safe
  // beside conversions on other threads.
  tzset();
}

std::optional<DateComponents> FixedOffsetCalendar::components(Date date) const {
  time_t whole;
  double fraction;
  if (!split(date, whole, fraction)) return std::nullopt;
  const int64_t local = static_cast<int64_t>(whole) + offset_;
  int64_t days = local / 86400;
  int64_t rest = local % 86400;
  // Floor division for instants before the epoch: local -1 gives days -1 and rest 86399, read as
  // 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  DateComponents c;
  unsigned month, day;
  ISO8601::civilFromDays(days, c.year, month, day);
  c.month = static_cast<int>(month);
  c.day = static_cast<int>(day);
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  return c;
}

std::optional<Date> FixedOffsetCalendar::startOfDay(Date date) const {
  const auto c = components(date);
  if (!c) return std::nullopt;
  const int64_t days = ISO8601::daysFromCivil(c->year, static_cast<unsigned>(c->month), static_cast<unsigned>(c->day));
  // With offset 3600, local midnight of 1970-01-02 is 86400 - 3600 = 82800, which is 23:00 UTC the
  // day before.
  return Date::fromUnix(static_cast<double>(days * 86400 - offset_));
}

std::optional<Date> FixedOffsetCalendar::addingDays(Date date, int days) const {
  time_t whole;
  double fraction;
  if (!split(date, whole, fraction)) return std::nullopt;
  // Without daylight saving each day is exactly 86400 seconds, so split only validates the instant
  // here.
  return date + static_cast<double>(days) * 86400.0;
}

std::string dayKey(const DateComponents& c) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", static_cast<long long>(c.year), c.month, c.day);
  return buffer;
}

std::string dayKey(Date date, const Calendar& calendar) {
  const auto c = calendar.components(date);
  // Failed components are all zeros, written "0000-00-00".
  return dayKey(c ? *c : DateComponents{});
}

std::optional<std::string> dayKeyAdding(std::string_view key, int days) {
  const auto digits = [&](size_t from, size_t count) -> std::optional<int> {
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (key[i] < '0' || key[i] > '9') return std::nullopt;
      value = value * 10 + (key[i] - '0');
    }
    return value;
  };
  if (key.size() != 10 || key[4] != '-' || key[7] != '-') return std::nullopt;
  const auto year = digits(0, 4);
  const auto month = digits(5, 2);
  const auto day = digits(8, 2);
  if (!year || !month || !day || *year < 1000 || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  const auto first = ISO8601::daysFromCivil(*year, static_cast<unsigned>(*month), 1);
  // The month's length is the gap between its first day and the next month's: 29 for 2024-02, so
  // "2024-02-29" passes and "2023-02-29" fails.
  const auto next = *month == 12 ? ISO8601::daysFromCivil(*year + 1, 1, 1)
                                 : ISO8601::daysFromCivil(*year, static_cast<unsigned>(*month) + 1, 1);
  if (*day > next - first) return std::nullopt;
  DateComponents moved;
  unsigned movedMonth = 0, movedDay = 0;
  // first + day - 1 is the key's day number, so stepping crosses months and years: "2024-02-29"
  // plus 1 gives "2024-03-01".
  ISO8601::civilFromDays(first + *day - 1 + days, moved.year, movedMonth, movedDay);
  if (moved.year < 1000 || moved.year > 9999) return std::nullopt;
  moved.month = static_cast<int>(movedMonth);
  moved.day = static_cast<int>(movedDay);
  return dayKey(moved);
}

}  // namespace tokvane
