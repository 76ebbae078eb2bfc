/*
 * Turns one timeline entry's snapshot into the WidgetModel a widget paints. The small widget takes
 * the entry's provider and its session and weekly windows, or a note and a 30-day cost line when
 * it has none. The medium and large widgets take one row per provider, holding its two tightest
 * windows or a no-limits line, and the large widget adds the cost line and the daily costs. Every
 * limit window becomes a WindowCell, whose countdown can run only for entries that are not
 * samples.
 */
#include "TokvaneWidgets/Display/WidgetModel.hpp"

#include <QDate>

#include "TokvaneCore/Foundation/TextCase.hpp"
#include "TokvaneCore/Format/MeterFormat.hpp"
#include "TokvaneCore/Presentation/LimitBarModel.hpp"
#include "TokvaneCore/Presentation/WidgetDisplay.hpp"
#include "TokvaneQt/Format/LocaleFormats.hpp"

namespace tokvane::widgets {

namespace {

constexpr const char* middleDot = " \u00B7 ";

// Keeps the windows' order, one cell per window.
std::vector<WindowCell> cellsOf(const std::vector<LimitWindow>& windows, Date now, bool live) {
  std::vector<WindowCell> cells;
  cells.reserve(windows.size());
  for (const auto& window : windows) cells.push_back(WindowCell::make(window, now, live));
  return cells;
}

}  // namespace

WindowCell WindowCell::make(const LimitWindow& window, Date now, bool live) {
  const LimitBarModel bar(window, now);
  WindowCell cell;
  cell.id = window.id;
  cell.label = window.label;
  cell.percentLeftText = bar.percentLeftText;
  // A window without a reset time has no countdown, and spokenCell then reads it without a reset.
  if (window.resetsAt) cell.countdown = Countdown::make(*window.resetsAt, now, live);
  cell.leftFraction = bar.leftFraction;
  cell.timeLeftFraction = bar.timeLeftFraction;
  // The cell is dimmed whenever the window's source reports itself stale.
  cell.dimmed = window.source.isStale();
  return cell;
}

bool WidgetModel::hasRunningCountdown() const {
  // Checks the small widget's cells and every row's cells; true if any of them holds a running
  // countdown.
  auto running = [](const std::vector<WindowCell>& cells) {
    for (const auto& cell : cells) {
      if (cell.countdown && cell.countdown->running) return true;
    }
    return false;
  };
  if (running(windows)) return true;
  for (const auto& row : rows) {
    if (running(row.cells)) return true;
  }
  return false;
}

std::string noLimitsRowText(ProviderID provider, ProviderStatus status) {
  return std::string(displayName(provider)) + middleDot + std::string(WidgetDisplay::noLimitsNote(status));
}

std::string smallWidgetNote(ProviderStatus status) {
  return capitalizingFirstLetter(WidgetDisplay::noLimitsNote(status));
}

std::string smallWidgetCostLine(double cost30dUSD) {
  return "30 days " + MeterFormat::usd(WidgetDisplay::shownCost(cost30dUSD));
}

std::string costDayLabel(Date generatedAt, Date now, const Calendar& calendar, const QLocale& locale) {
  const auto made = calendar.components(generatedAt);
  const auto today = calendar.components(now);
  // If either date cannot be split into calendar parts, the label falls back to "Today".
  if (!made || !today) return "Today";
  const QDate day(static_cast<int>(made->year), made->month, made->day);
  const qint64 daysAgo = day.daysTo(QDate(static_cast<int>(today->year), today->month, today->day));
  // A generatedAt later than now also counts as today. For example, generated on a Monday and seen
  // on Thursday gives 3, and the label names the generated day ("Mon"). Seven days or more give
  // month and day.
  if (daysAgo <= 0) return "Today";
  if (daysAgo == 1) return "Yesterday";
  if (daysAgo < 7) return locale.dayName(day.dayOfWeek(), QLocale::ShortFormat).toStdString();
  return locale.toString(day, LocaleFormats::monthDay(locale)).toStdString();
}

std::string largeWidgetCostLine(std::string_view day, double costTodayUSD, double cost30dUSD) {
  return std::string(day) + " " + MeterFormat::usd(WidgetDisplay::shownCost(costTodayUSD)) + middleDot + "30 days " +
         MeterFormat::usd(WidgetDisplay::shownCost(cost30dUSD)) + " (API estimate)";
}

WidgetModel makeWidgetModel(WidgetKind kind, const SnapshotEntry& entry) {
  // Built once and shared by every later call.
  static const LocalCalendar calendar;
  return makeWidgetModel(kind, entry, calendar, QLocale());
}

WidgetModel makeWidgetModel(WidgetKind kind, const SnapshotEntry& entry, const Calendar& calendar,
                            const QLocale& locale) {
  WidgetModel model;
  model.kind = kind;
  model.provider = entry.provider;
  // Without a snapshot the model stays empty, with only kind and provider set.
  if (!entry.snapshot) return model;
  // While the user shows every machine, the snapshot carries their figures
  // beside this machine's; the widgets show those, and the large one says so.
  const Snapshot snapshot = entry.snapshot->forAllMachines();
  // Without all-machine figures the count is 1, so the machine suffix is left out.
  const int64_t machines = entry.snapshot->allMachines ? entry.snapshot->allMachines->machines : 1;
  const Date now = entry.date;
  // Sample entries get fixed countdown texts.
  const bool live = !entry.isSample;

  if (kind == WidgetKind::small) {
    const Snapshot::Provider* shown = nullptr;
    for (const auto& provider : snapshot.providers) {
      if (provider.id == entry.provider) {
        shown = &provider;
        break;
      }
    }
    // A provider missing from the snapshot leaves the small model empty.
    if (shown == nullptr) return model;
    model.empty = false;
    model.windows = cellsOf(WidgetDisplay::sessionAndWeekly(shown->windows), now, live);
    // The note and the cost line appear only in place of windows.
    if (model.windows.empty()) {
      model.note = smallWidgetNote(shown->status);
      model.costLine = smallWidgetCostLine(shown->cost30dUSD);
    }
    model.staleText = WidgetDisplay::staleText(snapshot.generatedAt, now);
    return model;
  }

  // A snapshot without providers leaves the medium or large model empty.
  if (snapshot.providers.empty()) return model;
  model.empty = false;
  model.staleText = WidgetDisplay::staleText(snapshot.generatedAt, now);
  for (const auto& provider : snapshot.providers) {
    ProviderRow row;
    row.provider = provider.id;
    if (provider.windows.empty()) {
      row.noLimitsText = noLimitsRowText(provider.id, provider.status);
    } else {
      // At most two windows are kept, chosen by WidgetDisplay as of `now`.
      row.cells = cellsOf(WidgetDisplay::tightestWindows(provider.windows, now, 2), now, live);
    }
    model.rows.push_back(std::move(row));
  }
  if (kind == WidgetKind::large) {
    model.costLine = largeWidgetCostLine(costDayLabel(snapshot.generatedAt, now, calendar, locale),
                                         snapshot.costTodayUSD, snapshot.cost30dUSD);
    // For example, 3 machines append " · 3 machines" after "(API estimate)".
    if (machines > 1) model.costLine += " · " + std::to_string(machines) + " machines";
    model.dailyCost = snapshot.dailyCost30;
  }
  return model;
}

}  // namespace tokvane::widgets
