#pragma once

#include <QLocale>
#include <QString>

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

// The locale's short time without seconds: "h:mm AP" in the US, "HH:mm" in
// the C locale, whose short time ("HH:mm:ss") carries them.
QString hoursAndMinutes(const QLocale& locale);

}  // namespace LocaleFormats

}  // namespace tokvane
