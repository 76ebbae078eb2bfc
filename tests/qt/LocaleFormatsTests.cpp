// The locale's forms Qt does not name: month and day, the short time
// without seconds, and a moment as the user's clock shows it.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QTime>

#include "TokvaneQt/Format/LocaleFormats.hpp"

namespace tokvane {
namespace {

// The expected formats keep each locale's separators, AM/PM placement and quoted literal text and
// lose only the seconds; each is then checked by formatting 15:07:42 with it.
TEST(LocaleFormats, HoursAndMinutesDropOnlyTheSeconds) {
  const struct {
    QLocale locale;
    QString format;
    QString shown;  // 15:07:42
  } cases[] = {
      {QLocale::c(), QStringLiteral("HH:mm"), QStringLiteral("15:07")},  // short time "HH:mm:ss"
      {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("h:mm AP"), QStringLiteral("3:07 PM")},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), QStringLiteral("HH:mm"), QStringLiteral("15:07")},
      {QLocale(QLocale::Finnish, QLocale::Finland), QStringLiteral("H.mm"), QStringLiteral("15.07")},
      {QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("AP h:mm"), QStringLiteral("\uC624\uD6C4 3:07")},
      {QLocale(QLocale::Bulgarian, QLocale::Bulgaria), QStringLiteral("H:mm '\u0447'."),
       QStringLiteral("15:07 \u0447.")},
  };
  for (const auto& c : cases) {
    const QString format = LocaleFormats::hoursAndMinutes(c.locale);
    EXPECT_EQ(format, c.format) << c.locale.name().toStdString();
    // Qt's English puts a narrow space before AM/PM.
    EXPECT_EQ(c.locale.toString(QTime(15, 7, 42), format).replace(QChar(0x202f), QLatin1Char(' ')), c.shown)
        << c.locale.name().toStdString();
  }
}

// Judged by formatting 5 March 2026 with the returned format, so the locale's order, month
// spelling and punctuation all count.
TEST(LocaleFormats, MonthAndDayInTheLocalesOrder) {
  const struct {
    QLocale locale;
    QString shown;  // 5 March
  } cases[] = {
      {QLocale::c(), QStringLiteral("5 Mar")},
      {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("Mar 5")},
      {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("5. M\u00e4rz")},
      {QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("3\u67085\u65e5")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.locale.toString(QDate(2026, 3, 5), LocaleFormats::monthDay(c.locale)), c.shown)
        << c.locale.name().toStdString();
  }
}

// The same check with the year added, in the locale's own place for it.
TEST(LocaleFormats, MonthDayAndYearInTheLocalesOrder) {
  const struct {
    QLocale locale;
    QString shown;  // 5 March 2026
  } cases[] = {
      {QLocale::c(), QStringLiteral("5 Mar 2026")},
      {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("Mar 5, 2026")},
      {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("5. M\u00e4rz 2026")},
      {QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("2026\u5e743\u67085\u65e5")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.locale.toString(QDate(2026, 3, 5), LocaleFormats::monthDayYear(c.locale)), c.shown)
        << c.locale.name().toStdString();
  }
}

// The day is empty when the moment falls on now's day in the calendar's zone, is month and day
// within the same year, and adds the year in any other year; the time is the hours-and-minutes
// form each time.
TEST(LocaleFormats, AMomentShowsItsDayOnlyWhenItIsNotToday) {
  const Date march5 = Date::fromUnix(1772723220);  // 2026-03-05 15:07 UTC
  const FixedOffsetCalendar utc;
  // Nine hours ahead of UTC, 15:07 UTC falls at 00:07 on the next day, which is why that row shows
  // Mar 6 and 12:07 AM.
  const FixedOffsetCalendar tokyo(9 * 3600);
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const struct {
    QLocale locale;
    const Calendar& calendar;
    Date now;
    QString day;
    QString time;
  } cases[] = {
      {us, utc, march5 - 3600, QString(), QStringLiteral("3:07 PM")},
      {us, utc, march5 - 86400, QStringLiteral("Mar 5"), QStringLiteral("3:07 PM")},
      // The calendar's zone decides the day: the next one in UTC+9.
      {us, tokyo, march5 - 3600, QStringLiteral("Mar 6"), QStringLiteral("12:07 AM")},
      {QLocale::c(), utc, march5 + 60, QString(), QStringLiteral("15:07")},
      {QLocale(QLocale::German, QLocale::Germany), utc, march5 - 86400, QStringLiteral("5. M\u00e4rz"),
       QStringLiteral("15:07")},
      // Another year's day says its year.
      {us, utc, march5 - 70 * 86400, QStringLiteral("Mar 5, 2026"), QStringLiteral("3:07 PM")},
      {QLocale::c(), utc, march5 + 400 * 86400, QStringLiteral("5 Mar 2026"), QStringLiteral("15:07")},
  };
  for (const auto& c : cases) {
    LocaleFormats::DayAndTime shown = LocaleFormats::dayAndTime(march5, c.now, c.locale, c.calendar);
    // Only the time gets the narrow-space replacement, since Qt's English puts one before AM/PM
    // and the expected days contain none.
    shown.time.replace(QChar(0x202f), QLatin1Char(' '));
    EXPECT_EQ(shown, (LocaleFormats::DayAndTime{c.day, c.time})) << c.locale.name().toStdString();
  }
  // The last minute a reset time may name.
  const Date last = Date::fromUnix(253402300740);  // 9999-12-31 23:59 UTC
  // Far from now, the latest minute shows its full date with the year, and the C locale's 24-hour
  // time.
  EXPECT_EQ(LocaleFormats::dayAndTime(last, march5, QLocale::c(), utc),
            (LocaleFormats::DayAndTime{QStringLiteral("31 Dec 9999"), QStringLiteral("23:59")}));
}

}  // namespace
}  // namespace tokvane
