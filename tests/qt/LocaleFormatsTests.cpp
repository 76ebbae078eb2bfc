// The locale's forms Qt does not name: month and day, and the short time
// without seconds.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QTime>

#include "TokvaneQt/Format/LocaleFormats.hpp"

namespace tokvane {
namespace {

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

}  // namespace
}  // namespace tokvane
