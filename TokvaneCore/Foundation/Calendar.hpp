#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TokvaneCore/Foundation/Date.hpp"

namespace tokvane {

struct DateComponents {
  int64_t year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// A Gregorian calendar in one time zone. Day keys, the start of a day and
// "the same time N days later" follow the zone's rules, daylight saving included.
class Calendar {
 public:
  virtual ~Calendar() = default;

  // The local civil time of `date`; none when the zone cannot represent it.
  virtual std::optional<DateComponents> components(Date date) const = 0;
  // The first instant of the local day that holds `date`.
  virtual std::optional<Date> startOfDay(Date date) const = 0;
  // The same local time of day `days` calendar days away (negative goes back).
  virtual std::optional<Date> addingDays(Date date, int days) const = 0;
  // Reads the zone again where it comes from outside the calendar (the
  // system's zone, which may change while the program runs); nothing for a
  // zone of its own. Any thread may call it at any time.
  virtual void reloadZone() const {}
};

// The process's own time zone (TZ and /etc/localtime), through localtime_r
// and mktime. The C library reads the zone once and keeps it: localtime_r
// never looks again (mktime does), so a zone that changes while the program
// runs (a laptop that travels, TZ unset) is taken up at reloadZone() alone,
// which the engine calls when it hears of the change.
class LocalCalendar final : public Calendar {
 public:
  std::optional<DateComponents> components(Date date) const override;
  std::optional<Date> startOfDay(Date date) const override;
  std::optional<Date> addingDays(Date date, int days) const override;
  void reloadZone() const override;
};

// A zone with a fixed offset from UTC and no daylight saving; offset 0 is UTC.
class FixedOffsetCalendar final : public Calendar {
 public:
  explicit FixedOffsetCalendar(int offsetSeconds = 0) : offset_(offsetSeconds) {}
  std::optional<DateComponents> components(Date date) const override;
  std::optional<Date> startOfDay(Date date) const override;
  std::optional<Date> addingDays(Date date, int days) const override;

 private:
  int offset_;
};

// The local day of `date` as "YYYY-MM-DD"; a component the calendar cannot give is written as 0.
std::string dayKey(Date date, const Calendar& calendar);
std::string dayKey(const DateComponents& components);
// The day key `days` days after `key` (negative goes back), by the
// Gregorian calendar alone (a day key names a day, whatever its zone);
// none when `key` is not a day key of years 1000 to 9999.
std::optional<std::string> dayKeyAdding(std::string_view key, int days);

}  // namespace tokvane
