#include "TokvaneQt/Format/LocaleFormats.hpp"

#include <QDate>
#include <QTime>
#include <optional>
#include <vector>

namespace tokvane::LocaleFormats {

namespace {

// One piece of a QLocale date or time format: a run of one field letter, a
// quoted text, or any other single character.
struct FormatPiece {
  QString raw;    // as written in the format
  QChar field;    // the field's letter ('d', 'M', 'H', 's', ...), else null
  QString shown;  // a literal's text as shown
};

bool isFieldLetter(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

std::vector<FormatPiece> splitFormat(const QString& format) {
  std::vector<FormatPiece> pieces;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format.at(i);
    if (isFieldLetter(c)) {
      qsizetype end = i;
      while (end < format.size() && format.at(end) == c) ++end;
      pieces.push_back({format.mid(i, end - i), c, {}});
      i = end;
    } else if (c == QLatin1Char('\'')) {
      // A quoted text; two quotes inside stand for one.
      qsizetype end = i + 1;
      QString shown;
      while (end < format.size()) {
        if (format.at(end) == QLatin1Char('\'')) {
          if (end + 1 < format.size() && format.at(end + 1) == QLatin1Char('\'')) {
            shown += QLatin1Char('\'');
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        shown += format.at(end++);
      }
      if (end == i + 2) shown = QStringLiteral("'");  // '' alone is a quote
      pieces.push_back({format.mid(i, end - i), QChar(), shown});
      i = end;
    } else {
      pieces.push_back({QString(c), QChar(), QString(c)});
      ++i;
    }
  }
  return pieces;
}

}  // namespace

namespace {

// The stretch of the locale's long date from its first day or month (or
// year, `withYear`) field to its last, the full month name shortened, with
// what clings to the last field; `fallback` when it lacks a day or a month.
QString dateStretch(const QLocale& locale, bool withYear, const QString& fallback) {
  const std::vector<FormatPiece> pieces = splitFormat(locale.dateFormat(QLocale::LongFormat));
  auto isKept = [withYear](const FormatPiece& piece) {
    return piece.field == QLatin1Char('M') || (piece.field == QLatin1Char('d') && piece.raw.size() <= 2) ||
           (withYear && piece.field == QLatin1Char('y'));
  };
  std::optional<size_t> first;
  std::optional<size_t> last;
  bool day = false;
  bool month = false;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!isKept(pieces[i])) continue;
    if (!first) first = i;
    last = i;
    if (pieces[i].field == QLatin1Char('M')) month = true;
    if (pieces[i].field == QLatin1Char('d')) day = true;
  }
  if (!day || !month) return fallback;
  QString format;
  for (size_t i = *first; i <= *last; ++i) {
    const FormatPiece& piece = pieces[i];
    format += piece.field == QLatin1Char('M') && piece.raw.size() >= 3 ? QStringLiteral("MMM") : piece.raw;
  }
  for (size_t i = *last + 1; i < pieces.size(); ++i) {
    const FormatPiece& piece = pieces[i];
    if (!piece.field.isNull() || piece.shown.isEmpty()) break;
    const QChar c = piece.shown.front();
    if (c.isSpace() || c == QLatin1Char(',') || c == QChar(0x060C) || c == QChar(0x3001)) break;
    format += piece.raw;
  }
  return format;
}

}  // namespace

QString monthDay(const QLocale& locale) { return dateStretch(locale, false, QStringLiteral("MMM d")); }

QString monthDayYear(const QLocale& locale) {
  const QString format = dateStretch(locale, true, QStringLiteral("MMM d, yyyy"));
  // A long date without a year (none known does without one) still gets one.
  return format.contains(QLatin1Char('y')) ? format : format + QStringLiteral(" yyyy");
}

QString hoursAndMinutes(const QLocale& locale) {
  const std::vector<FormatPiece> pieces = splitFormat(locale.timeFormat(QLocale::ShortFormat));
  auto isSeconds = [](const FormatPiece& piece) {
    return piece.field == QLatin1Char('s') || piece.field == QLatin1Char('z');
  };
  auto isWord = [](const FormatPiece& piece) {
    for (const QChar c : piece.shown) {
      if (c.isLetter()) return true;
    }
    return false;
  };
  // Each seconds field goes with the separator that leads up to it from the
  // field before ("HH:mm:ss" loses ":ss"); a field first, or one led up to
  // by a word, goes with what follows it up to the next field ("ss秒").
  std::vector<bool> dropped(pieces.size(), false);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!isSeconds(pieces[i])) continue;
    dropped[i] = true;
    size_t before = i;
    bool word = false;
    while (before > 0 && pieces[before - 1].field.isNull()) word = word || isWord(pieces[--before]);
    if (before > 0 && !word) {
      for (size_t j = before; j < i; ++j) dropped[j] = true;
    } else {
      for (size_t j = i + 1; j < pieces.size() && pieces[j].field.isNull(); ++j) dropped[j] = true;
    }
  }
  QString format;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!dropped[i]) format += pieces[i].raw;
  }
  return format.trimmed();
}

DayAndTime dayAndTime(Date moment, Date now, const QLocale& locale, const Calendar& calendar) {
  const auto when = calendar.components(moment);
  if (!when) return {QString(), QStringLiteral("\u2014")};
  const auto today = calendar.components(now);
  DayAndTime result;
  result.time = locale.toString(QTime(when->hour, when->minute), hoursAndMinutes(locale));
  const bool sameYear = today && today->year == when->year;
  const bool sameDay = sameYear && today->month == when->month && today->day == when->day;
  const QDate day(static_cast<int>(when->year), when->month, when->day);
  if (!sameDay) result.day = locale.toString(day, sameYear ? monthDay(locale) : monthDayYear(locale));
  return result;
}

}  // namespace tokvane::LocaleFormats
