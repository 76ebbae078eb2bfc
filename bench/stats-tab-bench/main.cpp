// The Stats tab's cost per redraw: building its display values from a
// 90-day summary of three tools and 40 models, and painting the whole tab
// (headline, tool lines, daily chart, totals, by-type bar) offscreen at
// twice the pixel density. A frame at 60 Hz is 16.7 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Tokvane/Popover/SummaryDisplay.hpp"
#include "Tokvane/Popover/SummaryTabPage.hpp"
#include "Tokvane/Stats/DailyChart.hpp"
#include "Tokvane/Stats/SummarySection.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneQt/Appearance/Appearance.hpp"

namespace {

using namespace tokvane;

// The window length in days, shared by the generated events and the summary query, so every
// generated day falls inside the summary.
constexpr int days = 90;

// One zero-offset calendar, made on the first call and shared by every caller, so all dates here
// use the same day boundaries.
std::shared_ptr<const Calendar> utc() {
  static const auto calendar = std::make_shared<const FixedOffsetCalendar>(0);
  return calendar;
}

// 40 models: 18 Claude, 14 Codex, 8 Grok (half of Grok's without a price),
// each used on most days of the window.
UsageSummary ninetyDays() {
  // A fixed instant, so the data and the timings are the same on every run.
  const Date now = Date::fromUnix(1796914800);
  UsageStore store(":memory:");
  const char* claude[] = {"claude-sonnet-4-5", "claude-opus-4-1", "claude-haiku-4-5",  "claude-opus-4-5",
                          "claude-sonnet-4",   "claude-opus-4",   "claude-3-7-sonnet", "claude-3-5-haiku"};
  const char* codex[] = {"gpt-5-codex", "gpt-5", "gpt-5-mini", "gpt-5-nano", "gpt-5.1-codex", "gpt-5.1"};
  struct Model {
    ProviderID provider;
    std::string name;
  };
  std::vector<Model> models;
  models.reserve(18 + 14 + 8);
  for (int i = 0; i < 18; ++i)
    models.push_back({ProviderID::claude, std::string(claude[i % 8]) + (i < 8 ? "" : "-v" + std::to_string(i))});
  for (int i = 0; i < 14; ++i)
    models.push_back({ProviderID::codex, std::string(codex[i % 6]) + (i < 6 ? "" : "-v" + std::to_string(i))});
  for (int i = 0; i < 8; ++i)
    models.push_back({ProviderID::grok, i % 2 ? "grok-code-fast-1" + std::string(i > 1 ? "-v" + std::to_string(i) : "")
                                              : "grok-private-" + std::to_string(i)});

  const Date today = *utc()->startOfDay(now);
  std::vector<UsageEvent> events;
  int key = 0;
  for (std::size_t m = 0; m < models.size(); ++m) {
    for (int day = 0; day < days; ++day) {
      // Skips one day in five, offset by the model index. Since 90 is a multiple of 5, each model
      // misses exactly 18 days and is used on 72. For example, model 0 skips days 0, 5, …, 85 and
      // model 1 skips days 4, 9, …, 89.
      if ((day + static_cast<int>(m)) % 5 == 0) continue;
      UsageEvent event;
      event.provider = models[m].provider;
      event.model = models[m].name;
      // One session per model per three-day block: days 0–2 share an id, then days 3–5 share the
      // next.
      event.sessionID = models[m].name + std::to_string(day / 3);
      // The counter gives every event its own key.
      event.dedupKey = "bench-" + std::to_string(key++);
      // Day 0 lands 89 days before today and day 89 on today, with each event 40,000 seconds into
      // its day.
      event.timestamp = *utc()->addingDays(today, day - (days - 1)) + 40000;
      // sin stays in [−1, 1], so the volume runs from 100,000 to 500,000 and is never negative.
      // Day 0 of model 0 gives 300,000.
      const auto volume = static_cast<int64_t>(200'000 * (1.5 + std::sin(day / 4.0 + static_cast<double>(m))));
      // For 300,000 the six counts are 30,000, 150,000, 30,000, 15,000, 75,000 and 6,000 under
      // integer division.
      event.tokens = TokenCounts{volume / 10, volume / 2, volume / 10, volume / 20, volume / 4, volume / 50};
      events.push_back(event);
    }
  }
  store.ingest(events, *utc());
  return store.summary(days, now, *utc(), PriceTable::bundled());
}

const UsageSummary& summary() {
  // Built once on first use and shared by all three benchmarks, so ingesting and summarising stay
  // outside the timed loops.
  static const UsageSummary value = ninetyDays();
  return value;
}

void DisplayModel(benchmark::State& state) {
  const UsageSummary& s = summary();
  int i = 0;
  for (auto _ : state) {
    // Alternates the unit each iteration, so both paths are timed in equal share.
    const SummaryUnit unit = (i++ % 2) ? SummaryUnit::tokens : SummaryUnit::cost;
    auto content = SummarySection::makeContent(s, std::nullopt, unit, *utc());
    auto models = SummaryDisplay::breakdownRows(s, BreakdownMode::model, unit, *utc());
    auto perDay = SummaryDisplay::breakdownRows(s, BreakdownMode::day, unit, *utc());
    // Keeps the results observable, so the optimizer cannot drop the calls that made them.
    benchmark::DoNotOptimize(content);
    benchmark::DoNotOptimize(models);
    benchmark::DoNotOptimize(perDay);
  }
  state.counters["models"] = static_cast<double>(s.models.size());
  state.counters["days"] = static_cast<double>(s.days);
}
BENCHMARK(DisplayModel)->Unit(benchmark::kMicrosecond);

// The whole tab: a unit switch (new content), then a full paint.
void PaintStatsTab(benchmark::State& state) {
  SummarySection section(utc());
  section.setPalette(paletteFor(Appearance::light));
  section.setContent(summary(), std::nullopt, SummaryUnit::cost);
  // Sized once, from the cost content, before timing starts.
  section.resize(statsContentWidth, section.heightForWidth(statsContentWidth));
  // Twice the logical size in pixels with a device pixel ratio of 2, so the section paints in its
  // logical coordinates at double density.
  QImage image(section.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  int i = 0;
  for (auto _ : state) {
    // Each frame switches unit, so the time covers rebuilding content as well as painting.
    section.setContent(summary(), std::nullopt, (i++ % 2) ? SummaryUnit::tokens : SummaryUnit::cost);
    // Clearing makes each frame paint onto an empty image rather than over the previous one.
    image.fill(Qt::transparent);
    section.render(&image);
  }
  state.counters["height"] = section.height();
}
BENCHMARK(PaintStatsTab)->Unit(benchmark::kMillisecond);

void PaintChartOnly(benchmark::State& state) {
  // The chart model is built once, so only painting is timed.
  const DailyChartModel model = makeDailyChartModel(summary(), SummaryUnit::cost, *utc());
  QImage image(QSize(statsContentWidth, 140) * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    // A new painter each iteration; its destruction at the end of the iteration ends the paint.
    QPainter painter(&image);
    paintDailyChart(painter, QRectF(0, 0, statsContentWidth, 140), model, Appearance::light);
  }
}
BENCHMARK(PaintChartOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Uses the offscreen platform when none is set, so no display is needed. An explicit setting is
  // kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The widgets need a QApplication. It also removes Qt's own options from argv before the
  // benchmark library parses the rest.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
