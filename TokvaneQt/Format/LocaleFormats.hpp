#pragma once

#include <QLocale>
#include <QString>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"

namespace tokvane {

// Date and time forms of a locale that Qt does not name, built from the
// forms it does, so that they follow the locale's order and words.
namespace LocaleFormats {

// An abbreviated month with its day ("MMM d" in the US: "Mar 5"; "d MMM" in
// Britain; "d. MMMM" in Germany: "5. März"; "M月d日" in Japan), taken from
// the locale's long date: the stretch from its day to its month (or back),
// what clings to the later one ("5." in Hungarian, "日"), the full month
// name shortened; the weekday and the year left out.
QString monthDay(const QLocale& locale);

// The same with the year, in the locale's place for it ("MMM d, yyyy" in the
// US: "Mar 5, 2026"; "d MMM yyyy" in the C locale; "yyyy年M月d日" in Japan).
QString monthDayYear(const QLocale& locale);

// The locale's short time without seconds: "h:mm AP" in the US, "HH:mm" in
// the C locale, whose short time ("HH:mm:ss") carries them.
QString hoursAndMinutes(const QLocale& locale);

// A moment as the user's clock shows it, in `calendar`'s days: its time
// (hoursAndMinutes), and its day only when that is not the day of `now`
// (monthDay, or monthDayYear when it is not in the year of `now`). A moment
// the calendar cannot place gives an em dash as its time.
struct DayAndTime {
  QString day;  // empty on the day of `now`
  QString time;
  friend bool operator==(const DayAndTime&, const DayAndTime&) = default;
};
DayAndTime dayAndTime(Date moment, Date now, const QLocale& locale, const Calendar& calendar);

}  // namespace LocaleFormats

}  // namespace tokvane
